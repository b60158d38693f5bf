#include "quarvelClient/util/queue/SubscribeQueueEntry.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"

namespace org::quarvel::util::queue {

SubscribeQueueEntry::SubscribeQueueEntry(Global &global, const client::key::SubscribeKey &key,
                                         const client::qos::SubscribeQos &qos, int priority,
                                         std::int64_t uniqueId)
    : MsgQueueEntry(global, key.getData(), qos.getData(), embeddedTypeOf(MethodName::SUBSCRIBE),
                    priority, false, uniqueId)
{
    ME = "SubscribeQueueEntry";
}

const MsgQueueEntry &
SubscribeQueueEntry::send(dispatch::I_ConnectionsHandler &connectionsHandler) const
{
    if (log_.call())
        log_.call(ME, "send");
    statusQosData_.reset();
    if (log_.dump())
        log_.dump(ME, "send: " + toXml(""));
    const client::qos::SubscribeReturnQos answer =
        connectionsHandler.getConnection().subscribe(getSubscribeKey(), getSubscribeQos());
    statusQosData_ = std::make_unique<qos::StatusQosData>(answer.getData());
    return *this;
}

std::string SubscribeQueueEntry::toXml(const std::string &extraOffset) const
{
    return wrapXml("subscribeQueueEntry", msgUnit_->toXml(extraOffset), extraOffset);
}

client::key::SubscribeKey SubscribeQueueEntry::getSubscribeKey() const
{
    return {global_, dynamic_cast<const key::QueryKeyData &>(msgUnit_->getKey())};
}

client::qos::SubscribeQos SubscribeQueueEntry::getSubscribeQos() const
{
    return {global_, dynamic_cast<const qos::QueryQosData &>(msgUnit_->getQos())};
}

client::qos::SubscribeReturnQos SubscribeQueueEntry::getSubscribeReturnQos() const
{
    return statusQosData_ ? client::qos::SubscribeReturnQos(global_, *statusQosData_)
                          : client::qos::SubscribeReturnQos(global_);
}

} // namespace org::quarvel::util::queue
