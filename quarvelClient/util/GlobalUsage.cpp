#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/qos/SessionQosData.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"
#include "quarvelClient/util/qos/storage/CbQueueProperty.h"
#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"

namespace org::quarvel::util {

std::string Global::usage()
{
    std::string text = "\n\nquarvel C++ client library " + getReleaseId() + " compiled at " +
                       getBuildTimestamp() + " with " + getCompiler() + "\n";
    text += "\n   -protocol SOCKET | IOR"
            "\n                       IOR for CORBA, SOCKET for our native protocol.\n";
    text += client::protocol::socket::SocketDriver::usage();
    text += "\n   -logLevel           ERROR | WARN | INFO | TRACE | DUMP [WARN]"
            "\n                       NOTE: Switch on the C++ logging as well to see the traces,"
            "\n                             as the logging of the C library is redirected to it.\n";

    Global &global = getInstance();
    for (const std::string &section : {
             parser::Sax2Parser::usage(),
             qos::SessionQosData::usage(),
             qos::address::Address(global).usage(),
             qos::storage::ClientQueueProperty::usage(),
             qos::address::CallbackAddress(global).usage(),
             qos::storage::CbQueueProperty::usage(),
             global.getLog("org.quarvel").usage(),
         })
        text += "\n" + section;
    return text;
}

} // namespace org::quarvel::util
