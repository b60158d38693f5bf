#pragma once

#include "quarvelClient/client/protocol/I_CallbackServer.h"
#include "quarvelClient/client/protocol/I_QuarvelConnection.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/plugin/I_Plugin.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/StatusQosFactory.h"
#include "quarvelClient/util/thread/Condition.h"
#include "quarvelClient/util/thread/MutexClass.h"
#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace org::quarvel::client::protocol::socket {

/// The SOCKET protocol plug-in: the server connection and the callback server of one Global,
/// doing its network work through one C client handle. SocketDriverFactory creates and deletes it.
///
/// The requests run one at a time; a ping goes out beside them, so that it finds a server that
/// has stopped answering while a request waits. Updates, log lines and progress reports of the C
/// library come in on its own threads, while a request waits, and may call the driver again. With
/// "plugin/socket/multiThreaded" false, a request made by an update callback on the thread that
/// reads the connection fails at once with "user.wrongApiUsage": its answer could not be read.
///
/// shutdown, connect (when it replaces a handle), shutdownCb, clearCallbackClient and the
/// destruction wait for the update callbacks that are running, unless they are called from one of
/// them: call them without holding a lock that an update callback may need.
///
/// Lock order: mutex_ or pingMutex_ (never both), then stateMutex_; the C library's locks after
/// them. The C handle is freed with none held.
class SocketDriver : public virtual I_CallbackServer,
                     public virtual I_QuarvelConnection,
                     public virtual util::plugin::I_Plugin {
public:
    /// Opens the connection. A second client is refused with "user.wrongApiUsage" while the
    /// first one is bound: a Global serves one connection. When the server cannot be reached, only
    /// a warning is logged and the handle is released; connect then reports the failure.
    void initialize(const std::string &name, I_Callback &client) override;
    std::string getCbProtocol() override;
    /// "socket://" host ":" port of the connection's local end; "socket://:" without one.
    std::string getCbAddress() override;
    /// Stops the callback server and unbinds the callback client; the handle stays.
    bool shutdownCb() override;
    /// The listener must stay valid until it is replaced or removed and the message being read
    /// then has arrived.
    I_ProgressListener *registerProgressListener(I_ProgressListener *listener) override;

    /// Builds a new handle when there is none or its connection has ended, and then resumes the
    /// session of the last connect of the same login. Refused with "user.wrongApiUsage" while
    /// logged in: a second login would take over the first one's session.
    util::ReferenceHolder<util::qos::ConnectQosData>
    connect(const util::ReferenceHolder<util::qos::ConnectQosData> &qos) override;
    bool disconnect(const util::qos::DisconnectQos &qos) override;
    std::string getProtocol() override;
    /// Ends the connection, so that the requests that wait for an answer fail, then releases the
    /// handle; true when there was one.
    bool shutdown() override;
    std::string getLoginName() override;
    bool isLoggedIn() override;
    std::string ping(const std::string &qos) override;
    qos::SubscribeReturnQos subscribe(const key::SubscribeKey &key,
                                      const qos::SubscribeQos &qos) override;
    std::vector<util::MessageUnit> get(const key::SubscribeKey &key,
                                       const qos::GetQos &qos) override;
    std::vector<qos::SubscribeReturnQos> unSubscribe(const key::UnSubscribeKey &key,
                                                     const qos::UnSubscribeQos &qos) override;
    qos::PublishReturnQos publish(const util::MessageUnit &msgUnit) override;
    void publishOneway(const std::vector<util::MessageUnit> &msgUnitArr) override;
    std::vector<qos::PublishReturnQos>
    publishArr(const std::vector<util::MessageUnit> &msgUnitArr) override;
    std::vector<qos::PublishReturnQos> erase(const key::SubscribeKey &key,
                                             const qos::EraseQos &qos) override;

    std::string getType() override;
    std::string getVersion() override;

    /// The option help of the plug-in, which is that of the C library.
    static std::string usage();

    /// Waits until the update threads that the handle has started have ended, then unbinds the
    /// callback client and waits until no update is inside it any more, the caller's own update
    /// excepted each time. Stop the callback server first, or updates that arrive meanwhile are
    /// waited for too. Releasing the callback plug-in does this.
    void clearCallbackClient();

    /// Calls listener on the thread that reads the connection once the stream of the current
    /// handle has ended, whoever ended it. The listener must return soon and call nothing of the
    /// driver. It replaces the one before; owner names it for removeStreamEndListener.
    void setStreamEndListener(const void *owner, std::function<void()> listener);
    /// Removes the listener of this owner, unless another has replaced it, and returns once no
    /// call of it runs.
    void removeStreamEndListener(const void *owner);

    /// The location of the driver's log lines and exceptions.
    std::string me() const;
    util::Global &getGlobal() const { return global_; }
    util::I_Log &getLog() { return log_; }
    const util::I_Log &getLog() const { return log_; }
    util::key::MsgKeyFactory &getMsgKeyFactory() { return msgKeyFactory_; }
    util::qos::MsgQosFactory &getMsgQosFactory() { return msgQosFactory_; }
    /// The client bound now; null when none.
    I_Callback *getCallbackClient() const;

    util::QuarvelException convertFromSocketException(const ExceptionStruct &exception) const;
    static ExceptionStruct convertToSocketException(const util::QuarvelException &exception);

private:
    friend class SocketDriverFactory;

    /// A handle taken out of use, with the arguments it refers to.
    struct Retired {
        QuarvelAccessUnparsed *handle;
        util::ArgsStruct *args;
    };
    /// What the end of a handle's release must find.
    struct Ticket {
        SocketDriver *driver;
        util::ArgsStruct *args;
    };
    /// Frees the handles retired meanwhile when it goes, after the Lock declared behind it.
    class ReleaseOnExit {
    public:
        explicit ReleaseOnExit(SocketDriver &driver) : driver_(driver) {}
        ~ReleaseOnExit() { driver_.releaseRetired(); }
        ReleaseOnExit(const ReleaseOnExit &) = delete;
        ReleaseOnExit &operator=(const ReleaseOnExit &) = delete;

    private:
        SocketDriver &driver_;
    };
    /// Counts an update that is inside the callback client.
    class ClientUse;
    /// Holds the current handle outside mutex_ and keeps it allocated; null without one.
    class SideUse;

    SocketDriver(util::Global &global, std::string instanceName);
    ~SocketDriver() override;
    SocketDriver(const SocketDriver &other);
    SocketDriver &operator=(const SocketDriver &other);

    /// Deletes the driver, or, on an update thread of its own, leaves that to the end of the
    /// release that waits for this thread.
    static void destroy(SocketDriver *driver);
    /// Waits until no driver of the Global, or of any Global for null, waits for such a release
    /// to end.
    static void awaitDeferredDestructions(const util::Global *global = nullptr);

    /// With true the handle and the arguments are retired; the caller's caller frees them.
    void freeResources(bool releaseHandle);
    void releaseRetired();
    /// Ends the current handle's connection, so that the requests that wait on it fail at once.
    void endConnection();
    /// Waits for the current handle's update threads but the caller's, or until it is retired.
    void awaitUpdateThreads();
    /// Ends the connection of a retired handle that a side use holds, and waits for that use.
    void awaitSideUses(QuarvelAccessUnparsed *handle);
    void reconnectOnIpLevel();
    /// A new handle over the arguments; false when none could be had.
    bool createHandle();
    bool hasEnded() const;
    void endRelease();
    void awaitReleases();
    void bindCallbackClient(I_Callback &client, const std::string &name);
    void requireHandle() const;
    /// Throws "user.wrongApiUsage" on the thread that reads this driver's connection.
    void refuseOnReadingThread(const char *operation) const;
    std::string versionInfo() const;
    std::string loginName() const;

    template <typename Work>
    auto translated(const char *name, bool releaseHandle, Work work) -> decltype(work());
    /// Inside a handler: throws what it caught as the QuarvelException of the request name.
    [[noreturn]] void rethrowTranslated(const char *name) const;
    [[noreturn]] void throwUnknown(const char *name, const std::string &embeddedMessage) const;
    /// Throws "communication.noConnection".
    [[noreturn]] void throwLost(const std::string &message) const;

    bool deliver(MsgUnitArr &units, ExceptionStruct &exception);
    void reportUndelivered(MsgUnitArr &units, ExceptionStruct &exception,
                           const std::string &errorCode, const std::string &report);

    static bool updateCallback(MsgUnitArr *msgUnitArr, void *userData, ExceptionStruct *exception);
    static void socketLogCallback(void *logData, int currentLevel, int level, const char *location,
                                  const char *format, ...) QUARVEL_PRINTF(5, 6);
    static void progressCallback(void *progressData, size_t currBytesRead, size_t nbytes);
    static void handleReleased(void *data);
    static void streamEndedCallback(QuarvelAccessUnparsed *handle);

    util::thread::MutexClass mutex_;     // serialises the operations and guards the handle
    util::thread::MutexClass pingMutex_; // serialises the pings
    const std::string instanceName_;
    QuarvelAccessUnparsed *connection_ = nullptr;
    std::string me_;                          // guarded by stateMutex_
    util::ArgsStruct *argsStructP_ = nullptr; // the current handle's; owned with its ticket
    util::Global &global_;
    util::I_Log &log_;
    util::qos::StatusQosFactory statusQosFactory_;
    std::string secretSessionId_; // never logged
    std::string loginName_;       // guarded by stateMutex_
    util::key::MsgKeyFactory msgKeyFactory_;
    util::qos::MsgQosFactory msgQosFactory_;
    I_Callback *callbackClient_ = nullptr; // guarded by stateMutex_; not owned
    std::atomic<I_ProgressListener *> progressListener_{nullptr}; // not owned

    std::string sessionLogin_;     // the login that secretSessionId_ belongs to
    bool sessionOnHandle_ = false; // the current handle has logged in
    std::vector<Retired> retired_; // guarded by mutex_

    mutable util::thread::MutexClass stateMutex_; // held briefly, never over a call out
    util::thread::Condition stateChanged_;
    int updatesInClient_ = 0;
    int releasesInFlight_ = 0;                      // handles retired whose release has not ended
    QuarvelAccessUnparsed *sideHandle_ = nullptr;   // connection_, for the side uses
    std::vector<QuarvelAccessUnparsed *> sideUses_; // the handle of each side use
    bool destroyWhenReleased_ = false;

    util::thread::MutexClass endMutex_; // taken alone, and held over the listener's call
    const void *streamEndOwner_ = nullptr;
    std::function<void()> streamEndListener_;
};

} // namespace org::quarvel::client::protocol::socket
