#pragma once

#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/client/qos/SubscribeQos.h"
#include "quarvelClient/client/qos/SubscribeReturnQos.h"
#include "quarvelClient/util/queue/MsgQueueEntry.h"

namespace org::quarvel::util::queue {

/// A queued subscribe. It is never persistent, since the server forgets a subscription whose
/// session it does not resume.
class SubscribeQueueEntry : public MsgQueueEntry {
public:
    SubscribeQueueEntry(Global &global, const client::key::SubscribeKey &key,
                        const client::qos::SubscribeQos &qos, int priority, std::int64_t uniqueId);
    SubscribeQueueEntry(const SubscribeQueueEntry &other) = default;

    MsgQueueEntry *getClone() const override { return new SubscribeQueueEntry(*this); }
    /// Subscribes through the handler's connection and keeps the answer.
    const MsgQueueEntry &send(dispatch::I_ConnectionsHandler &connectionsHandler) const override;
    std::string toXml(const std::string &extraOffset = "") const override;

    client::key::SubscribeKey getSubscribeKey() const;
    client::qos::SubscribeQos getSubscribeQos() const;
    /// The answer of the last send; an empty one before.
    client::qos::SubscribeReturnQos getSubscribeReturnQos() const;
};

} // namespace org::quarvel::util::queue
