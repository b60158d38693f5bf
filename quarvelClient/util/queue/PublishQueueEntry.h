#pragma once

#include "quarvelClient/util/queue/MsgQueueEntry.h"

namespace org::quarvel::util::queue {

/// A queued publish.
class PublishQueueEntry : public MsgQueueEntry {
public:
    /// A negative priority takes that of the message's QoS; the QoS also says whether the entry
    /// is persistent.
    PublishQueueEntry(Global &global, const MessageUnit &msgUnit, int priority,
                      std::int64_t uniqueId);
    PublishQueueEntry(const PublishQueueEntry &other) = default;

    MsgQueueEntry *getClone() const override { return new PublishQueueEntry(*this); }
    /// Publishes through the handler's connection and keeps the answer.
    const MsgQueueEntry &send(dispatch::I_ConnectionsHandler &connectionsHandler) const override;
    std::string toXml(const std::string &extraOffset = "") const override;

    /// The answer of the last send; an empty one before.
    client::qos::PublishReturnQos getPublishReturnQos() const;
};

} // namespace org::quarvel::util::queue
