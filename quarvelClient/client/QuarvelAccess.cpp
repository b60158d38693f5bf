// Lock order: lifecycleMutex_, invocationMutex_, updateMutex_, stateMutex_, then the handler's.
// What waits for update callbacks or for the ping timer (the callback server's and the handler's
// shutdown, their release, the handler's deletion) runs under lifecycleMutex_ alone, which
// neither an update callback nor a connection listener takes.
#include "quarvelClient/client/QuarvelAccess.h"

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/protocol/CbServerPluginManager.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"
#include "quarvelClient/util/dispatch/DispatchManager.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "quarvelClient/util/thread/Lock.h"

#include <memory>
#include <utility>

namespace org::quarvel::client {

using util::Global;
using util::MessageUnit;
using util::QuarvelException;
using util::dispatch::ConnectionsHandler;
using util::thread::Lock;
using ConnectQosRef = util::ReferenceHolder<util::qos::ConnectQosData>;

namespace {

/// The copy's callback addresses become its own, since a copy of a connect QoS shares them with
/// the application's and the driver writes its callback address into them.
void ownCallbackAddresses(util::qos::ConnectQosData &qos)
{
    util::qos::storage::CbQueueProperty property = qos.getSessionCbQueueProperty();
    util::qos::storage::AddressVector own;
    // The property is a copy, but its references still lead to the caller's addresses, so each
    // address is copied into an object of its own.
    for (const util::qos::address::AddressBaseRef &address : property.getCallbackAddresses())
        own.emplace_back(new util::qos::address::CallbackAddress(*address));
    property.setCallbackAddresses(own);
    qos.setSessionCbQueueProperty(property);
}

/// The facade whose update callback this thread runs.
thread_local const QuarvelAccess *updatingFacade = nullptr;

} // namespace

// Only prepares the facade; the handler and the callback server come with connect.
// invocationMutex_ is recursive unless configured otherwise, so a connection listener that runs on
// the connecting thread can take the lock that connect already holds.
QuarvelAccess::QuarvelAccess(Global &global)
    : ME("QuarvelAccess-UNCONNECTED"), global_(&global), log_(global.getLog("org.quarvel.client")),
      serverNodeId_("quarvel"), connectQos_(new util::qos::ConnectQosData(global, "", "", 0)),
      updateMutex_(false),
      invocationMutex_(global.getProperty().get("quarvel/invocationMutex/recursive", true)),
      lifecycleMutex_(false), stateMutex_(false)
{
    if (log_.call())
        log_.call(ME, "::constructor");
    // Under this name the dispatch manager and the callback plug-in manager keep what belongs to
    // this facade, so that several facades can share one Global.
    instanceName_ =
        util::lexical_cast<std::string>(util::TimestampFactory::getInstance().getTimestamp());
    util::parser::ParserFactory::getFactory().initialize(global);
}

QuarvelAccess::QuarvelAccess(util::ReferenceHolder<Global> global) : QuarvelAccess(*global)
{
    // Keeps the Global alive as long as the facade; the delegated constructor takes no ownership.
    globalHolder_ = global;
}

QuarvelAccess::~QuarvelAccess()
{
    if (log_.call())
        log_.call(me(), "destructor");
    // An exception that left a destructor would end the program, so a failed clean-up is only
    // logged.
    try {
        Lock life(lifecycleMutex_);
        // Null means that no connection follows, so no queue is taken over.
        cleanup(nullptr);
        Lock lock(invocationMutex_);
        // A connect that failed before its handler adopted the queue may have left one here.
        dropCarried();
    } catch (const std::exception &e) {
        log_.error(me(), std::string("destructor: ") + e.what());
    }
    dispatchManager_ = nullptr;
    updateClient_ = nullptr;
    {
        Lock lock(stateMutex_);
        connectionProblems_ = nullptr;
    }
    if (log_.trace())
        log_.trace(me(), "destructor ended");
}

std::string QuarvelAccess::me() const
{
    // stateMutex_ is not recursive, so code that holds it must read ME itself, as connect does,
    // instead of calling me().
    Lock lock(stateMutex_);
    return ME;
}

void QuarvelAccess::setMe(const std::string &me)
{
    Lock lock(stateMutex_);
    ME = me;
}

// Connection

util::qos::ConnectQosData QuarvelAccess::connect(const util::qos::ConnectQosData &qos,
                                                 I_Callback *callback)
{
    // The name is set three times: as requested here, from getId() below, and at the end as the
    // server answered it.
    setMe("QuarvelAccess-" + qos.getSessionQos().getAbsoluteName());
    if (log_.call())
        log_.call(me(), "::connect");
    if (log_.dump())
        log_.dump(me(), "::connect: qos: " + qos.toLogXml(""));

    Lock life(lifecycleMutex_);
    // Ends an earlier connection first. It throws when queued requests belong to another session,
    // and then the earlier connection is still in place.
    cleanup(&qos);

    // Taken only after cleanup, which waits for updates that may themselves be waiting for this
    // lock.
    Lock lock(invocationMutex_);
    global_->setId(qos.getSessionQos().getAbsoluteName());
    {
        // Works on a copy, because the callback server's address is written into it later and the
        // caller's QoS stays unchanged that way.
        const ConnectQosRef copy = new util::qos::ConnectQosData(qos);
        ownCallbackAddresses(*copy);
        copy->setInstanceId(global_->getInstanceId());
        Lock guard(stateMutex_);
        connectQos_ = copy;
    }
    setMe("QuarvelAccess-" + getId());

    // Set before the callback server starts, so that the first update already finds its receiver.
    // With null no callback server is made.
    updateClient_ = callback;
    if (callback != nullptr)
        createDefaultCbServer();
    if (log_.trace())
        log_.trace(me(), "::connect. CbServer done");

    if (dispatchManager_ == nullptr)
        dispatchManager_ = &global_->getDispatchManager();
    ConnectionsHandler *handler = dispatchManager_->getConnectionsHandler(instanceName_);
    {
        Lock guard(stateMutex_);
        // Ownership passes to the handler, and does so before handler->connect, so the requests
        // carried over are there when the new connection starts.
        if (carried_)
            handler->adoptQueue(carried_.release());
        // Every handler of this facade tells the listener, not only the first.
        if (connectionProblems_ != nullptr) {
            if (log_.trace())
                log_.trace(ME, "::connect. Registering initFailsafe");
            handler->initFailsafe(connectionProblems_);
        }
        // Set before the login, so that after a failed one the next cleanup finds the handler and
        // deletes it.
        connection_ = handler;
    }
    if (log_.trace())
        log_.trace(me(), "::connect. connectQos: " + connectQos_->toLogXml(""));

    // stateMutex_ is free during the login, since log and status calls of other threads need it;
    // invocationMutex_ keeps their requests back until the login is done.
    const ConnectQosRef answer = handler->connect(connectQos_);
    {
        Lock guard(stateMutex_);
        connectReturnQos_ = answer;
    }
    setMe("QuarvelAccess-" + answer->getSessionQos().getAbsoluteName());
    serverNodeId_ = answer->getSessionQos().getClusterNodeId();
    return *answer;
}

// Called with invocationMutex_ held. True means that carried_ now holds the queue for the next
// handler; false means that there is nothing to carry.
bool QuarvelAccess::takeQueuedRequests(const util::qos::ConnectQosData &qos)
{
    const bool held = carried_ && !carried_->empty();
    if (!held && (connection_ == nullptr || !connection_->hasQueuedRequests())) {
        dropCarried();
        return false;
    }
    // A failed connect of the same session set connectQos_ and left its queue in carried_.
    const std::string queuedFor = connectQos_->getSessionQos().getRelativeName();
    const std::string comingAs = qos.getSessionQos().getRelativeName();
    // Compares the names asked for, not the one the server answered. With A queued and B coming it
    // throws before anything has been released.
    if (queuedFor != comingAs)
        throw QuarvelException(
            util::USER_WRONG_API_USAGE, me() + "::connect",
            "requests of the session '" + queuedFor +
                "' are still queued: send them with flushQueue() or drop them with "
                "getQueue()->clear() before connecting as '" +
                comingAs + "'");
    log_.info(me(), "The requests queued so far go out with the new connection");
    if (!held) {
        // releaseQueue gives up ownership, so the pointer goes into carried_ at once.
        util::queue::I_Queue *released = connection_->releaseQueue();
        Lock guard(stateMutex_);
        carried_.reset(released);
    }
    return true;
}

void QuarvelAccess::dropCarried()
{
    // Declared outside the block, so the queue is destroyed after stateMutex_ has been released.
    std::unique_ptr<util::queue::I_Queue> dropped;
    {
        Lock guard(stateMutex_);
        dropped = std::move(carried_);
    }
}

protocol::I_CallbackServer *QuarvelAccess::createDefaultCbServer()
{
    if (log_.call())
        log_.call(me(), "::createDefaultCbServer");
    util::qos::storage::CbQueueProperty property = connectQos_->getSessionCbQueueProperty();
    const util::qos::address::AddressBaseRef address = property.getCurrentCallbackAddress();
    if (cbServer_ == nullptr)
        cbServer_ = initCbServer(getLoginName(), address->getType(), address->getVersion());
    // The login sends this address to the server, so it has to be filled in before
    // handler->connect runs.
    address->setAddress(cbServer_->getCbAddress());
    address->setType(cbServer_->getCbProtocol());
    connectQos_->setSessionCbQueueProperty(property);
    if (log_.trace())
        log_.trace(me(), "::createDefaultCbServer: connectQos: " + connectQos_->toLogXml(""));
    log_.info(me(), "Callback settings: " + property.getSettings());
    return cbServer_;
}

protocol::I_CallbackServer *QuarvelAccess::initCbServer(const std::string &loginName,
                                                        const std::string &type,
                                                        const std::string &version)
{
    if (log_.call())
        log_.call(me(), "::initCbServer: loginName='" + loginName + "' type='" + type +
                            "' version='" + version + "'");
    if (log_.trace())
        log_.trace(me(), "Using 'client.cbProtocol=" + type + "' to be used by " + serverNodeId_ +
                             ", trying to create the callback server ...");
    // Fetched under this facade's name; a successful getPlugin needs its releasePlugin, which
    // releaseCbServer does later.
    protocol::I_CallbackServer &plugin =
        global_->getCbServerPluginManager().getPlugin(instanceName_, type, version);
    if (log_.trace())
        log_.trace(me(), "After callback plugin creation");
    try {
        plugin.initialize(loginName, *this);
    } catch (...) {
        // cbServer_ is not set yet, so releaseCbServer would not be called for this plug-in; it is
        // given back here before the caller sees the error.
        global_->getCbServerPluginManager().releasePlugin(instanceName_, type, version);
        throw;
    }
    if (log_.trace())
        log_.trace(me(), "After callback plugin initialize");
    return &plugin;
}

void QuarvelAccess::releaseCbServer()
{
    // Type and version come from the current connectQos_, so this has to run before connect puts a
    // new QoS there.
    const util::qos::address::AddressBaseRef address =
        connectQos_->getSessionCbQueueProperty().getCurrentCallbackAddress();
    // Cleared before the release, so cbServer_ does not point to a plug-in that is gone, even if
    // the release throws.
    cbServer_ = nullptr;
    global_->getCbServerPluginManager().releasePlugin(instanceName_, address->getType(),
                                                      address->getVersion());
}

bool QuarvelAccess::disconnect(const util::qos::DisconnectQos &qos, bool flush, bool shutdown,
                               bool shutdownCb)
{
    if (log_.call())
        log_.call(me(), "disconnect called with flush='" + util::lexical_cast<std::string>(flush) +
                            "' shutdown='" + util::lexical_cast<std::string>(shutdown) +
                            "' shutdownCb='" + util::lexical_cast<std::string>(shutdownCb) + "'");
    if (log_.trace())
        log_.trace(me(), "disconnecting the client connection");
    if (log_.dump())
        log_.dump(me(), "disconnect: the qos is:\n" + qos.toXml(""));

    refuseOnReadingThread("disconnect");
    Lock life(lifecycleMutex_);
    bool disconnected = false;
    // Reading connection_ without stateMutex_ is enough here, since it is changed only under
    // lifecycleMutex_.
    if (connection_ != nullptr) {
        Lock lock(invocationMutex_);
        disconnected = connection_->disconnect(qos);
    }
    // What follows waits for the update callbacks, which may be waiting for invocationMutex_.
    // The callback server goes first: the connection's shutdown would take it along.
    bool stopped = true;
    // The result covers the disconnect and the callback shutdown: with shutdownCb set and no
    // callback server, stopped is false and so is the result, even if the disconnect itself
    // worked.
    if (shutdownCb) {
        stopped = cbServer_ != nullptr && cbServer_->shutdownCb();
        if (cbServer_ != nullptr)
            releaseCbServer();
    }
    // connection_ keeps pointing to the handler after the shutdown; connect, leaveServer or the
    // destructor deletes it.
    if (shutdown && connection_ != nullptr)
        connection_->shutdown();
    return disconnected && stopped;
}

void QuarvelAccess::leaveServer(const std::map<std::string, std::string> &)
{
    refuseOnReadingThread("leaveServer");
    Lock life(lifecycleMutex_);
    if (!isConnected())
        throw QuarvelException(util::USER_NOT_CONNECTED, me() + "::leaveServer",
                               "You are not connected to the quarvel");
    // The connection ends first: no update comes any more, and the replies of those that run
    // fail instead of waiting for a server that reads nothing.
    if (connection_ != nullptr) {
        if (log_.trace())
            log_.trace(me(), "destructor: going to delete the connection");
        connection_->stopPinger();
        connection_->shutdown();
    }
    if (cbServer_ != nullptr) {
        if (log_.trace())
            log_.trace(me(), "destructor: going to delete the callback connection");
        cbServer_->shutdownCb();
        releaseCbServer();
    }
    ConnectionsHandler *handler;
    {
        // Waits for a request in flight, then hides the handler from status calls and updates.
        // Both locks are free again before the deletion, which waits for the ping timer.
        Lock lock(invocationMutex_);
        Lock guard(stateMutex_);
        handler = connection_;
        connection_ = nullptr;
    }
    delete handler;
    log_.info(me(), "leaveServer() done");
}

// Needs lifecycleMutex_ held and invocationMutex_ free. next is the QoS of the connection to come,
// or null when the facade ends.
void QuarvelAccess::cleanup(const util::qos::ConnectQosData *next)
{
    if (log_.call())
        log_.call(me(), "cleanup");
    bool carried = false;
    ConnectionsHandler *handler;
    {
        // From here on no request reaches the handler, and none can queue behind the hand-over.
        Lock lock(invocationMutex_);
        if (next != nullptr)
            carried = takeQueuedRequests(*next);
        Lock guard(stateMutex_);
        handler = connection_;
        connection_ = nullptr;
    }
    // A carried queue can hold subscriptions, whose updates still need their callbacks; otherwise
    // the entries belong to a connection that is ending.
    if (!carried) {
        Lock lock(updateMutex_);
        callbackMap_.clear();
    }
    if (handler != nullptr) {
        if (log_.trace())
            log_.trace(me(), "destructor: going to delete the connection");
        // A reconnect of the timer after the shutdown would log in again.
        handler->stopPinger();
        // Before the callback server's release, which waits for the updates: once the connection
        // has ended no new one starts, and the replies of those that run fail instead of waiting
        // for a server that reads nothing.
        handler->shutdown();
    }
    if (cbServer_ != nullptr)
        releaseCbServer();
    delete handler;
}

void QuarvelAccess::initFailsafe(I_ConnectionProblems *connectionProblems)
{
    // The listener is kept for the handlers of later connects too, so it may be registered before
    // the first one.
    Lock lock(stateMutex_);
    connectionProblems_ = connectionProblems;
    if (connection_ != nullptr)
        connection_->initFailsafe(connectionProblems);
}

protocol::I_ProgressListener *
QuarvelAccess::registerProgressListener(protocol::I_ProgressListener *listener)
{
    // The driver takes the lock that a request in flight holds.
    refuseOnReadingThread("registerProgressListener");
    Lock life(lifecycleMutex_);
    // lifecycleMutex_ keeps the callback server from being released during the call; without a
    // server the listener is not kept and null comes back.
    return cbServer_ != nullptr ? cbServer_->registerProgressListener(listener) : nullptr;
}

void QuarvelAccess::initSecuritySettings(const std::string &, const std::string &)
{
    log_.error(me(), "initSecuritySettings not implemented yet");
}

// Administrative commands

std::string QuarvelAccess::sendAdministrativeCommand(const std::string &command)
{
    std::string text = command;
    // rfind from position 0 matches only at the start. Mixed case such as "Get " does not count as
    // a prefix.
    const auto hasPrefix = [&](const char *lower, const char *upper) {
        return text.rfind(lower, 0) == 0 || text.rfind(upper, 0) == 0;
    };
    const bool isGet = hasPrefix("get ", "GET ");
    const bool isSet = !isGet && hasPrefix("set ", "SET ");
    if (isGet || isSet)
        text = text.substr(4);
    const std::string oid = "__cmd:" + text;
    try {
        // Without a prefix, the equals sign decides: "a?b=1" is published, "a?b" is read. An
        // explicit get stays a get even with an equals sign in it.
        if (isSet || (!isGet && text.find('=') != std::string::npos)) {
            const key::PublishKey key(*global_, oid, "", "");
            const qos::PublishQos qos(*global_);
            // The command travels in the oid, so the message content is empty.
            const qos::PublishReturnQos answer = publish(MessageUnit(key, std::string(), qos));
            if (log_.trace())
                log_.trace(me(), "Send '" + text + " '");
            return answer.getState();
        }
        key::SubscribeKey key(*global_);
        key.setOid(oid);
        const std::vector<MessageUnit> messages = get(key, qos::GetQos(*global_));
        if (log_.trace())
            log_.trace(me(), "Send '" + text + " ', got array of size " +
                                 std::to_string(messages.size()));
        // The first message holds the answer; later ones are ignored, and no message gives an
        // empty text.
        return messages.empty() ? "" : messages.front().getContentStr();
    } catch (const QuarvelException &e) {
        if (log_.trace())
            log_.trace(me(), "Sending of '" + text + " ' failed: " + e.getMessage());
        throw;
    }
}

void QuarvelAccess::setCallbackDispatcherActive(bool activate)
{
    // The equals sign makes the command a publish. If it fails, the exception leaves the local
    // flag below unchanged.
    sendAdministrativeCommand(getSessionName() +
                              "/?dispatcherActive=" + util::lexical_cast<std::string>(activate));
    getConnectQos()->getCbAddress()->setDispatcherActive(activate);
}

// Requests

void QuarvelAccess::refuseOnReadingThread(const char *operation) const
{
    // Its answer could come only on this thread, and a request in flight would keep the mutex.
    if (updatingFacade != this || deliversOnOwnThreads())
        return;
    throw QuarvelException(util::USER_WRONG_API_USAGE, me() + "::" + operation,
                           std::string(operation) +
                               "() would wait forever: it was called from an update on the thread "
                               "that reads the responses, switch on -plugin/socket/multiThreaded");
}

// Subscribe, get, publish, erase and their variants run their work through here, one at a time
// under invocationMutex_. work may rely on a connected handler and must not keep the reference it
// is given.
template <typename Work>
auto QuarvelAccess::invoke(const char *operation, Work work)
{
    // Stands before the lock: on the reading thread the wait for the lock could already be
    // endless.
    refuseOnReadingThread(operation);
    Lock lock(invocationMutex_);
    if (connection_ == nullptr || !connection_->isConnected())
        throw QuarvelException(util::USER_NOT_CONNECTED, me() + "::" + operation,
                               "you are not connected to the quarvel");
    if (log_.call())
        log_.call(me(), operation);
    return work(*connection_);
}

bool QuarvelAccess::deliversOnOwnThreads() const
{
    // The callback's own setting wins over the general one, and true applies when neither is set:
    // general false with callback true gives true.
    util::Property &properties = global_->getProperty();
    return properties.getBoolProperty(
        "dispatch/callback/plugin/socket/multiThreaded",
        properties.getBoolProperty("plugin/socket/multiThreaded", true));
}

qos::SubscribeReturnQos QuarvelAccess::subscribe(const key::SubscribeKey &key,
                                                 const qos::SubscribeQos &qos, I_Callback *callback)
{
    return invoke("subscribe", [&](ConnectionsHandler &handler) {
        if (log_.dump()) {
            log_.dump(me(), "subscribe. The key:\n" + key.toXml(""));
            log_.dump(me(), "subscribe. The Qos:\n" + qos.toXml());
        }
        // Without a callback of its own, the subscription's updates go to the one given to
        // connect.
        if (callback == nullptr) {
            if (log_.trace())
                log_.trace(me(), "subscribe: no specific callback");
            return handler.subscribe(key, qos);
        }
        if (log_.trace())
            log_.trace(me(), "subscribe: inserting individual callback in callback map");
        // Held over the call, an update of the new subscription waits for its callback. On the
        // reading thread it would wait for the very answer that it keeps from being read.
        Lock lock(updateMutex_, !deliversOnOwnThreads());
        const qos::SubscribeReturnQos answer = handler.subscribe(key, qos);
        Lock insert(updateMutex_);
        // The map keeps the bare pointer, so the callback has to live until unSubscribe or a
        // clean-up removes it. An id that is already there keeps its former callback.
        callbackMap_.emplace(answer.getSubscriptionId(), callback);
        return answer;
    });
}

std::vector<MessageUnit> QuarvelAccess::get(const key::SubscribeKey &key, const qos::GetQos &qos)
{
    return invoke("get", [&](ConnectionsHandler &handler) {
        if (log_.dump()) {
            log_.dump(me(), "get. The key:\n" + key.toXml(""));
            log_.dump(me(), "get. The Qos:\n" + qos.toXml());
        }
        return handler.get(key, qos);
    });
}

std::vector<qos::SubscribeReturnQos> QuarvelAccess::unSubscribe(const key::UnSubscribeKey &key,
                                                                const qos::UnSubscribeQos &qos)
{
    return invoke("unSubscribe", [&](ConnectionsHandler &handler) {
        if (log_.dump()) {
            log_.dump(me(), "unSubscribe. The key:\n" + key.toXml(""));
            log_.dump(me(), "unSubscribe. The Qos:\n" + qos.toXml());
        }
        Lock lock(updateMutex_, !deliversOnOwnThreads());
        // A subscription made while polling keeps its callback under the id it was given, also
        // when the key names the id that the server answered.
        const std::string given = handler.queuedSubscriptionId(key.getOid(), false);
        const std::vector<qos::SubscribeReturnQos> answers = handler.unSubscribe(key, qos);
        Lock remove(updateMutex_);
        for (const qos::SubscribeReturnQos &answer : answers) {
            if (log_.trace())
                log_.trace(me(), "unSubscribe: removing callback for '" +
                                     answer.getSubscriptionId() + "'");
            callbackMap_.erase(answer.getSubscriptionId());
        }
        // An empty answer leaves the callbacks in place. The key's oid is erased as well, since it
        // may be a subscription id under which the callback was stored; erasing an absent id does
        // nothing.
        if (!answers.empty()) {
            callbackMap_.erase(key.getOid());
            if (!given.empty())
                callbackMap_.erase(given);
        }
        return answers;
    });
}

qos::PublishReturnQos QuarvelAccess::publish(const MessageUnit &msgUnit)
{
    return invoke("publish", [&](ConnectionsHandler &handler) {
        if (log_.dump())
            log_.dump(me(), "publish. The msgUnit:\n" + msgUnit.toXml(""));
        return handler.publish(msgUnit);
    });
}

void QuarvelAccess::publishOneway(const std::vector<MessageUnit> &msgUnitArr)
{
    invoke("publishOneway", [&](ConnectionsHandler &handler) {
        if (log_.dump()) {
            for (size_t i = 0; i < msgUnitArr.size(); ++i)
                log_.dump(me(), "publishOneway. The msgUnit[" + std::to_string(i) + "]:\n" +
                                    msgUnitArr[i].toXml(""));
        }
        handler.publishOneway(msgUnitArr);
        return 0;
    });
}

std::vector<qos::PublishReturnQos>
QuarvelAccess::publishArr(const std::vector<MessageUnit> &msgUnitArr)
{
    return invoke("publishArr", [&](ConnectionsHandler &handler) {
        if (log_.dump()) {
            for (size_t i = 0; i < msgUnitArr.size(); ++i)
                log_.dump(me(), "publishArr. The msgUnit[" + std::to_string(i) + "]:\n" +
                                    msgUnitArr[i].toXml(""));
        }
        return handler.publishArr(msgUnitArr);
    });
}

std::vector<qos::PublishReturnQos> QuarvelAccess::erase(const key::SubscribeKey &key,
                                                        const qos::EraseQos &qos)
{
    return invoke("erase", [&](ConnectionsHandler &handler) {
        if (log_.dump()) {
            log_.dump(me(), "erase. The key:\n" + key.toXml(""));
            log_.dump(me(), "erase. The Qos:\n" + qos.toXml());
        }
        return handler.erase(key, qos);
    });
}

std::string QuarvelAccess::ping()
{
    refuseOnReadingThread("ping");
    Lock lock(invocationMutex_);
    // Asks only for a handler, not for isConnected() as invoke does, so the ping is passed on
    // without a standing connection too.
    if (connection_ == nullptr)
        throw QuarvelException(util::USER_NOT_CONNECTED, me() + "::ping",
                               "you are not connected to the quarvel");
    return connection_->ping("<qos/>");
}

long QuarvelAccess::flushQueue()
{
    refuseOnReadingThread("flushQueue");
    Lock lock(invocationMutex_);
    if (connection_ == nullptr)
        throw QuarvelException(util::INTERNAL_NULLPOINTER, me() + "::flushQueue",
                               "no connection exists when trying to flush the queue: try to "
                               "connect to quarvel first");
    return connection_->flushQueue();
}

// Updates

I_Callback *QuarvelAccess::subscriptionCallback(const std::string &subscriptionId)
{
    // Locks for the lookup alone. The callback itself runs later without this lock, so other
    // updates can be looked up meanwhile.
    Lock lock(updateMutex_);
    const auto found = callbackMap_.find(subscriptionId);
    return found != callbackMap_.end() ? found->second : nullptr;
}

std::string QuarvelAccess::update(const std::string &sessionId, key::UpdateKey &updateKey,
                                  const unsigned char *content, long contentSize,
                                  qos::UpdateQos &updateQos)
{
    if (log_.call())
        log_.call(me(), "::update");
    // Marks the thread as running this facade's update, which refuseOnReadingThread and getQueue
    // look at. The former mark is kept, since the update of one facade may run inside that of
    // another.
    const QuarvelAccess *outer = std::exchange(updatingFacade, this);
    struct Restore {
        const QuarvelAccess *outer;
        // Runs also when the callback throws, so the mark cannot outlast the update.
        ~Restore() { updatingFacade = outer; }
    } restore{outer};
    if (log_.dump()) {
        log_.dump(me(), "update. The key:\n" + updateKey.toXml(""));
        log_.dump(me(), "update. The Qos:\n" + updateQos.toXml(""));
    }
    I_Callback *callback = subscriptionCallback(updateQos.getSubscriptionId());
    if (callback == nullptr) {
        // A subscription made while polling keeps its callback under the id it was given.
        ConnectionsHandler *handler;
        {
            Lock lock(stateMutex_);
            handler = connection_;
        }
        if (handler != nullptr && handler->hasQueuedSubscriptions())
            callback = subscriptionCallback(handler->queuedSubscriptionId(
                updateQos.getSubscriptionId(), deliversOnOwnThreads()));
    }
    // The subscription's callback comes first, the one given to connect second; the message goes
    // to one of them, not to both.
    if (callback != nullptr) {
        if (log_.trace())
            log_.trace(me(), "update: invoking specific subscription callback");
        return callback->update(sessionId, updateKey, content, contentSize, updateQos);
    }
    // Loaded once, so the pointer tested is the one called even if connect sets another meanwhile.
    if (I_Callback *client = updateClient_.load())
        return client->update(sessionId, updateKey, content, contentSize, updateQos);
    log_.error(me(), "Ignoring unexpected update message as client has not registered a "
                     "callback: " +
                         updateKey.toXml("") + updateQos.toXml(""));
    // Acknowledged all the same, so the server is not told of a refusal.
    return util::Constants::RET_OK;
}

// Status

bool QuarvelAccess::isConnected() const
{
    // connection_ is used under the lock, so the handler cannot be deleted during the question;
    // the same holds for the status calls below.
    Lock lock(stateMutex_);
    return connection_ != nullptr && connection_->isConnected();
}

bool QuarvelAccess::isAlive() const
{
    Lock lock(stateMutex_);
    return connection_ != nullptr && connection_->isAlive();
}

bool QuarvelAccess::isPolling() const
{
    Lock lock(stateMutex_);
    return connection_ != nullptr && connection_->isPolling();
}

bool QuarvelAccess::isDead() const
{
    Lock lock(stateMutex_);
    return connection_ != nullptr && connection_->isDead();
}

std::string QuarvelAccess::getStatusString() const
{
    // Without a handler the text is DEAD, while isDead() is false.
    Lock lock(stateMutex_);
    return connection_ != nullptr ? connection_->getStatusString() : "DEAD";
}

util::queue::I_Queue *QuarvelAccess::getQueue()
{
    if (updatingFacade != this) {
        // Waits for a request in flight, so during a slow request the caller waits too. The queue
        // stays the property of the handler or of carried_, so the caller must not delete it.
        Lock lock(invocationMutex_);
        return connection_ != nullptr ? connection_->getQueue() : carried_.get();
    }
    // The requests' lock may be held by one that waits for an answer that this thread has to
    // read. The handler outlives the update: its shutdown waits for the update callbacks.
    ConnectionsHandler *handler;
    {
        Lock lock(stateMutex_);
        handler = connection_;
        // Before the first connect and after leaveServer there is no handler; a queue left in
        // carried_ is given out, or null.
        if (handler == nullptr)
            return carried_.get();
    }
    return handler->getQueue();
}

std::string QuarvelAccess::getSessionName() const
{
    ConnectQosRef answer;
    {
        Lock lock(stateMutex_);
        // The reference keeps the QoS alive after the lock is released, even if a connect replaces
        // connectReturnQos_.
        answer = connectReturnQos_;
    }
    if (!answer.isNull()) {
        // The name in the server's answer wins; the requested name serves before the first answer
        // or when the answer has none.
        const std::string name = answer->getSessionQos().getAbsoluteName();
        if (!name.empty())
            return name;
    }
    return getConnectQos()->getSessionQos().getAbsoluteName();
}

util::ReferenceHolder<util::qos::ConnectQosData> QuarvelAccess::getConnectQos() const
{
    // The caller shares the object and does not get a copy: setCallbackDispatcherActive changes
    // the facade's own QoS through it.
    Lock lock(stateMutex_);
    return connectQos_;
}

std::string QuarvelAccess::getLoginName()
{
    // A missing user or a QuarvelException gives "client?", so the callback server still gets a
    // login name.
    try {
        const std::string login = getConnectQos()->getSecurityQos().getUserId();
        if (!login.empty())
            return login;
    } catch (const QuarvelException &e) {
        log_.warn(me(), e.toString());
    }
    return "client?";
}

std::string QuarvelAccess::usage()
{
    std::string text = "\n";
    text += "Choose a connection protocol:\n";
    text += "   -protocol           Specify a protocol to talk with quarvel, choose 'SOCKET' or "
            "'IOR' depending on your compilation.\n";
    // Shows the setting of the Global named default, not of the one a facade was made with.
    text += "                       Current setting is '" +
            Global::getInstance("default").getProperty().getStringProperty(
                "protocol", Global::getDefaultProtocol(), true);
    text += "\n\n";
    text += "Security features:\n";
    text += "   -Security.Client.DefaultPlugin \"gui,1.0\"\n";
    text += "                       Force the given authentication schema, here the GUI is "
            "enforced\n";
    text += "                       Clients can override this setting in their connect QoS\n";
    return text;
}

} // namespace org::quarvel::client
