/*
 * Makes client queues by type name and keeps the one factory that does so. getFactory creates the
 * factory under a mutex and registers it with the lifetime manager; the destructor clears the
 * shared pointer under the same mutex. getPlugin returns a new object on each successful call, and
 * releasePlugin deletes it.
 */
#include "quarvelClient/util/queue/QueueFactory.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/queue/CacheQueuePlugin.h"
#include "quarvelClient/util/queue/RamQueuePlugin.h"
#include "quarvelClient/util/queue/SQLiteQueuePlugin.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::util::queue {

namespace {

/// Never destroyed: the lifetime manager may delete the factory during static destruction.
thread::MutexClass &factoryMutex()
{
    static auto *mutex = new thread::MutexClass;
    return *mutex;
}

} // namespace

QueueFactory *QueueFactory::factory_ = nullptr;

QueueFactory &QueueFactory::getFactory()
{
    // Held across the test, the creation and the registration, so two threads making the first
    // call cannot build two factories.
    thread::Lock lock(factoryMutex());
    if (!factory_) {
        factory_ = new QueueFactory;
        Object_Lifetime_Manager::instance()->registerManagedObject("QV_QueueFactory", factory_);
    }
    return *factory_;
}

QueueFactory::~QueueFactory()
{
    thread::Lock lock(factoryMutex());
    // getFactory tests this pointer, so clearing it makes the next call build a new factory.
    factory_ = nullptr;
}

I_Queue &QueueFactory::getPlugin(Global &global, const qos::storage::QueuePropertyBase &property,
                                 const std::string &type, const std::string &version,
                                 const std::string &clientName)
{
    I_Log &log = global.getLog("org.quarvel.queue");
    if (log.call())
        log.call(ME, "getPlugin: type: '" + property.getType() + "', version: '" +
                         property.getVersion() + "' ...");

    // The argument wins over the property: type "RAM" with a property of "CACHE" makes the RAM
    // queue. The version argument takes no part in the choice and appears only in the error text.
    const std::string pluginType = type.empty() ? property.getType() : type;
    const qos::storage::ClientQueueProperty clientProperty(property);
    if (pluginType == Constants::CACHE)
        return *new CacheQueuePlugin(global, clientProperty, clientName);
    if (pluginType == Constants::RAM)
        return *new RamQueuePlugin(global, clientProperty);
    if (pluginType == Constants::SQLITE)
        return *new SQLiteQueuePlugin(global, clientProperty, clientName);

    throw QuarvelException(
        RESOURCE_CONFIGURATION_PLUGIN_FAILED, Constants::CLIENT_NODE_LABEL, ME + "::getPlugin",
        "en", Global::getVersion() + " " + Global::getBuildTimestamp(), "", "",
        "Plugin: '" + pluginType + "' and version: '" +
            (type.empty() ? property.getVersion() : version) + "' is not supported");
}

void QueueFactory::releasePlugin(I_Queue *queue)
{
    delete queue;
}

} // namespace org::quarvel::util::queue
