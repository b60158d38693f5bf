#include "quarvelClient/util/dispatch/DispatchManager.h"

#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"
#include "quarvelClient/util/plugin/unsupportedPlugin.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::util::dispatch {

using client::protocol::I_QuarvelConnection;
using client::protocol::socket::SocketDriverFactory;

namespace {
constexpr const char *ME = "DispatchManager";
}

DispatchManager::DispatchManager(Global &global)
    : global_(global), log_(global.getLog("org.quarvel.util.dispatch"))
{
    if (log_.call())
        log_.call(ME, "::constructor");
}

DispatchManager::~DispatchManager()
{
    if (log_.call())
        log_.call(ME, "::destructor");
}

I_QuarvelConnection &DispatchManager::getPlugin(const std::string &instanceName,
                                                const std::string &type, const std::string &version)
{
    if (log_.call())
        log_.call(ME, "::getPlugin");
    if (log_.trace())
        log_.trace(ME, "getPlugin: type: '" + type + "', version: '" + version +
                           "' for instance '" + instanceName + "'");
    if (type == Constants::SOCKET)
        return SocketDriverFactory::getFactory(global_).getDriverInstance(&global_);
    if (I_QuarvelConnection *plugin = substitute(type))
        return *plugin;
    throw plugin::unsupportedPlugin(std::string(ME) + "::getPlugin", type, version);
}

void DispatchManager::releasePlugin(const std::string &instanceName, const std::string &type,
                                    const std::string &version)
{
    if (log_.call())
        log_.call(ME, "::releasePlugin");
    if (log_.trace())
        log_.trace(ME, "releasePlugin: type: '" + type + "', version: '" + version +
                           "' for instance '" + instanceName + "'");
    if (type == Constants::IOR || (type != Constants::SOCKET && substitute(type) != nullptr))
        return;
    if (type != Constants::SOCKET)
        throw plugin::unsupportedPlugin(std::string(ME) + "::releasePlugin", type, version);
    SocketDriverFactory::getFactory(global_).killDriverInstance(&global_);
}

ConnectionsHandler *DispatchManager::getConnectionsHandler(const std::string &instanceName)
{
    return new ConnectionsHandler(global_, instanceName);
}

void DispatchManager::substitutePlugin(const std::string &type, I_QuarvelConnection *plugin)
{
    if (type == Constants::SOCKET)
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, std::string(ME) + "::substitutePlugin",
                               "the SOCKET plug-in cannot be substituted");
    thread::Lock lock(mutex_);
    if (plugin != nullptr)
        substitutes_[type] = plugin;
    else
        substitutes_.erase(type);
}

I_QuarvelConnection *DispatchManager::substitute(const std::string &type) const
{
    thread::Lock lock(mutex_);
    const auto found = substitutes_.find(type);
    return found != substitutes_.end() ? found->second : nullptr;
}

} // namespace org::quarvel::util::dispatch
