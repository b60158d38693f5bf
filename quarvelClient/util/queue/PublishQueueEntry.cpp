/*
 * Queues a publish with the persistence flag of the message's QoS, sends the entry's own copy of
 * the unit through the handler's connection and keeps the answer until the next send.
 */
#include "quarvelClient/util/queue/PublishQueueEntry.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"

namespace org::quarvel::util::queue {

PublishQueueEntry::PublishQueueEntry(Global &global, const MessageUnit &msgUnit, int priority,
                                     std::int64_t uniqueId)
    : MsgQueueEntry(global, msgUnit, embeddedTypeOf(MethodName::PUBLISH), priority,
                    msgUnit.getQos().isPersistent(), uniqueId)
{
    ME = "PublishQueueEntry";
    if (log_.call())
        log_.call(ME, "ctor ...");
    // A negative priority asks for that of the message's QoS: -1 with a QoS priority of 7 gives 7,
    // while 0 stays 0.
    if (priority_ < 0)
        priority_ = msgUnit.getQos().getPriority();
}

const MsgQueueEntry &
PublishQueueEntry::send(dispatch::I_ConnectionsHandler &connectionsHandler) const
{
    if (log_.call())
        log_.call(ME, "send");
    // An answer from an earlier send must not survive a publish that throws; getPublishReturnQos()
    // then gives an empty one.
    publishReturnQos_.reset();
    if (log_.dump())
        log_.dump(ME, "send: " + toXml(""));
    publishReturnQos_ = std::make_unique<client::qos::PublishReturnQos>(
        connectionsHandler.getConnection().publish(*msgUnit_));
    return *this;
}

std::string PublishQueueEntry::toXml(const std::string &extraOffset) const
{
    return wrapXml("publishQueueEntry", msgUnit_->toXml(extraOffset), extraOffset);
}

client::qos::PublishReturnQos PublishQueueEntry::getPublishReturnQos() const
{
    return publishReturnQos_ ? *publishReturnQos_ : client::qos::PublishReturnQos(global_);
}

} // namespace org::quarvel::util::queue
