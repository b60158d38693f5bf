/*
 * Carries a connect request through the queue as a shared QoS instead of a message unit, so the
 * encoding, the size and the dump are made here and not by the base class. Sending hands that QoS
 * to the connections handler and stores the answer in the entry. The encoded form is built lazily
 * in a buffer that this class owns and frees besides the base class's one.
 */
#include "quarvelClient/util/queue/ConnectQueueEntry.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"
#include "quarvelClientC/socket/quarvelSocket.h"
#include "quarvelClientC/util/helper.h"

namespace org::quarvel::util::queue {

ConnectQueueEntry::ConnectQueueEntry(Global &global,
                                     const ReferenceHolder<qos::ConnectQosData> &connectQos,
                                     int priority, std::int64_t uniqueId)
    : MsgQueueEntry(global, connectQos, embeddedTypeOf(MethodName::CONNECT), priority, false,
                    uniqueId)
{
    ME = "ConnectQueueEntry";
    if (log_.call())
        log_.call(ME, "ctor ...");
}

// The blob holder is not copied and starts empty, since two entries with one buffer would both
// free it; a copy encodes again when asked.
ConnectQueueEntry::ConnectQueueEntry(const ConnectQueueEntry &other) : MsgQueueEntry(other) {}

ConnectQueueEntry::~ConnectQueueEntry()
{
    freeBlobHolderContent(&connectBlobHolder_);
}

const BlobHolder *ConnectQueueEntry::getEmbeddedObject() const
{
    if (log_.call())
        log_.call(ME, "getEmbeddedObject() ...");
    if (connectQos_.isNull())
        return nullptr;
    const std::string connectType = embeddedTypeOf(MethodName::CONNECT);
    if (embeddedType_ != connectType)
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, ME + ".getEmbeddedObject()",
                               "We only support embeddedType '" + connectType + "', '" +
                                   embeddedType_ + "' is not known");
    if (connectBlobHolder_.data)
        return &connectBlobHolder_;

    std::string key;
    std::string qos = connectQos_->toXml("");
    MsgUnit record{};
    // The record only points into the two strings, so both must live until encodeMsgUnit()
    // returns. The empty key still gives a valid pointer to a terminating zero.
    record.key = key.data();
    record.qos = qos.data();
    connectBlobHolder_ = encodeMsgUnit(&record, false);
    if (log_.dump())
        log_.dump(ME + ".getEmbeddedObject()",
                  "Putting connect entry into queue:" + connectQos_->toLogXml(""));
    return &connectBlobHolder_;
}

std::uint32_t ConnectQueueEntry::getSizeInBytes() const
{
    // The base class's estimate stays 0 for connect entries, so fixed figures stand in for it.
    return connectQos_.isNull() ? 1024 : 624;
}

const MsgQueueEntry &
ConnectQueueEntry::send(dispatch::I_ConnectionsHandler &connectionsHandler) const
{
    if (log_.call())
        log_.call(ME, "send");
    // Dropped first, so that a connectRaw() that throws leaves no answer of an earlier send
    // behind.
    connectReturnQos_ = ReferenceHolder<qos::ConnectQosData>();
    if (log_.dump())
        log_.dump(ME, "send: " + toXml(""));
    connectReturnQos_ = connectionsHandler.connectRaw(connectQos_);
    return *this;
}

std::string ConnectQueueEntry::toXml(const std::string &extraOffset) const
{
    return wrapXml("connectQueueEntry",
                   connectQos_.isNull() ? "" : connectQos_->toLogXml(extraOffset), extraOffset);
}

} // namespace org::quarvel::util::queue
