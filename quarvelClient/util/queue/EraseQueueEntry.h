#pragma once

#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/client/qos/EraseQos.h"
#include "quarvelClient/util/queue/MsgQueueEntry.h"

namespace org::quarvel::util::queue {

/// A queued erase, for applications; persistent when its QoS says so.
class EraseQueueEntry : public MsgQueueEntry {
public:
    EraseQueueEntry(Global &global, const client::key::SubscribeKey &key,
                    const client::qos::EraseQos &qos, int priority, std::int64_t uniqueId);
    EraseQueueEntry(const EraseQueueEntry &other) = default;

    MsgQueueEntry *getClone() const override { return new EraseQueueEntry(*this); }
    /// Erases through the handler's connection; the answers are not kept, which it logs.
    const MsgQueueEntry &send(dispatch::I_ConnectionsHandler &connectionsHandler) const override;
    std::string toXml(const std::string &extraOffset = "") const override;

    client::key::SubscribeKey getEraseKey() const;
    client::qos::EraseQos getEraseQos() const;
    /// Always an empty answer, since send keeps none.
    client::qos::PublishReturnQos getEraseReturnQos() const;
};

} // namespace org::quarvel::util::queue
