#include "quarvelClient/util/queue/MsgQueueEntry.h"

namespace org::quarvel::util::queue {

bool MsgQueueEntry::operator==(const MsgQueueEntry &other) const
{
    return priority_ == other.priority_ && uniqueId_ == other.uniqueId_;
}

bool MsgQueueEntry::operator<(const MsgQueueEntry &other) const
{
    if (priority_ != other.priority_)
        return priority_ < other.priority_;
    return uniqueId_ > other.uniqueId_;
}

} // namespace org::quarvel::util::queue
