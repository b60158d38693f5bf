#pragma once

#include "quarvelClient/util/ReferenceCounterBase.h"

#include <cstdint>

namespace org::quarvel::util::queue {

/// An entry of the client queue. The greatest entry is sent first.
class MsgQueueEntry : public ReferenceCounterBase {
public:
    MsgQueueEntry(int priority, std::int64_t uniqueId) : priority_(priority), uniqueId_(uniqueId) {}

    bool operator==(const MsgQueueEntry &other) const;
    /// Less is the lower priority and, within one priority, the younger (greater) unique id.
    bool operator<(const MsgQueueEntry &other) const;

protected:
    int priority_;
    std::int64_t uniqueId_;
};

} // namespace org::quarvel::util::queue
