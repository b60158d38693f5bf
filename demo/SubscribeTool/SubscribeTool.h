#pragma once

#include "demo/SubscribeTool/ProgressListener.h"
#include "quarvelClient/client/I_Callback.h"
#include "quarvelClient/client/I_ConnectionProblems.h"
#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/thread/Condition.h"
#include "quarvelClient/util/thread/MutexClass.h"
#include "quarvelClient/util/thread/Thread.h"

#include <atomic>
#include <string>

namespace org::quarvel::demo {

/// Connects failsafe, subscribes to one topic (an oid or an XPath query) and prints every message
/// that arrives. Interactively the keys 'a' and 'd' switch the server's dispatcher for this client
/// on and off and 'q' ends; otherwise it ends when the subscribed topic is erased, or fails when
/// the connection is DEAD, as no erase notification can come then. Every setting is a property,
/// so it can be given on the command line ("-oid Hello") or in the properties file.
///
/// Lock order: mutex_, then the facade's locks. The resubscriber, reachedAlive and the main thread
/// subscribe under mutex_, so that the end of the run, which takes it once, leaves no
/// subscription behind.
class SubscribeTool : public client::I_Callback, public client::I_ConnectionProblems {
public:
    /// Runs the whole scenario; a failure of connect, subscribe, unsubscribe or disconnect is
    /// thrown, and so is "communication.noConnection.dead" when a run that waits for the erase
    /// loses its connection for good.
    explicit SubscribeTool(util::Global &global);
    ~SubscribeTool() override;
    SubscribeTool(const SubscribeTool &) = delete;
    SubscribeTool &operator=(const SubscribeTool &) = delete;

    std::string update(const std::string &sessionId, client::key::UpdateKey &updateKey,
                       const unsigned char *content, long contentSize,
                       client::qos::UpdateQos &updateQos) override;
    bool reachedAlive(util::dispatch::ConnectionState oldState,
                      util::dispatch::I_ConnectionsHandler *connectionsHandler) override;
    void reachedDead(util::dispatch::ConnectionState oldState,
                     util::dispatch::I_ConnectionsHandler *connectionsHandler) override;
    void reachedPolling(util::dispatch::ConnectionState oldState,
                        util::dispatch::I_ConnectionsHandler *connectionsHandler) override;

    util::I_Log &getLog() { return log_; }

private:
    void readSettings();
    void run();
    void connect();
    void subscribe();
    void unSubscribe();
    void disconnect();
    /// Waits until an erase notification has cleared the wait flag, or the connection is DEAD.
    void waitForErase();
    void endWaiting();

    /// Makes the subscribe that an erase notice asks for on a thread of its own, then ends the
    /// wait for the erase: an update that runs on the thread which reads the connection could not
    /// read the answer.
    class Resubscriber : public util::thread::Thread {
    public:
        explicit Resubscriber(SubscribeTool &tool);
        /// Stops it.
        ~Resubscriber();
        Resubscriber(const Resubscriber &) = delete;
        Resubscriber &operator=(const Resubscriber &) = delete;

        void request();
        /// Drops a subscribe asked for and not begun, and waits for one that runs.
        void stop();

    private:
        void run() override;

        SubscribeTool &tool_;
        util::thread::MutexClass mutex_;
        util::thread::Condition changed_;
        bool wanted_ = false; // these two under mutex_
        bool stopped_ = false;
    };

    const std::string ME = "SubscribeTool";
    util::Global &global_;
    util::I_Log &log_;
    std::atomic<int> updateCounter_{0};

    bool dispatcherActive_;
    bool disconnect_;
    bool interactive_;
    bool interactiveUpdate_;
    int updateSleep_;
    bool reportUpdateProgress_;
    std::string updateExceptionErrorCode_;
    std::string updateExceptionMessage_;
    std::string updateExceptionRuntime_;
    std::string oid_;
    std::string domain_;
    std::string xpath_;
    bool multiSubscribe_;
    bool persistentSubscribe_;
    bool notifyOnErase_;
    bool local_;
    bool initialUpdate_;
    bool updateOneway_;
    bool wantContent_;
    int historyNumUpdates_;
    bool historyNewestFirst_;
    std::string filterType_;
    std::string filterVersion_;
    std::string filterQuery_;
    bool unSubscribe_;
    int maxContentLength_;

    std::atomic<bool> isFirstSubscribe_{true};

    util::thread::MutexClass mutex_;
    std::string subscriptionId_; // these three under mutex_
    bool finishing_ = false;     // no more subscribes
    // The last subscribe was queued while polling: the flush after the reconnect sends it.
    bool subscriptionQueued_ = false;

    // The facade may call reachedDead with its own locks held, so the wait has a lock of its
    // own that is never held while calling into the facade.
    util::thread::MutexClass waitMutex_;
    util::thread::Condition waitCondition_;
    bool doContinue_ = false; // the wait flag; these two under waitMutex_
    bool dead_ = false;       // the connection is given up

    // Last, so that they go first: the facade waits for the updates that still run, which use
    // everything above.
    ProgressListener listener_;
    client::QuarvelAccess connection_;
    // After the facade, so that it stops before the facade goes.
    Resubscriber resubscriber_;
};

} // namespace org::quarvel::demo
