// factoryMutex() and mutex_ are never held together, nor while a driver is deleted.
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"

#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/thread/Lock.h"

#include <vector>

namespace org::quarvel::client::protocol::socket {

using util::Global;
using util::thread::Lock;

namespace {

constexpr const char *CATEGORY = "org.quarvel.client.protocol.socket";

/// Never destroyed: the lifetime manager may delete the factory during static destruction.
util::thread::MutexClass &factoryMutex()
{
    static auto *mutex = new util::thread::MutexClass;
    return *mutex;
}

std::string instanceNameOf(const Global *global)
{
    return util::lexical_cast<std::string>(static_cast<const void *>(global));
}

} // namespace

SocketDriverFactory *SocketDriverFactory::factory_ = nullptr;

SocketDriverFactory &SocketDriverFactory::getFactory(Global &global)
{
    Lock lock(factoryMutex());
    if (factory_ == nullptr) {
        factory_ = new SocketDriverFactory(global);
        util::Object_Lifetime_Manager::instance()->registerManagedObject("QV_SocketDriverFactory",
                                                                         factory_);
    }
    return *factory_;
}

SocketDriverFactory::SocketDriverFactory(Global &global) : mutex_(false)
{
    util::I_Log &log = global.getLog(CATEGORY);
    if (log.call())
        log.call(ME, "Constructor");
}

SocketDriverFactory::SocketDriverFactory(const SocketDriverFactory &other) : ME(other.ME)
{
    throw util::QuarvelException(util::INTERNAL_NOT_IMPLEMENTED, ME, "private copy constructor");
}

SocketDriverFactory &SocketDriverFactory::operator=(const SocketDriverFactory &)
{
    throw util::QuarvelException(util::INTERNAL_NOT_IMPLEMENTED, ME,
                                 "private assignement operator");
}

SocketDriverFactory::~SocketDriverFactory()
{
    {
        Lock lock(factoryMutex());
        if (factory_ == this)
            factory_ = nullptr;
    }
    std::map<Global *, std::pair<SocketDriver *, int>> left;
    {
        Lock lock(mutex_);
        left.swap(drivers_);
    }
    for (const auto &entry : left)
        SocketDriver::destroy(entry.second.first);
    // A driver that went from one of its own update threads goes when that thread has ended.
    SocketDriver::awaitDeferredDestructions();
}

SocketDriver &SocketDriverFactory::getDriverInstance(Global *global)
{
    const std::string name = instanceNameOf(global);
    util::I_Log &log = global->getLog(CATEGORY);
    if (log.call())
        log.call(ME, "getInstance for " + name);
    SocketDriver *driver;
    int count;
    {
        Lock lock(mutex_);
        auto entry = drivers_.find(global);
        if (entry == drivers_.end()) {
            if (log.trace())
                log.trace(ME, "created a new instance for " + name);
            entry =
                drivers_.emplace(global, std::make_pair(new SocketDriver(*global, name), 0)).first;
        }
        driver = entry->second.first;
        count = ++entry->second.second;
    }
    if (log.trace())
        log.trace(ME, "number of instances for '" + name + "' are " + std::to_string(count));
    return *driver;
}

int SocketDriverFactory::killDriverInstance(Global *global)
{
    const std::string name = instanceNameOf(global);
    util::I_Log &log = global->getLog(CATEGORY);
    SocketDriver *doomed = nullptr;
    int count;
    {
        Lock lock(mutex_);
        if (log.call())
            log.call(ME, "killDriverInstance with a total of " + std::to_string(drivers_.size()) +
                             " instances, looking for global " + global->getId() +
                             " instanceName=" + name);
        auto entry = drivers_.find(global);
        if (entry == drivers_.end())
            return -1;
        count = --entry->second.second;
        if (log.trace())
            log.trace(ME, "instances before deleting " + std::to_string(count + 1));
        if (count < 1) {
            if (log.trace())
                log.trace(ME, "kill instance '" + name + "' will be deleted now");
            doomed = entry->second.first;
            drivers_.erase(entry);
            count = 0;
        }
    }
    if (doomed != nullptr)
        SocketDriver::destroy(doomed);
    if (log.trace())
        log.trace(ME, "kill instance '" + name + "' the number of references is " +
                          std::to_string(count));
    return count;
}

SocketDriver *SocketDriverFactory::findDriverInstance(Global *global)
{
    Lock lock(mutex_);
    auto entry = drivers_.find(global);
    return entry != drivers_.end() ? entry->second.first : nullptr;
}

void SocketDriverFactory::awaitDeferredDestructions(const Global &global)
{
    SocketDriver::awaitDeferredDestructions(&global);
}

} // namespace org::quarvel::client::protocol::socket
