#pragma once

#include "quarvelClient/util/thread/MutexClass.h"

#include <map>
#include <string>

namespace org::quarvel::client::protocol {
class I_QuarvelConnection;
}

namespace org::quarvel::util {
class Global;
class I_Log;
} // namespace org::quarvel::util

namespace org::quarvel::util::dispatch {

class ConnectionsHandler;

/// The home of a Global's connection handling: a new ConnectionsHandler for each client facade,
/// and the protocol plug-in that the handlers talk through. Global::getDispatchManager() makes and
/// owns it. The protocol served is "SOCKET": the Global's SocketDriver.
class DispatchManager {
public:
    explicit DispatchManager(Global &global);
    ~DispatchManager();
    DispatchManager(const DispatchManager &) = delete;
    DispatchManager &operator=(const DispatchManager &) = delete;

    Global &getGlobal() const { return global_; }

    /// One more use of the plug-in of the type; the instance name and version are only logged.
    /// Throws "resource.configuration.pluginFailed" for a type that is not served.
    client::protocol::I_QuarvelConnection &
    getPlugin(const std::string &instanceName, const std::string &type, const std::string &version);
    /// One use fewer; "IOR" is ignored. The last use of the driver waits for its running update
    /// callbacks, so call it without holding a lock that they need. Throws as getPlugin does.
    void releasePlugin(const std::string &instanceName, const std::string &type,
                       const std::string &version);
    /// A new handler for this Global; the caller owns it.
    ConnectionsHandler *getConnectionsHandler(const std::string &instanceName);

    /// Serves the plug-in under the type, which must not be "SOCKET", from now on; null stops
    /// serving it. Tests put a stand-in between the handler and the network this way. The plug-in
    /// is not owned and must outlive the handlers that use it.
    void substitutePlugin(const std::string &type, client::protocol::I_QuarvelConnection *plugin);

private:
    client::protocol::I_QuarvelConnection *substitute(const std::string &type) const;

    Global &global_;
    I_Log &log_;
    mutable thread::MutexClass mutex_; // guards substitutes_
    std::map<std::string, client::protocol::I_QuarvelConnection *> substitutes_;
};

} // namespace org::quarvel::util::dispatch
