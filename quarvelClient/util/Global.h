#pragma once

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/LogManager.h"
#include "quarvelClient/util/Property.h"
#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/SessionName.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/MutexClass.h"
#include "quarvelClient/util/waitOnKeyboardHit.h"

#include <memory>
#include <string>

namespace org::quarvel::client::protocol {
class CbServerPluginManager;
}
namespace org::quarvel::util::dispatch {
class DispatchManager;
}

namespace org::quarvel::util {

class Global;
class Timeout;

using GlobalRef = ReferenceHolder<Global>;

/// An argument vector, made by Global::fillArgs and released by Global::freeArgs.
struct QUARVEL_CXX_API ArgsStruct {
    int argc = 0;
    char **argv = nullptr;
};

/// The context of one client: configuration, loggers, ids and shared services. It must outlive
/// every object built with it. Any thread may use it.
class QUARVEL_CXX_API Global : public ReferenceCounterBase {
public:
    /// Becomes the default instance when there is none.
    Global();
    /// Waits for the releases that drivers of this instance began on their own update threads,
    /// so it must not run on one of those threads.
    ~Global() override;
    Global(const Global &) = delete;
    /// Copies nothing: it leaves this instance without properties, arguments, id and services.
    Global &operator=(const Global &other);

    /// For "" or "default" the default instance, created when there is none. Any other name must
    /// be that of an instance created without holdReferenceCount.
    static Global &getInstance(const std::string &name = "");
    /// A named instance, initialized from the map if one is given. With holdReferenceCount it
    /// lives at least until destroyInstance and a second call returns it again; without, it lives
    /// as long as the caller's holders.
    static GlobalRef createInstance(const std::string &name,
                                    const Property::MapType *propertyMap = nullptr,
                                    bool holdReferenceCount = true);
    /// Forgets the name, if it is known; the instance goes with its last holder.
    static bool destroyInstance(const std::string &name);
    static bool containsInstance(const std::string &name);
    const std::string &getInstanceName() const { return instanceName_; }

    /// Replaces the properties by the defaults, the command line and the properties file; only
    /// the first call counts. argv is not copied and must outlive this instance.
    Global &initialize(int argc = 0, const char *const argv[] = nullptr);
    Global &initialize(const Property::MapType &propertyMap);
    /// The same store before and after initialize.
    Property &getProperty() const;
    bool wantsHelp() const;

    /// The program name, then "-key" and value of every property.
    void fillArgs(ArgsStruct &args) const;
    static void freeArgs(ArgsStruct &args);
    /// The argument count given to initialize.
    int getArgs() const;
    /// The argument vector given to initialize.
    const char *const *getArgc() const;

    LogManager &getLogManager() { return logManager_; }
    /// The logger of a category, valid as long as this instance. The first instance to be asked
    /// in the process sets up log4cplus from the properties it has then, and logs through it; all
    /// others log to the console.
    I_Log &getLog(const std::string &name = "org.quarvel");

    /// The timer for the pings and reconnects of this instance, started on first use.
    Timeout &getPingTimer();
    // Created on first use, and valid as long as this instance.
    client::protocol::CbServerPluginManager &getCbServerPluginManager();
    dispatch::DispatchManager &getDispatchManager();

    /// The session of this client; the holder is empty until it has connected.
    SessionNameRef getSessionName() const;
    void setSessionName(const SessionNameRef &sessionName);

    std::string getId() const;
    void setId(const std::string &id);
    std::string getImmutableId() const;
    void setImmutableId(const std::string &id);
    std::string getStrippedId() const { return getStrippedString(getId()); }
    std::string getStrippedImmutableId() const { return getStrippedString(getImmutableId()); }
    /// The text as part of a file name: without slashes, and "_" for "." and ":".
    static std::string getStrippedString(const std::string &text);
    /// The id made unique by a time stamp; it stays the same until setId or resetInstanceId.
    std::string getInstanceId() const;
    void resetInstanceId();

    std::string getLocalIP() const { return "127.0.0.1"; }
    std::string getBootstrapHostname() const;
    std::string getCbHostname() const { return getBootstrapHostname(); }

    /// The help text for all options of the library.
    static std::string usage();

    static const std::string &getVersion();
    /// The revision of the build, or the version when the build knew none.
    static const std::string &getRevisionNumber();
    static const std::string &getReleaseId();
    static const std::string &getBuildTimestamp();
    static const std::string &getCompiler();
    static const std::string &getDefaultProtocol();
    static const std::string &getBoolAsString(bool value);

private:
    friend class DefaultLogFactory;
    static constexpr const char *ME = "Global";

    explicit Global(const std::string &instanceName);
    Global &initializeOnce(int argc, const char *const argv[],
                           const Property::MapType *propertyMap);
    std::shared_ptr<Property> shareProperty() const;
    void releaseServices();

    std::string instanceName_;
    LogManager logManager_;

    thread::MutexClass stateMutex_; // guards the members down to instanceId_
    std::shared_ptr<Property> property_;
    int argc_ = 0;
    const char *const *argv_ = nullptr;
    bool initialized_ = false;
    std::string id_;
    std::string immutableId_;
    SessionNameRef sessionName_;
    mutable std::string instanceId_;

    thread::MutexClass mutex_; // guards the services created on first use
    std::unique_ptr<client::protocol::CbServerPluginManager> cbServerPluginManager_;
    std::unique_ptr<Timeout> pingTimer_;
    std::unique_ptr<dispatch::DispatchManager> dispatchManager_;
};

} // namespace org::quarvel::util
