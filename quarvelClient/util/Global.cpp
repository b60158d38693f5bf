// Lock order: an instance's mutex_, the lifetime manager, the registry, an instance's stateMutex_.
// No instance is destroyed with the registry locked: its timer thread may be waiting for it.

#include "quarvelClient/util/Global.h"

#include "quarvelClient/client/protocol/CbServerPluginManager.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Log4cplusFactory.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/Timeout.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/dispatch/DispatchManager.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/thread/Lock.h"

#include <map>
#include <vector>

namespace org::quarvel::util {

using thread::Lock;

namespace {

constexpr const char *DEFAULT_NAME = "default";
constexpr const char *LOG_CATEGORY = "org.quarvel.util";

struct Registry {
    thread::MutexClass mutex;
    Global *defaultInstance = nullptr;
    std::map<std::string, Global *> unowned;
    std::map<std::string, GlobalRef> owned;
    bool log4cplusInstalled = false;
};

// Never destroyed, so that a Global with static storage can still sign off.
Registry &registry()
{
    static auto *const instance = new Registry;
    return *instance;
}

QuarvelException failure(const ErrorCode &code, const char *location, const std::string &text)
{
    return {code, "UNKNOWN NODE", location, "en", Global::getVersion(), "", "", text};
}

} // namespace

Global::Global(const std::string &instanceName)
    : instanceName_(instanceName), property_(std::make_shared<Property>())
{
}

Global::Global() : Global(std::string())
{
    Lock lock(registry().mutex);
    if (!registry().defaultInstance) {
        instanceName_ = DEFAULT_NAME;
        registry().defaultInstance = this;
    }
}

Global::~Global()
{
    // The services first: the timer's listeners use the properties and loggers to the last.
    try {
        releaseServices();
    } catch (...) {
    }
    // A driver that went from its own update thread still logs until its release has ended.
    client::protocol::socket::SocketDriverFactory::awaitDeferredDestructions(*this);

    Registry &all = registry();
    std::map<std::string, GlobalRef> released;
    {
        Lock lock(all.mutex);
        if (all.defaultInstance != this) {
            // After destroyInstance the name may have passed to another instance.
            const auto entry = all.unowned.find(instanceName_);
            if (entry != all.unowned.end() && entry->second == this)
                all.unowned.erase(entry);
            return;
        }
        released.swap(all.owned);
        all.unowned.clear();
    }
    released.clear(); // these may still ask for the default instance
    Lock lock(all.mutex);
    all.defaultInstance = nullptr;
}

Global &Global::operator=(const Global &other)
{
    if (this == &other)
        return *this;
    releaseServices();
    Lock lock(stateMutex_);
    argc_ = 0;
    argv_ = nullptr;
    property_.reset();
    setId("");
    return *this;
}

void Global::releaseServices()
{
    // A running listener may ask for any service, so it ends first, with mutex_ free.
    Timeout *timer;
    {
        Lock lock(mutex_);
        timer = pingTimer_.get();
    }
    if (timer) {
        timer->shutdown();
        timer->join();
    }
    Lock lock(mutex_);
    cbServerPluginManager_.reset();
    pingTimer_.reset();
    dispatchManager_.reset();
}

Global &Global::getInstance(const std::string &name)
{
    Registry &all = registry();
    Global *created;
    {
        Lock lock(all.mutex);
        if (!name.empty() && name != DEFAULT_NAME) {
            const auto entry = all.unowned.find(name);
            if (entry == all.unowned.end())
                throw failure(USER_ILLEGAL_ARGUMENT, "Global::getInstance",
                              "The Global instance '" + name + "' is not known");
            return *entry->second;
        }
        if (all.defaultInstance)
            return *all.defaultInstance;
        created = new Global;
    }
    Object_Lifetime_Manager::instance()->registerManagedObject(Constants::QV_GLOBAL_KEY, created);
    return *created;
}

GlobalRef Global::createInstance(const std::string &name, const Property::MapType *propertyMap,
                                 bool holdReferenceCount)
{
    constexpr const char *location = "Global::createInstance";
    if (name.empty())
        throw failure(USER_ILLEGAL_ARGUMENT, location,
                      "Please call createInstance with none empty name argument");

    Registry &all = registry();
    Lock lock(all.mutex);
    if (const auto entry = all.owned.find(name); entry != all.owned.end())
        return entry->second;
    if (name == DEFAULT_NAME || all.unowned.count(name))
        throw failure(USER_ILLEGAL_ARGUMENT, location,
                      "Please call getInstance to access the '" + name + "' Global instance");

    const GlobalRef instance(new Global(name));
    if (propertyMap)
        instance->initialize(*propertyMap);
    if (holdReferenceCount)
        all.owned.emplace(name, instance);
    else
        all.unowned.emplace(name, instance.getElement());
    return instance;
}

bool Global::destroyInstance(const std::string &name)
{
    if (name == DEFAULT_NAME)
        throw failure(USER_ILLEGAL_ARGUMENT, "Global::destroyInstance",
                      "The 'default' Global instance is handled by the life time manager and can't "
                      "be destroyed manually");

    decltype(Registry::owned)::node_type released; // outlives the lock
    Lock lock(registry().mutex);
    released = registry().owned.extract(name);
    return !released.empty() || registry().unowned.erase(name) != 0;
}

bool Global::containsInstance(const std::string &name)
{
    Lock lock(registry().mutex);
    return registry().owned.count(name) || registry().unowned.count(name);
}

Global &Global::initialize(int argc, const char *const argv[])
{
    return initializeOnce(argc, argv, nullptr);
}

Global &Global::initialize(const Property::MapType &propertyMap)
{
    return initializeOnce(0, nullptr, &propertyMap);
}

Global &Global::initializeOnce(int argc, const char *const argv[],
                               const Property::MapType *propertyMap)
{
    {
        Lock lock(stateMutex_);
        if (!initialized_) {
            Property loaded = propertyMap ? Property(*propertyMap) : Property(argc, argv);
            loaded.loadPropertyFile();
            if (property_)
                *property_ = loaded;
            else
                property_ = std::make_shared<Property>(loaded);
            argc_ = argc;
            argv_ = argv;
            initialized_ = true;
            return *this;
        }
    }
    getLog(LOG_CATEGORY)
        .warn(ME, "::initialize: the global is already initialized. Ignoring this initialization");
    return *this;
}

std::shared_ptr<Property> Global::shareProperty() const
{
    Lock lock(stateMutex_);
    if (!property_)
        throw failure(USER_CONFIGURATION, "Global::getProperty",
                      "Please call initialize to init Property");
    return property_;
}

Property &Global::getProperty() const
{
    return *shareProperty();
}

bool Global::wantsHelp() const
{
    for (const char *key : {"help", "-help", "h", "?"}) {
        if (getProperty().get(key, false))
            return true;
    }
    return false;
}

void Global::fillArgs(ArgsStruct &args) const
{
    args = ArgsStruct();
    Lock lock(stateMutex_);
    if (!property_)
        return;
    std::vector<std::string> texts{argc_ > 0 && argv_ && argv_[0] ? argv_[0] : "quarvelClient"};
    for (const auto &[key, value] : property_->getPropertyMap()) {
        texts.push_back("-" + key);
        texts.push_back(value);
    }
    args.argv = new char *[texts.size() + 1](); // ends in null, as main's does
    for (const std::string &text : texts) {
        char *copy = new char[text.size() + 1]();
        text.copy(copy, text.size());
        args.argv[args.argc++] = copy;
    }
}

void Global::freeArgs(ArgsStruct &args)
{
    for (int i = 0; i < args.argc; ++i)
        delete[] args.argv[i];
    delete[] args.argv;
    args = ArgsStruct();
}

int Global::getArgs() const
{
    Lock lock(stateMutex_);
    return argc_;
}

const char *const *Global::getArgc() const
{
    Lock lock(stateMutex_);
    return argv_;
}

I_Log &Global::getLog(const std::string &name)
{
    try {
        if (Lock lock(registry().mutex); !registry().log4cplusInstalled) {
            const Property::MapType properties = getProperty().getPropertyMap();
            logManager_.setLogFactory("log4cplus", new Log4cplusFactory);
            logManager_.initialize(properties);
            registry().log4cplusInstalled = true;
        }
        return logManager_.getLogFactory().getLog(name);
    } catch (...) {
        throw QuarvelException(INTERNAL_UNKNOWN, "UNKNOWN NODE",
                               std::string(ME) +
                                   "::getLog() failed to setup logging configuration");
    }
}

Timeout &Global::getPingTimer()
{
    Lock lock(mutex_);
    if (!pingTimer_) {
        getLog(LOG_CATEGORY).trace(ME, "::getPingTimer: creating the singleton 'ping timer'");
        pingTimer_ = std::make_unique<Timeout>(*this, "ping timer");
    }
    return *pingTimer_;
}

client::protocol::CbServerPluginManager &Global::getCbServerPluginManager()
{
    Lock lock(mutex_);
    if (!cbServerPluginManager_)
        cbServerPluginManager_ = std::make_unique<client::protocol::CbServerPluginManager>(*this);
    return *cbServerPluginManager_;
}

dispatch::DispatchManager &Global::getDispatchManager()
{
    Lock lock(mutex_);
    if (!dispatchManager_)
        dispatchManager_ = std::make_unique<dispatch::DispatchManager>(*this);
    return *dispatchManager_;
}

SessionNameRef Global::getSessionName() const
{
    Lock lock(stateMutex_);
    return sessionName_;
}

void Global::setSessionName(const SessionNameRef &sessionName)
{
    Lock lock(stateMutex_);
    sessionName_ = sessionName;
}

std::string Global::getId() const
{
    Lock lock(stateMutex_);
    return id_;
}

void Global::setId(const std::string &id)
{
    Lock lock(stateMutex_);
    id_ = id;
    resetInstanceId();
}

std::string Global::getImmutableId() const
{
    Lock lock(stateMutex_);
    return immutableId_;
}

void Global::setImmutableId(const std::string &id)
{
    Lock lock(stateMutex_);
    immutableId_ = id;
}

std::string Global::getStrippedString(const std::string &text)
{
    std::string stripped;
    for (const char c : text) {
        if (c != '/' && c != '\\')
            stripped += c == '.' || c == ':' ? '_' : c;
    }
    return stripped;
}

std::string Global::getInstanceId() const
{
    Lock lock(stateMutex_);
    if (instanceId_.empty())
        instanceId_ =
            id_ + "/instanceId/" + std::to_string(TimestampFactory::getInstance().getTimestamp());
    return instanceId_;
}

void Global::resetInstanceId()
{
    Lock lock(stateMutex_);
    instanceId_.clear();
}

std::string Global::getBootstrapHostname() const
{
    return getProperty().getStringProperty("bootstrapHostname", getLocalIP());
}

const std::string &Global::getDefaultProtocol()
{
    static const auto &text = *new std::string(Constants::SOCKET);
    return text;
}

const std::string &Global::getBoolAsString(bool value)
{
    return detail::boolText(value);
}

} // namespace org::quarvel::util
