#include "quarvelClient/client/protocol/socket/SocketDriver.h"

#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

namespace org::quarvel::client::protocol::socket {

std::string SocketDriver::usage()
{
    char buffer[QUARVEL_MAX_USAGE_LEN];
    return std::string("\nThe SOCKET plugin configuration:") + quarvelAccessUnparsedUsage(buffer);
}

} // namespace org::quarvel::client::protocol::socket
