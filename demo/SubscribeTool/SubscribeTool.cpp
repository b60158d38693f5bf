#include "demo/SubscribeTool/SubscribeTool.h"

#include "demo/common/keyboard.h"
#include "demo/common/text.h"
#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/client/key/UnSubscribeKey.h"
#include "quarvelClient/client/key/UpdateKey.h"
#include "quarvelClient/client/qos/SubscribeQos.h"
#include "quarvelClient/client/qos/SubscribeReturnQos.h"
#include "quarvelClient/client/qos/UnSubscribeQos.h"
#include "quarvelClient/client/qos/UpdateQos.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/ErrorCode.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"
#include "quarvelClient/util/qos/AccessFilterQos.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/DisconnectQos.h"
#include "quarvelClient/util/qos/HistoryQos.h"
#include "quarvelClient/util/thread/Lock.h"
#include "quarvelClient/util/thread/Thread.h"

#include <algorithm>
#include <stdexcept>

namespace org::quarvel::demo {

using util::thread::Lock;

SubscribeTool::SubscribeTool(util::Global &global)
    : global_(global), log_(global.getLog("demo")), listener_(*this), connection_(global),
      resubscriber_(*this)
{
    readSettings();
    {
        Lock lock(waitMutex_);
        doContinue_ = true;
    }
    isFirstSubscribe_ = true;
    run();
}

SubscribeTool::~SubscribeTool() = default;

void SubscribeTool::readSettings()
{
    util::Property &property = global_.getProperty();
    dispatcherActive_ = property.get("dispatcherActive", true);
    disconnect_ = property.get("disconnect", true);
    interactive_ = property.get("interactive", true);
    interactiveUpdate_ = property.get("interactiveUpdate", false);
    updateSleep_ = property.get("updateSleep", 0);
    reportUpdateProgress_ = property.get("reportUpdateProgress", false);
    updateExceptionErrorCode_ = property.get("updateException.errorCode", "");
    updateExceptionMessage_ = property.get("updateException.message", "");
    updateExceptionRuntime_ = property.get("updateException.runtime", "");
    oid_ = property.get("oid", "");
    domain_ = property.get("domain", "");
    xpath_ = property.get("xpath", "");
    multiSubscribe_ = property.get("multiSubscribe", true);
    persistentSubscribe_ = property.get("persistentSubscribe", false);
    notifyOnErase_ = property.get("notifyOnErase", true);
    local_ = property.get("local", true);
    initialUpdate_ = property.get("initialUpdate", true);
    updateOneway_ = property.get("updateOneway", false);
    wantContent_ = property.get("wantContent", true);
    historyNumUpdates_ = property.get("historyNumUpdates", 1);
    historyNewestFirst_ = property.get("historyNewestFirst", true);
    filterType_ = property.get("filter.type", "GnuRegexFilter");
    filterVersion_ = property.get("filter.version", "1.0");
    filterQuery_ = property.get("filter.query", "");
    unSubscribe_ = property.get("unSubscribe", true);
    maxContentLength_ = property.get("maxContentLength", 250);

    if (oid_.empty() && xpath_.empty()) {
        log_.warn(ME, "No -oid or -xpath given, we subscribe to oid='Hello'.");
        oid_ = "Hello";
    }
    if (updateSleep_ > 0 && interactiveUpdate_) {
        log_.warn(ME, "You can't set 'updateSleep' and  'interactiveUpdate' simultaneous, we reset "
                      "interactiveUpdate to false");
        interactiveUpdate_ = false;
    }
    if (!updateExceptionErrorCode_.empty() && !updateExceptionRuntime_.empty()) {
        log_.warn(ME, "You can't throw a runtime and an QuarvelException simultaneous, please "
                      "check your settings  -updateException.errorCode and "
                      "-updateException.runtime");
        updateExceptionRuntime_ = "";
    }

    log_.info(ME, "Used settings are:");
    log_.info(ME, "   -dispatcherActive    " + text(dispatcherActive_));
    log_.info(ME, "   -interactive         " + text(interactive_));
    log_.info(ME, "   -interactiveUpdate   " + text(interactiveUpdate_));
    log_.info(ME, "   -updateSleep         " + text(static_cast<long>(updateSleep_)));
    log_.info(ME, "   -reportUpdateProgress      " + text(reportUpdateProgress_));
    log_.info(ME, "   -updateException.errorCode " + updateExceptionErrorCode_);
    log_.info(ME, "   -updateException.message   " + updateExceptionMessage_);
    log_.info(ME, "   -updateException.runtime   " + updateExceptionRuntime_);
    log_.info(ME, "   -oid                 " + oid_);
    log_.info(ME, "   -domain              " + domain_);
    log_.info(ME, "   -xpath               " + xpath_);
    log_.info(ME, "   -multiSubscribe      " + text(multiSubscribe_));
    log_.info(ME, "   -persistentSubscribe " + text(persistentSubscribe_));
    log_.info(ME, "   -notifyOnErase       " + text(notifyOnErase_));
    log_.info(ME, "   -local               " + text(local_));
    log_.info(ME, "   -initialUpdate       " + text(initialUpdate_));
    log_.info(ME, "   -updateOneway        " + text(updateOneway_));
    log_.info(ME, "   -historyNumUpdates   " + text(static_cast<long>(historyNumUpdates_)));
    log_.info(ME, "   -historyNewestFirst  " + text(historyNewestFirst_));
    log_.info(ME, "   -wantContent         " + text(wantContent_));
    log_.info(ME, "   -maxContentLength    " + text(static_cast<long>(maxContentLength_)));
    log_.info(ME, "   -unSubscribe         " + text(unSubscribe_));
    log_.info(ME, "   -disconnect          " + text(disconnect_));
    log_.info(ME, "   -filter.type         " + filterType_);
    log_.info(ME, "   -filter.version      " + filterVersion_);
    log_.info(ME, "   -filter.query        " + filterQuery_);
    log_.info(ME, "For more info please read:");
    log_.info(ME, "   the subscribe operations in quarvelClient/client/QuarvelAccess.h");
}

void SubscribeTool::run()
{
    connect();
    subscribe();
    log_.info(ME, "Please use PublishTool to publish a message '" + oid_ +
                      "', i'm waiting for updates ...");
    if (interactive_) {
        util::thread::Thread::sleepSecs(1);
        for (;;) {
            showPrompt(std::string("(Enter ") +
                       (dispatcherActive_ ? "'d' to deactivate dispatcher"
                                          : "'a' to activate dispatcher") +
                       " 'q' to exit) >> ");
            const int key = readKey();
            // The end of the input ends the run like 'q'.
            if (key == 'q' || key < 0)
                break;
            if (key == 'a' || key == 'd') {
                connection_.setCallbackDispatcherActive(key == 'a');
                dispatcherActive_ = key == 'a';
            }
        }
    } else {
        log_.plain(ME, "I will exit when the publisher destroys the topic ...");
        waitForErase();
    }
    {
        // An update or reconnect that subscribes again has done so by now; later ones do not.
        Lock lock(mutex_);
        finishing_ = true;
    }
    resubscriber_.stop();
    bool dead;
    {
        Lock lock(waitMutex_);
        dead = !interactive_ && doContinue_;
    }
    if (dead)
        throw util::QuarvelException(util::COMMUNICATION_NO_CONNECTION_DEAD, ME,
                                     "The connection to the server is DEAD and is not tried "
                                     "again, so the erase of the topic cannot arrive");
    unSubscribe();
    disconnect();
}

void SubscribeTool::waitForErase()
{
    Lock lock(waitMutex_);
    while (doContinue_ && !dead_)
        waitCondition_.wait(lock, 2000);
}

void SubscribeTool::endWaiting()
{
    Lock lock(waitMutex_);
    doContinue_ = false;
    waitCondition_.notifyAll();
}

void SubscribeTool::connect()
{
    connection_.initFailsafe(this);
    // The login name and the password come from the properties ("-session.name", "-passwd").
    util::qos::ConnectQosData connectQos(global_, "", "", 0);
    connectQos.getCbAddress()->setDispatcherActive(dispatcherActive_);
    if (log_.trace())
        log_.trace(ME, "connecting to quarvel. Connect qos: " + connectQos.toLogXml());
    const util::qos::ConnectQosData returnQos = connection_.connect(connectQos, this);
    if (log_.trace())
        log_.trace(ME, "successfully connected to quarvel. Return qos: " + returnQos.toLogXml());
    if (reportUpdateProgress_)
        connection_.registerProgressListener(&listener_);
}

void SubscribeTool::subscribe()
{
    std::string topic = oid_.empty() ? xpath_ : oid_;
    client::key::SubscribeKey key = oid_.empty()
                                        ? client::key::SubscribeKey(global_, xpath_, "XPATH")
                                        : client::key::SubscribeKey(global_, oid_, "EXACT");
    if (!domain_.empty()) {
        key.setDomain(domain_);
        topic = domain_;
    }

    client::qos::SubscribeQos qos(global_);
    qos.setWantInitialUpdate(initialUpdate_);
    qos.setWantUpdateOneway(updateOneway_);
    qos.setMultiSubscribe(multiSubscribe_);
    qos.setPersistent(persistentSubscribe_);
    qos.setWantNotify(notifyOnErase_);
    qos.setWantLocal(local_);
    qos.setWantContent(wantContent_);
    util::qos::HistoryQos historyQos(global_, -1);
    historyQos.setNumEntries(historyNumUpdates_);
    historyQos.setNewestFirst(historyNewestFirst_);
    qos.setHistoryQos(historyQos);
    if (!filterQuery_.empty()) {
        util::qos::AccessFilterQos filter(global_, filterType_, filterVersion_, filterQuery_);
        qos.addAccessFilter(filter);
    }
    log_.info(ME, "SubscribeKey=" + key.toXml(""));
    log_.info(ME, "SubscribeQos=" + qos.toXml());

    if (isFirstSubscribe_ && interactive_) {
        log_.info(ME, "Hit a key to subscribe '" + topic + "'");
        readKey();
    }

    Lock lock(mutex_);
    if (finishing_)
        return;
    isFirstSubscribe_ = false;
    const client::qos::SubscribeReturnQos returnQos = connection_.subscribe(key, qos);
    subscriptionId_ = returnQos.getSubscriptionId();
    subscriptionQueued_ = returnQos.getState() == util::Constants::INFO_QUEUED;
    log_.info(ME, "Subscribed on topic '" + (oid_.empty() ? xpath_ : oid_) +
                      "', got subscription id='" + subscriptionId_ + "'\n" + returnQos.toXml(""));
    if (log_.dump())
        log_.dump("", "Subscribed: " + key.toXml("") + qos.toXml() + returnQos.toXml(""));
}

std::string SubscribeTool::update(const std::string &, client::key::UpdateKey &updateKey,
                                  const unsigned char *content, long contentSize,
                                  client::qos::UpdateQos &updateQos)
{
    if (updateQos.isErased()) {
        if (!oid_.empty()) {
            log_.plain(ME, "\n============= Topic '" + updateKey.getOid() +
                               "' is ERASED =======================\n");
            // The erase has ended the subscription. The run ends once the new one is made, so
            // that its unsubscribe finds the new id.
            resubscriber_.request();
            return util::Constants::RET_OK;
        }
        // Of the topics an XPath query selects, the first to go ends the run.
        endWaiting();
    }

    const int counter = ++updateCounter_;
    log_.info(ME, "Receiving update #" + text(static_cast<long>(counter)) + " ...");

    std::string shown;
    if (content && contentSize > 0)
        shown.assign(reinterpret_cast<const char *>(content),
                     static_cast<std::size_t>(contentSize));
    if (contentSize >= maxContentLength_)
        shown =
            shown.substr(0, static_cast<std::size_t>(std::max(maxContentLength_ - 5, 0))) + " ...";
    const std::string oid = updateKey.getOid();
    log_.plain(ME, "\n============= START #" + text(static_cast<long>(counter)) + " '" + oid +
                       "' =======================" + "\n<quarvel>" + updateKey.toXml("  ") +
                       "\n <content size='" + text(contentSize) + "'>" + "\n" + shown +
                       "\n </content>" + updateQos.toXml("  ") + "\n</quarvel>" +
                       "\n============= END #" + text(static_cast<long>(counter)) + " '" + oid +
                       "' =========================" + "\n");

    for (const auto &[name, clientProperty] : updateQos.getClientProperties()) {
        if (clientProperty.isBase64())
            log_.info(ME,
                      "ClientProperty decoded: " + name + "=" + clientProperty.getStringValue());
    }
    if (updateQos.hasClientProperty("StringKey")) {
        log_.info(ME, "ClientProperty StringKey=" +
                          updateQos.getClientPropertyValue("StringKey", "MISSING VALUE?"));
    }
    if (updateQos.hasClientProperty("ALONG")) {
        log_.info(ME,
                  "ClientProperty ALONG=" + text(updateQos.getClientPropertyValue("ALONG", -1L)));
    }

    if (updateSleep_ > 0) {
        log_.info(ME, "Sleeping for " + text(static_cast<long>(updateSleep_)) +
                          " millis in callback ...");
        util::thread::Thread::sleep(updateSleep_);
        log_.info(ME, "Waking up.");
    } else if (interactiveUpdate_) {
        log_.info(ME,
                  "Hit a key to return from update() (we are blocking the server callback) ...");
        readKey();
        log_.info(ME, "Returning update() - control goes back to server");
    }

    if (!updateExceptionErrorCode_.empty()) {
        log_.info(ME, "Throwing QuarvelException with errorCode='" + updateExceptionErrorCode_ +
                          "' back to server ...");
        throw util::QuarvelException(updateExceptionErrorCode_, "SubscribeTool",
                                     updateExceptionMessage_, "en", "", "1.4", "", "", "",
                                     "<transactioninfo/>");
    }
    if (!updateExceptionRuntime_.empty()) {
        log_.info(ME, "Throwing RuntimeException '" + updateExceptionRuntime_ + "'");
        throw std::logic_error(updateExceptionRuntime_);
    }
    return util::Constants::RET_OK;
}

bool SubscribeTool::reachedAlive(util::dispatch::ConnectionState,
                                 util::dispatch::I_ConnectionsHandler *connectionsHandler)
{
    log_.info(ME, "reachedAlive()");
    // A new session on the server has none of our subscriptions.
    if (isFirstSubscribe_ || persistentSubscribe_ || !connectionsHandler)
        return true;
    {
        // A subscribe queued while polling goes out with the flush that follows.
        Lock lock(mutex_);
        if (subscriptionQueued_) {
            subscriptionQueued_ = false;
            return true;
        }
    }
    const auto returnQos = connectionsHandler->getConnectReturnQos();
    if (returnQos.isNull() || !returnQos->isReconnected())
        subscribe();
    return true;
}

SubscribeTool::Resubscriber::Resubscriber(SubscribeTool &tool) : tool_(tool)
{
    if (!start())
        throw std::runtime_error("SubscribeTool: no thread for the subscribe after an erase");
}

SubscribeTool::Resubscriber::~Resubscriber()
{
    stop();
}

void SubscribeTool::Resubscriber::request()
{
    Lock lock(mutex_);
    wanted_ = true;
    changed_.notifyAll();
}

void SubscribeTool::Resubscriber::stop()
{
    {
        Lock lock(mutex_);
        stopped_ = true;
        changed_.notifyAll();
    }
    join();
}

void SubscribeTool::Resubscriber::run()
{
    for (;;) {
        {
            Lock lock(mutex_);
            while (!wanted_ && !stopped_)
                changed_.wait(lock, 1000);
            if (stopped_)
                return;
            wanted_ = false;
        }
        try {
            tool_.subscribe();
        } catch (const util::QuarvelException &e) {
            tool_.log_.error(tool_.ME, "The subscribe after the erase failed: " + e.getMessage());
        } catch (const std::exception &e) {
            tool_.log_.error(tool_.ME,
                             std::string("The subscribe after the erase failed: ") + e.what());
        }
        tool_.endWaiting();
    }
}

void SubscribeTool::reachedDead(util::dispatch::ConnectionState,
                                util::dispatch::I_ConnectionsHandler *)
{
    log_.info(ME, "reachedDead()");
    Lock lock(waitMutex_);
    dead_ = true;
    waitCondition_.notifyAll();
}

void SubscribeTool::reachedPolling(util::dispatch::ConnectionState,
                                   util::dispatch::I_ConnectionsHandler *)
{
    log_.info(ME, "reachedPolling()");
}

void SubscribeTool::unSubscribe()
{
    if (!unSubscribe_)
        return;
    if (interactive_) {
        log_.info(ME, "Hit a key to unSubscribe");
        readKey();
    }
    std::string subscriptionId;
    {
        Lock lock(mutex_);
        subscriptionId = subscriptionId_;
    }
    client::key::UnSubscribeKey key(global_, subscriptionId, "EXACT");
    if (!domain_.empty())
        key.setDomain(domain_);
    client::qos::UnSubscribeQos qos(global_);
    log_.info(ME, "UnSubscribeKey=" + key.toXml(""));
    log_.info(ME, "UnSubscribeQos=" + qos.toXml());
    const auto returned = connection_.unSubscribe(key, qos);
    log_.info(ME,
              "UnSubscribe on " + text(static_cast<long>(returned.size())) + " subscriptions done");
}

void SubscribeTool::disconnect()
{
    if (!disconnect_)
        return;
    // Each update runs on a thread of its own, so the erase notification may have overtaken
    // updates that came before it: the callback server's shutdown waits for their threads.
    connection_.disconnect(util::qos::DisconnectQos(global_), true, true, true);
    log_.info(ME, "Disconnected");
}

} // namespace org::quarvel::demo
