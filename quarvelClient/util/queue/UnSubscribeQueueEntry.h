#pragma once

#include "quarvelClient/client/key/UnSubscribeKey.h"
#include "quarvelClient/client/qos/SubscribeReturnQos.h"
#include "quarvelClient/client/qos/UnSubscribeQos.h"
#include "quarvelClient/util/queue/MsgQueueEntry.h"

namespace org::quarvel::util::queue {

/// A queued unSubscribe, for applications; persistent when its QoS says so.
class UnSubscribeQueueEntry : public MsgQueueEntry {
public:
    UnSubscribeQueueEntry(Global &global, const client::key::UnSubscribeKey &key,
                          const client::qos::UnSubscribeQos &qos, int priority,
                          std::int64_t uniqueId);
    UnSubscribeQueueEntry(const UnSubscribeQueueEntry &other) = default;

    MsgQueueEntry *getClone() const override { return new UnSubscribeQueueEntry(*this); }
    /// Unsubscribes through the handler's connection; the answers are not kept.
    const MsgQueueEntry &send(dispatch::I_ConnectionsHandler &connectionsHandler) const override;
    std::string toXml(const std::string &extraOffset = "") const override;

    client::key::UnSubscribeKey getUnSubscribeKey() const;
    client::qos::UnSubscribeQos getUnSubscribeQos() const;
    /// Always an empty answer, since send keeps none.
    client::qos::SubscribeReturnQos getUnSubscribeReturnQos() const;
};

} // namespace org::quarvel::util::queue
