#pragma once

#include "quarvelClient/util/queue/MsgQueueEntry.h"

namespace org::quarvel::util::queue {

/// A queued connect. Its QoS holds the password and the secret session id, so it is never
/// persistent: no secret is written to disk, and its toXml() leaves them out.
class ConnectQueueEntry : public MsgQueueEntry {
public:
    /// The QoS is shared, not copied.
    ConnectQueueEntry(Global &global, const ReferenceHolder<qos::ConnectQosData> &connectQos,
                      int priority, std::int64_t uniqueId);
    ConnectQueueEntry(const ConnectQueueEntry &other);
    ~ConnectQueueEntry() override;

    MsgQueueEntry *getClone() const override { return new ConnectQueueEntry(*this); }
    /// The connect QoS XML as the QoS of a unit with an empty key; NULL without a QoS. Throws
    /// "internal.illegalArgument" for an embedded type other than "MSG_RAW|connect".
    const BlobHolder *getEmbeddedObject() const override;
    /// 624 with a connect QoS, 1024 without.
    std::uint32_t getSizeInBytes() const override;
    /// Connects through the handler's connectRaw() and keeps the answer.
    const MsgQueueEntry &send(dispatch::I_ConnectionsHandler &connectionsHandler) const override;
    std::string toXml(const std::string &extraOffset = "") const override;

    ReferenceHolder<qos::ConnectQosData> getConnectQos() const { return connectQos_; }
    /// The answer of the last send; null before.
    ReferenceHolder<qos::ConnectQosData> getConnectReturnQos() const { return connectReturnQos_; }

private:
    mutable BlobHolder connectBlobHolder_{};
};

} // namespace org::quarvel::util::queue
