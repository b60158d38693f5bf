#pragma once

#include "quarvelClient/client/qos/PublishReturnQos.h"
#include "quarvelClient/util/MessageUnit.h"
#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/StatusQosData.h"
#include "quarvelClientC/util/basicDefs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace org::quarvel::util::dispatch {
class I_ConnectionsHandler;
}
namespace org::quarvel::util::key {
class QueryKeyData;
}
namespace org::quarvel::util::qos {
class QueryQosData;
}

namespace org::quarvel::util::queue {

/// A request kept in the client queue: its data, priority, unique id and persistent flag. The
/// greatest entry is sent first: the highest priority, and within one priority the oldest (the
/// smallest unique id). Queues hold entries through ReferenceHolder; an entry and its holders are
/// used by one thread at a time.
///
/// An entry owns a deep copy of the message it was made from, so neither setSender() nor anything
/// else done to the entry reaches the caller's objects.
class QUARVEL_CXX_API MsgQueueEntry : public ReferenceCounterBase {
public:
    ~MsgQueueEntry() override;
    MsgQueueEntry &operator=(const MsgQueueEntry &) = delete;

    /// A new entry of the same kind and identity, without send result or blob; the caller owns it.
    virtual MsgQueueEntry *getClone() const = 0;
    /// The message unit in the encoding of encodeMsgUnit(), made on the first call and kept as
    /// it is from then on; it belongs to the entry. NULL when there is nothing to encode.
    virtual const BlobHolder *getEmbeddedObject() const;
    /// "MSG_RAW|" and the request name.
    virtual std::string getEmbeddedType() const;
    /// The size estimate of the message unit, fixed when the entry is made.
    virtual std::uint32_t getSizeInBytes() const;
    /// Sends the request through the handler's connection; its exceptions pass unchanged.
    virtual const MsgQueueEntry &send(dispatch::I_ConnectionsHandler &connectionsHandler) const;
    /// A dump for logs; it shows no password and no secret session id.
    virtual std::string toXml(const std::string &extraOffset = "") const;

    Global &getGlobal() const { return global_; }
    int getPriority() const { return priority_; }
    bool isPersistent() const { return persistent_; }
    std::int64_t getUniqueId() const { return uniqueId_; }
    /// The embedded type, ":" and the unique id.
    std::string getLogId() const { return logId_; }
    /// Throws "internal.nullpointer" for an entry without a message unit.
    const MessageUnit &getMsgUnit() const;
    /// Stamps the sender into the entry's own message QoS; a connect entry has none.
    void setSender(const SessionNameRef &sender);

    /// The same priority and unique id.
    bool operator==(const MsgQueueEntry &other) const;
    /// Less is the lower priority and, within one priority, the younger (greater) unique id.
    bool operator<(const MsgQueueEntry &other) const;

protected:
    MsgQueueEntry(Global &global, const MessageUnit &msgUnit, const std::string &embeddedType,
                  int priority, bool persistent, std::int64_t uniqueId);
    MsgQueueEntry(Global &global, const ReferenceHolder<qos::ConnectQosData> &connectQos,
                  const std::string &embeddedType, int priority, bool persistent,
                  std::int64_t uniqueId);
    MsgQueueEntry(Global &global, const key::QueryKeyData &key, const qos::QueryQosData &qos,
                  const std::string &embeddedType, int priority, bool persistent,
                  std::int64_t uniqueId);
    /// Copies the identity and the payload, the message unit deeply; no send result, no blob.
    MsgQueueEntry(const MsgQueueEntry &other);

    static std::string embeddedTypeOf(const std::string &methodName);
    /// The opening tag, the payload's XML and the closing tag.
    std::string wrapXml(const std::string &tag, const std::string &payload,
                        const std::string &extraOffset) const;

    std::string ME = "MsgQueueEntry";
    Global &global_;
    I_Log &log_;
    int priority_;
    bool persistent_;
    std::int64_t uniqueId_;
    std::string embeddedType_;
    std::string logId_;
    std::unique_ptr<MessageUnit> msgUnit_; // null in connect entries
    std::uint32_t sizeInBytes_ = 0;
    ReferenceHolder<qos::ConnectQosData> connectQos_; // null in the other kinds
    // The results of the last send, and the lazily made blob.
    mutable ReferenceHolder<qos::ConnectQosData> connectReturnQos_;
    mutable std::unique_ptr<client::qos::PublishReturnQos> publishReturnQos_;
    mutable std::unique_ptr<qos::StatusQosData> statusQosData_;
    mutable BlobHolder blobHolder_{};
};

} // namespace org::quarvel::util::queue
