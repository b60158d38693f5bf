#include "quarvelClient/util/queue/UnSubscribeQueueEntry.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"

namespace org::quarvel::util::queue {

UnSubscribeQueueEntry::UnSubscribeQueueEntry(Global &global, const client::key::UnSubscribeKey &key,
                                             const client::qos::UnSubscribeQos &qos, int priority,
                                             std::int64_t uniqueId)
    : MsgQueueEntry(global, key.getData(), qos.getData(), embeddedTypeOf(MethodName::UNSUBSCRIBE),
                    priority, qos.getData().isPersistent(), uniqueId)
{
    ME = "UnSubscribeQueueEntry";
}

const MsgQueueEntry &
UnSubscribeQueueEntry::send(dispatch::I_ConnectionsHandler &connectionsHandler) const
{
    if (log_.call())
        log_.call(ME, "send");
    statusQosData_.reset();
    if (log_.dump())
        log_.dump(ME, "send: " + toXml(""));
    connectionsHandler.getConnection().unSubscribe(getUnSubscribeKey(), getUnSubscribeQos());
    return *this;
}

std::string UnSubscribeQueueEntry::toXml(const std::string &extraOffset) const
{
    return wrapXml("unSubscribeQueueEntry", msgUnit_->toXml(extraOffset), extraOffset);
}

client::key::UnSubscribeKey UnSubscribeQueueEntry::getUnSubscribeKey() const
{
    return {global_, dynamic_cast<const key::QueryKeyData &>(msgUnit_->getKey())};
}

client::qos::UnSubscribeQos UnSubscribeQueueEntry::getUnSubscribeQos() const
{
    return {global_, dynamic_cast<const qos::QueryQosData &>(msgUnit_->getQos())};
}

client::qos::SubscribeReturnQos UnSubscribeQueueEntry::getUnSubscribeReturnQos() const
{
    return statusQosData_ ? client::qos::SubscribeReturnQos(global_, *statusQosData_)
                          : client::qos::SubscribeReturnQos(global_);
}

} // namespace org::quarvel::util::queue
