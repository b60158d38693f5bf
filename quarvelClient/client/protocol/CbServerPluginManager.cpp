/*
 * Hands out the callback side of a Global's SocketDriver and takes it back. The driver itself
 * lives in SocketDriverFactory, which finds it by the address of the Global, so this class keeps
 * no plug-in of its own. Both calls check the type before they touch the factory, so a refused
 * type changes nothing there. A caller pairs its getPlugin with one releasePlugin, which unbinds
 * the callback client before it drops the use.
 */
#include "quarvelClient/client/protocol/CbServerPluginManager.h"

#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/plugin/unsupportedPlugin.h"

namespace org::quarvel::client::protocol {

using socket::SocketDriverFactory;

CbServerPluginManager::CbServerPluginManager(util::Global &global)
    : global_(global), log_(global.getLog("org.quarvel.client"))
{
    if (log_.call())
        log_.call(ME, "::constructor");
}

I_CallbackServer &CbServerPluginManager::getPlugin(const std::string &instanceName,
                                                   const std::string &type,
                                                   const std::string &version)
{
    if (log_.call())
        log_.call(ME, "::getPlugin");
    if (log_.trace())
        log_.trace(ME, "getPlugin: type: '" + type + "', version: '" + version +
                           "' for instance '" + instanceName + "'");
    // The comparison is exact, so "socket" in lower case is refused like any other type.
    if (type != util::Constants::SOCKET)
        throw util::plugin::unsupportedPlugin(ME + "::getPlugin", type, version);
    return SocketDriverFactory::getFactory(global_).getDriverInstance(&global_);
}

void CbServerPluginManager::releasePlugin(const std::string &instanceName, const std::string &type,
                                          const std::string &version)
{
    if (log_.call())
        log_.call(ME, "::releasePlugin");
    if (log_.trace())
        log_.trace(ME, "releasePlugin: type: '" + type + "', version: '" + version +
                           "' for instance '" + instanceName + "'");
    if (type != util::Constants::SOCKET)
        throw util::plugin::unsupportedPlugin(ME + "::releasePlugin", type, version);
    SocketDriverFactory &factory = SocketDriverFactory::getFactory(global_);
    // The client may be deleted once it has released the plug-in.
    if (socket::SocketDriver *driver = factory.findDriverInstance(&global_))
        driver->clearCallbackClient();
    // This comes last because the driver may not outlive it; the pointer found above must not be
    // used afterwards.
    factory.killDriverInstance(&global_);
}

} // namespace org::quarvel::client::protocol
