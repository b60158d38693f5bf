/*
 * Checks that a message with empty content survives the way through the server and back. execute()
 * connects, subscribes, publishes, waits, erases and disconnects in that order, while the answer
 * comes in through update(), the callback handed over at connect. The two sides meet in
 * emptyMessageArrived_, which update() sets under mutex_ and waitForEmptyMessage() waits on with a
 * time limit. passed_ changes only at the very end of execute(), so a step that throws leaves it
 * false. Neither flag is set back, so one object serves one run.
 */
#include "demo/EmptyContentCheck/EmptyContentCheck.h"

#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/client/key/UpdateKey.h"
#include "quarvelClient/client/qos/EraseQos.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/client/qos/PublishReturnQos.h"
#include "quarvelClient/client/qos/SubscribeQos.h"
#include "quarvelClient/client/qos/SubscribeReturnQos.h"
#include "quarvelClient/client/qos/UpdateQos.h"
#include "quarvelClient/util/MessageUnit.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/DisconnectQos.h"
#include "quarvelClient/util/thread/Lock.h"
#include "quarvelClient/util/thread/Thread.h"

#include <chrono>

namespace org::quarvel::demo {

using util::thread::Lock;

// Long enough for a loaded machine; the update usually comes within milliseconds.
static constexpr long UPDATE_WAIT_MILLIS = 10000;

EmptyContentCheck::EmptyContentCheck(util::Global &global)
    : global_(global), log_(global.getLog("demo"))
{
    log_.info(ME, "Trying to connect to quarvel with C++ client lib " + util::Global::getVersion() +
                      " from " + util::Global::getBuildTimestamp());
}

void EmptyContentCheck::execute()
{
    try {
        client::QuarvelAccess connection(global_);
        // Registered before connect, so that the handler is in place when the state of the
        // connection first changes.
        connection.initFailsafe(this);

        const std::string password = global_.getProperty().get("passwd", "plover");
        util::qos::ConnectQosData connectQos(global_, "tev", password, 0);
        log_.info(ME, "connecting to quarvel. Connect qos: " + connectQos.toLogXml());
        const util::qos::ConnectQosData returnQos = connection.connect(connectQos, this);
        log_.info(ME, "successfully connected to quarvel. Return qos: " + returnQos.toLogXml());

        // Subscribing comes before publishing, so that the subscription stands when the message
        // reaches the topic. The subscription names no callback of its own; the wait below relies
        // on the one given to connect.
        client::key::SubscribeKey subKey(global_);
        subKey.setOid("EmptyContentCheck");
        client::qos::SubscribeQos subQos(global_);
        log_.info(ME, "subscribing to quarvel with key: " + subKey.toXml("") +
                          " and qos: " + subQos.toXml());
        const client::qos::SubscribeReturnQos subRetQos =
            connection.subscribe(subKey, subQos, nullptr);
        log_.info(ME, "successfully subscribed to quarvel. Return qos: " + subRetQos.toXml(""));

        client::qos::PublishQos publishQos(global_);
        client::key::PublishKey publishKey(global_, "", "", "");
        publishKey.setOid("EmptyContentCheck");
        publishKey.setContentMime("text/plain");
        const util::MessageUnit msgUnit(publishKey, std::string(), publishQos);
        log_.info(ME, "publishing to quarvel with message: " + msgUnit.toXml(""));
        const client::qos::PublishReturnQos publishRetQos = connection.publish(msgUnit);
        log_.info(ME, "successfully published to quarvel. Return qos: " + publishRetQos.toXml(""));

        // The result is kept rather than acted on at once: after a timeout the topic is still
        // erased and the session still closed.
        const bool arrived = waitForEmptyMessage(UPDATE_WAIT_MILLIS);
        if (!arrived)
            log_.error(ME, "the message without content did not come back as 'text/plain'");

        client::key::SubscribeKey eraseKey(global_);
        eraseKey.setOid("EmptyContentCheck");
        client::qos::EraseQos eraseQos(global_);
        log_.info(ME, "erasing the published message. Key: " + eraseKey.toXml("") +
                          " qos: " + eraseQos.toXml());
        for (const client::qos::PublishReturnQos &eraseRetQos :
             connection.erase(eraseKey, eraseQos))
            log_.info(ME, "successfully erased the message. return qos: " + eraseRetQos.toXml(""));

        // During this pause the connection stays open, so a notice about the erase can still reach
        // update(), which logs it but does not count it as the awaited message.
        log_.info(ME, "going to sleep for 2 sec and disconnect");
        util::thread::Thread::sleep(2000);
        connection.disconnect(util::qos::DisconnectQos(global_), true, true, true);
        passed_ = arrived;
    } catch (const util::QuarvelException &e) {
        log_.error(ME, e.toXml());
    }
}

bool EmptyContentCheck::waitForEmptyMessage(long millis)
{
    // Fixed once, so that wakeups without the message do not lengthen the wait: woken after 3000
    // of 10000 ms, the loop waits for 7000 more. The steady clock keeps changes of the system time
    // out of this.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    Lock lock(mutex_);
    // The flag is tested before the first wait, because the update may arrive before execute()
    // gets here; its notification would then have found no waiter.
    while (!emptyMessageArrived_) {
        // The cast drops fractions, so less than a millisecond left counts as 0 and ends the wait.
        const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count());
        if (left <= 0)
            return false;
        arrived_.wait(lock, left);
    }
    return true;
}

std::string EmptyContentCheck::update(const std::string &, client::key::UpdateKey &updateKey,
                                      const unsigned char *, long contentSize,
                                      client::qos::UpdateQos &updateQos)
{
    log_.info(ME, "update: key: " + updateKey.toXml(""));
    log_.info(ME, "update: qos: " + updateQos.toXml(""));
    log_.info(ME, "update: mime: " + updateKey.getContentMime());
    // An erase notice may have no content either, so it is ruled out first; otherwise it could
    // pass for the published message. The type must be the one that execute() set on the key.
    if (!updateQos.isErased() && contentSize == 0 && updateKey.getContentMime() == "text/plain") {
        Lock lock(mutex_);
        emptyMessageArrived_ = true;
        arrived_.notifyAll();
    }
    return "";
}

bool EmptyContentCheck::reachedAlive(util::dispatch::ConnectionState,
                                     util::dispatch::I_ConnectionsHandler *)
{
    log_.info(ME, "reconnected");
    return true;
}

void EmptyContentCheck::reachedDead(util::dispatch::ConnectionState,
                                    util::dispatch::I_ConnectionsHandler *)
{
    log_.info(ME, "lost connection");
}

void EmptyContentCheck::reachedPolling(util::dispatch::ConnectionState,
                                       util::dispatch::I_ConnectionsHandler *)
{
    log_.info(ME, "going to poll modus");
}

} // namespace org::quarvel::demo
