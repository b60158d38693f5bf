/*
 * Holds the payload, identity and encoding that the request kinds share, while a kind supplies its
 * own send and dump. An entry carries either a message unit or a connect QoS, depending on the
 * constructor used. The unit is cloned on the way in and again for a copy, whereas a connect QoS
 * is shared. The encoded form is made at the first request from the unit as it then is, and is
 * freed with the entry, so a sender has to be set before that to be part of it.
 */
#include "quarvelClient/util/queue/MsgQueueEntry.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/QueryKeyData.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/qos/QueryQosData.h"
#include "quarvelClientC/socket/quarvelSocket.h"
#include "quarvelClientC/util/helper.h"

#include <algorithm>
#include <limits>

namespace org::quarvel::util::queue {

namespace {

/// A unit with clones of key and QoS, so that nothing done to it reaches the original's objects.
std::unique_ptr<MessageUnit> deepCopy(const MessageUnit &unit)
{
    return std::make_unique<MessageUnit>(unit.getKey(), unit.getContentLen(), unit.getContent(),
                                         unit.getQos());
}

std::uint32_t sizeOf(const MessageUnit &unit)
{
    // Clamps instead of letting the cast wrap: with a 64-bit size_t, a unit of 5 GiB counts as
    // 4294967295 bytes, not as 1073741824.
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(unit.getSizeInBytes(), std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

MsgQueueEntry::MsgQueueEntry(Global &global, const MessageUnit &msgUnit,
                             const std::string &embeddedType, int priority, bool persistent,
                             std::int64_t uniqueId)
    : global_(global), log_(global.getLog("org.quarvel.util.queue")), priority_(priority),
      persistent_(persistent), uniqueId_(uniqueId), embeddedType_(embeddedType),
      logId_(embeddedType + ":" + lexical_cast<std::string>(uniqueId)), msgUnit_(deepCopy(msgUnit)),
      sizeInBytes_(sizeOf(msgUnit))
{
}

// There is no unit to measure here, so sizeInBytes_ keeps its default of 0. The log id joins type
// and id: "MSG_RAW|connect" with id 42 gives "MSG_RAW|connect:42".
MsgQueueEntry::MsgQueueEntry(Global &global, const ReferenceHolder<qos::ConnectQosData> &connectQos,
                             const std::string &embeddedType, int priority, bool persistent,
                             std::int64_t uniqueId)
    : global_(global), log_(global.getLog("org.quarvel.util.queue")), priority_(priority),
      persistent_(persistent), uniqueId_(uniqueId), embeddedType_(embeddedType),
      logId_(embeddedType + ":" + lexical_cast<std::string>(uniqueId)), connectQos_(connectQos)
{
}

// The temporary unit with empty content dies once the delegated constructor is done, which does no
// harm because only its deep copy is kept.
MsgQueueEntry::MsgQueueEntry(Global &global, const key::QueryKeyData &key,
                             const qos::QueryQosData &qos, const std::string &embeddedType,
                             int priority, bool persistent, std::int64_t uniqueId)
    : MsgQueueEntry(global, MessageUnit(key, std::string(), qos), embeddedType, priority,
                    persistent, uniqueId)
{
}

// The send results and the blob are left out of the list and so start empty; a copied blob holder
// would be freed by both destructors.
MsgQueueEntry::MsgQueueEntry(const MsgQueueEntry &other)
    : ReferenceCounterBase(other), ME(other.ME), global_(other.global_), log_(other.log_),
      priority_(other.priority_), persistent_(other.persistent_), uniqueId_(other.uniqueId_),
      embeddedType_(other.embeddedType_), logId_(other.logId_),
      msgUnit_(other.msgUnit_ ? deepCopy(*other.msgUnit_) : nullptr),
      sizeInBytes_(other.sizeInBytes_), connectQos_(other.connectQos_)
{
}

MsgQueueEntry::~MsgQueueEntry()
{
    freeBlobHolderContent(&blobHolder_);
}

std::string MsgQueueEntry::embeddedTypeOf(const std::string &methodName)
{
    return Constants::ENTRY_TYPE_MSG_RAW + "|" + methodName;
}

std::string MsgQueueEntry::wrapXml(const std::string &tag, const std::string &payload,
                                   const std::string &extraOffset) const
{
    std::string out = extraOffset + "<" + tag + ">\n";
    // No line break is added after the payload, so it has to end with its own. Only its first line
    // gets the three extra spaces, and an empty payload leaves just the two tags.
    if (!payload.empty())
        out += "   " + extraOffset + payload;
    return out + extraOffset + "</" + tag + ">\n";
}

const BlobHolder *MsgQueueEntry::getEmbeddedObject() const
{
    if (log_.call())
        log_.call(ME, "getEmbeddedObject(" + embeddedType_ + ") ...");
    if (!msgUnit_) {
        log_.error(ME, "getEmbeddedObject() with msgUnit == NULL");
        return nullptr;
    }
    if (blobHolder_.data)
        return &blobHolder_;

    log_.info(ME + ".getEmbeddedObject(" + embeddedType_ + ")",
              "Encoding the message unit, msgUnit=" + msgUnit_->toXml(""));
    // The texts live until the unit is encoded.
    std::string key = msgUnit_->getKey().toXml();
    std::string qos = msgUnit_->getQos().toXml("");
    MsgUnit record{};
    record.key = key.data();
    record.contentLength = msgUnit_->getContentLen();
    // The cast drops const for the C record, which points straight into the entry's unit; the
    // content is not copied at this step.
    record.content = const_cast<char *>(reinterpret_cast<const char *>(msgUnit_->getContent()));
    record.qos = qos.data();
    if (log_.dump()) {
        char *text = messageUnitToXmlLimited(&record, 100);
        log_.dump(ME + ".getEmbeddedObject()", std::string("C msgUnit:") + (text ? text : ""));
        quarvelFree(text);
    }
    blobHolder_ = encodeMsgUnit(&record, false);
    if (log_.dump()) {
        char *text = blobDump(&blobHolder_);
        log_.dump(ME + ".getEmbeddedObject()",
                  std::string("Putting entry into queue:") + (text ? text : ""));
        freeBlobDump(text);
    }
    return &blobHolder_;
}

std::string MsgQueueEntry::getEmbeddedType() const
{
    return embeddedType_;
}

std::uint32_t MsgQueueEntry::getSizeInBytes() const
{
    return sizeInBytes_;
}

const MsgQueueEntry &MsgQueueEntry::send(dispatch::I_ConnectionsHandler &) const
{
    if (log_.call())
        log_.call(ME, "send");
    log_.error(ME, "send not implemented");
    return *this;
}

std::string MsgQueueEntry::toXml(const std::string &) const
{
    return "<notImplemented/>\n";
}

const MessageUnit &MsgQueueEntry::getMsgUnit() const
{
    if (!msgUnit_)
        throw QuarvelException(INTERNAL_NULLPOINTER, ME + "::getMsgUnit",
                               "the entry " + logId_ + " holds no message unit");
    return *msgUnit_;
}

void MsgQueueEntry::setSender(const SessionNameRef &sender)
{
    if (msgUnit_)
        msgUnit_->getQos().setSender(sender);
}

bool MsgQueueEntry::operator==(const MsgQueueEntry &other) const
{
    // Type and content are not compared, so two different requests with the same priority and id
    // count as equal.
    return priority_ == other.priority_ && uniqueId_ == other.uniqueId_;
}

bool MsgQueueEntry::operator<(const MsgQueueEntry &other) const
{
    if (priority_ != other.priority_)
        return priority_ < other.priority_;
    // The ids compare the other way round: at priority 5, id 11 is less than id 10, so a search
    // for the greatest entry finds the older 10.
    return uniqueId_ > other.uniqueId_;
}

} // namespace org::quarvel::util::queue
