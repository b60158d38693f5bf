#pragma once

#include "quarvelClient/client/I_Callback.h"
#include "quarvelClient/client/I_ConnectionProblems.h"
#include "quarvelClient/client/protocol/I_CallbackServer.h"
#include "quarvelClient/client/protocol/I_ProgressListener.h"
#include "quarvelClient/client/protocol/I_QuarvelConnection.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace org::quarvel::util::dispatch {
class ConnectionsHandler;
class DispatchManager;
} // namespace org::quarvel::util::dispatch

namespace org::quarvel::util::queue {
class I_Queue;
}

namespace org::quarvel::client {

/// The client's access to the server: connect, then publish, subscribe, get, unsubscribe, erase
/// and ping, and receive the subscribed messages through a callback of the connect or of the
/// subscription. While the server cannot be reached, a failsafe connection queues publish and
/// subscribe requests and sends them after reconnecting.
///
/// Requests of one facade run one at a time. The application's callbacks run on threads of the
/// C library with no facade mutex held. With the updates delivered on the thread that reads the
/// connection, a request made in an update is refused with "user.wrongApiUsage", and so are
/// disconnect, leaveServer and registerProgressListener.
class QUARVEL_CXX_API QuarvelAccess : public I_Callback, public util::ReferenceCounterBase {
public:
    explicit QuarvelAccess(util::Global &global);
    explicit QuarvelAccess(util::ReferenceHolder<util::Global> global);
    QuarvelAccess(const QuarvelAccess &) = delete;
    QuarvelAccess &operator=(const QuarvelAccess &) = delete;

    /// Receives every message of the server and routes it to the callback of its subscription,
    /// else to the callback given to connect.
    std::string update(const std::string &sessionId, key::UpdateKey &updateKey,
                       const unsigned char *content, long contentSize,
                       qos::UpdateQos &updateQos) override;

    ~QuarvelAccess() override;

    /// Logs in with a copy of qos; the application's object is not changed. With a callback, a
    /// callback server is made and its address put into that copy. Requests still queued for the
    /// same session go out with the new connection; when this connect fails, they wait for the
    /// next one.
    util::qos::ConnectQosData connect(const util::qos::ConnectQosData &qos,
                                      I_Callback *callback = nullptr);
    /// Logs out. shutdown frees the connection's resources, shutdownCb stops the callback
    /// server; flush is only logged. True when everything asked for succeeded.
    bool disconnect(const util::qos::DisconnectQos &qos, bool flush = true, bool shutdown = true,
                    bool shutdownCb = true);
    /// Stops the callback server and the connection without logging out.
    void leaveServer(const std::map<std::string, std::string> &map = {});

    protocol::I_CallbackServer *createDefaultCbServer();
    protocol::I_CallbackServer *initCbServer(const std::string &loginName, const std::string &type,
                                             const std::string &version);

    /// The listener of the state changes of this facade's connections, from now on and after
    /// every later connect; null removes it. Not owned. It runs on the thread that changed the
    /// state, the ping timer's among them, with none of the connection's locks held, and may call
    /// the requests; it must not connect, disconnect, leave the server or delete the facade.
    void initFailsafe(I_ConnectionProblems *connectionProblems);
    /// Returns the listener registered before, or null when there is no callback server.
    protocol::I_ProgressListener *registerProgressListener(protocol::I_ProgressListener *listener);
    void initSecuritySettings(const std::string &secMechanism, const std::string &secVersion);

    /// "get ..." asks, "set ..." or a command with "=" sets; returns the answer or the state.
    std::string sendAdministrativeCommand(const std::string &command);
    void setCallbackDispatcherActive(bool activate);

    /// A callback given here receives the messages of this subscription.
    qos::SubscribeReturnQos subscribe(const key::SubscribeKey &key, const qos::SubscribeQos &qos,
                                      I_Callback *callback = nullptr);
    std::vector<util::MessageUnit> get(const key::SubscribeKey &key, const qos::GetQos &qos);
    std::vector<qos::SubscribeReturnQos> unSubscribe(const key::UnSubscribeKey &key,
                                                     const qos::UnSubscribeQos &qos);
    qos::PublishReturnQos publish(const util::MessageUnit &msgUnit);
    void publishOneway(const std::vector<util::MessageUnit> &msgUnitArr);
    std::vector<qos::PublishReturnQos> publishArr(const std::vector<util::MessageUnit> &msgUnitArr);
    std::vector<qos::PublishReturnQos> erase(const key::SubscribeKey &key,
                                             const qos::EraseQos &qos);
    std::string ping();
    /// Sends the queued requests; see I_ConnectionsHandler::flushQueue.
    long flushQueue();

    bool isConnected() const;
    bool isAlive() const;
    bool isPolling() const;
    bool isDead() const;
    /// "START", "ALIVE", "POLLING", "DEAD" or "END"; "DEAD" before the first connect.
    std::string getStatusString() const;

    util::Global &getGlobal() const { return *global_; }
    I_Callback *getCallback() const { return updateClient_; }
    util::ReferenceHolder<util::qos::ConnectQosData> getConnectQos() const;
    /// The connection's client queue, or the queued requests that wait for the next connect of
    /// their session after a failed one; null before the first connect. In an update it does not
    /// wait for a request in flight.
    util::queue::I_Queue *getQueue();
    std::string getId() const { return getSessionName(); }
    std::string getSessionName() const;
    std::string getLoginName();
    void setServerNodeId(const std::string &nodeId) { serverNodeId_ = nodeId; }
    std::string getServerNodeId() const { return serverNodeId_; }

    static std::string usage();

private:
    /// Runs a request of the common frame under invocationMutex_ when a handler is connected.
    /// It is refused on the thread that reads the answers, since a request in flight holds that
    /// mutex until its answer has been read.
    template <typename Work>
    auto invoke(const char *operation, Work work);
    /// Drops the callback server and the handler. With the QoS of the connect to come, the
    /// requests still queued for its session are kept in carried_, and the subscription
    /// callbacks stay; else they go. Needs lifecycleMutex_ alone: it waits for update callbacks
    /// and the timer.
    void cleanup(const util::qos::ConnectQosData *next);
    void releaseCbServer();
    /// Keeps in carried_ the queue of the handler when it holds requests of the session that qos
    /// logs in again, which the new handler sends; throws "user.wrongApiUsage" for requests of
    /// another session. True when requests are carried. Needs invocationMutex_.
    bool takeQueuedRequests(const util::qos::ConnectQosData &qos);
    /// Deletes the carried requests; needs invocationMutex_.
    void dropCarried();
    /// False when updates run on the connection's reading thread, which must not wait for a lock
    /// that a request holds while it waits for its answer.
    bool deliversOnOwnThreads() const;
    /// The callback of the subscription; null for none.
    I_Callback *subscriptionCallback(const std::string &subscriptionId);
    /// Throws "user.wrongApiUsage" in an update on the thread that reads the connection.
    void refuseOnReadingThread(const char *operation) const;
    std::string me() const;
    void setMe(const std::string &me);

    // Lock order: lifecycleMutex_, invocationMutex_, updateMutex_, then the handler's;
    // stateMutex_ is held briefly, over nothing but a handler's state queries and the hand-over
    // of the carried queue to a new handler.
    std::string ME; // guarded by stateMutex_
    util::Global *global_;
    util::ReferenceHolder<util::Global> globalHolder_;
    util::I_Log &log_;
    std::string instanceName_;
    std::string serverNodeId_;
    // Replaced by connect only, under lifecycleMutex_ and stateMutex_; read under either.
    util::ReferenceHolder<util::qos::ConnectQosData> connectQos_;
    util::ReferenceHolder<util::qos::ConnectQosData> connectReturnQos_; // guarded by stateMutex_
    util::dispatch::DispatchManager *dispatchManager_ = nullptr;
    protocol::I_CallbackServer *cbServer_ = nullptr; // guarded by lifecycleMutex_
    // Changed under lifecycleMutex_, invocationMutex_ and stateMutex_; read under any of them.
    util::dispatch::ConnectionsHandler *connection_ = nullptr;
    // Queued requests that no handler has adopted yet; changed under lifecycleMutex_,
    // invocationMutex_ and stateMutex_. A connect that fails before the adoption leaves them to
    // the next one.
    std::unique_ptr<util::queue::I_Queue> carried_;
    std::atomic<I_Callback *> updateClient_{nullptr};
    I_ConnectionProblems *connectionProblems_ = nullptr; // stateMutex_; given to every handler
    std::map<std::string, I_Callback *> callbackMap_;    // guarded by updateMutex_
    util::thread::MutexClass updateMutex_;
    util::thread::MutexClass invocationMutex_;
    util::thread::MutexClass lifecycleMutex_; // connect, disconnect, leaveServer, cleanup
    mutable util::thread::MutexClass stateMutex_;
};

} // namespace org::quarvel::client
