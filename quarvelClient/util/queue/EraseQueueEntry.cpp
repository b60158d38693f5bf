/*
 * Turns an erase into a message unit of key, empty content and QoS for the base class to keep, and
 * casts both back to their query types when the request is sent or read.
 */
#include "quarvelClient/util/queue/EraseQueueEntry.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"

namespace org::quarvel::util::queue {

EraseQueueEntry::EraseQueueEntry(Global &global, const client::key::SubscribeKey &key,
                                 const client::qos::EraseQos &qos, int priority,
                                 std::int64_t uniqueId)
    : MsgQueueEntry(global, key.getData(), qos.getData(), embeddedTypeOf(MethodName::ERASE),
                    priority, qos.getData().isPersistent(), uniqueId)
{
    ME = "EraseQueueEntry";
}

const MsgQueueEntry &EraseQueueEntry::send(dispatch::I_ConnectionsHandler &connectionsHandler) const
{
    if (log_.call())
        log_.call(ME, "send");
    statusQosData_.reset();
    log_.error(ME, "send() return is not implemented: " + toXml(""));
    // Both arguments are built anew from the entry's own unit, so changes to the caller's key or
    // QoS after queuing have no effect here.
    connectionsHandler.getConnection().erase(getEraseKey(), getEraseQos());
    return *this;
}

std::string EraseQueueEntry::toXml(const std::string &extraOffset) const
{
    return wrapXml("eraseQueueEntry", msgUnit_->toXml(extraOffset), extraOffset);
}

client::key::SubscribeKey EraseQueueEntry::getEraseKey() const
{
    // The unit returns its key by the base type. The constructor put a QueryKeyData in, so the
    // cast holds; another type would throw std::bad_cast.
    return {global_, dynamic_cast<const key::QueryKeyData &>(msgUnit_->getKey())};
}

client::qos::EraseQos EraseQueueEntry::getEraseQos() const
{
    return {global_, dynamic_cast<const qos::QueryQosData &>(msgUnit_->getQos())};
}

client::qos::PublishReturnQos EraseQueueEntry::getEraseReturnQos() const
{
    return statusQosData_ ? client::qos::PublishReturnQos(global_, *statusQosData_)
                          : client::qos::PublishReturnQos(global_);
}

} // namespace org::quarvel::util::queue
