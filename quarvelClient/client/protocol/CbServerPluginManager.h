#pragma once

#include <string>

namespace org::quarvel::util {
class Global;
class I_Log;
} // namespace org::quarvel::util

namespace org::quarvel::client::protocol {

class I_CallbackServer;

/// The home of a Global's callback server plug-ins. Global::getCbServerPluginManager() makes and
/// owns it. The only type served is "SOCKET": the Global's SocketDriver.
class CbServerPluginManager {
public:
    explicit CbServerPluginManager(util::Global &global);

    util::Global &getGlobal() const { return global_; }

    /// One more use of the plug-in; the instance name and version are only logged. Throws
    /// "resource.configuration.pluginFailed" for any other type.
    I_CallbackServer &getPlugin(const std::string &instanceName, const std::string &type,
                                const std::string &version);
    /// Ends the plug-in's deliveries to its callback client, then drops the use. It waits for the
    /// updates running in that client, so call it without holding a lock that they need. Throws as
    /// getPlugin does.
    void releasePlugin(const std::string &instanceName, const std::string &type,
                       const std::string &version);

private:
    const std::string ME = "CbServerPluginManager";
    util::Global &global_;
    util::I_Log &log_;
};

} // namespace org::quarvel::client::protocol
