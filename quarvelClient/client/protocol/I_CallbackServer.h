#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::client {
class I_Callback;
}

namespace org::quarvel::client::protocol {

class I_ProgressListener;

/// The callback side of a protocol plug-in: hands the server's updates for one client to an
/// I_Callback. Call initialize first, then getCbProtocol and getCbAddress for the connect QoS.
/// The plug-in is released through CbServerPluginManager::releasePlugin, never deleted.
class QUARVEL_CXX_API I_CallbackServer {
public:
    I_CallbackServer() = default;
    I_CallbackServer(const I_CallbackServer &) = default;
    I_CallbackServer &operator=(const I_CallbackServer &) = default;
    virtual ~I_CallbackServer() = default;

    /// Binds the callback that receives every update from now on; name is the login name.
    virtual void initialize(const std::string &name, I_Callback &client) = 0;
    virtual std::string getCbProtocol() = 0;
    /// The address the client puts into its connect QoS.
    virtual std::string getCbAddress() = 0;
    /// True when there was a callback server to stop.
    virtual bool shutdownCb() = 0;
    /// Installs the listener (null removes it) and returns the one installed before. The
    /// listener is not owned.
    virtual I_ProgressListener *registerProgressListener(I_ProgressListener *listener) = 0;
};

} // namespace org::quarvel::client::protocol
