#pragma once

#include <string>

namespace org::quarvel::client::protocol::socket {

/// The SOCKET protocol plug-in, which does its network work through the C library.
class SocketDriver {
public:
    /// The option help of the plug-in, which is that of the C library.
    static std::string usage();
};

} // namespace org::quarvel::client::protocol::socket
