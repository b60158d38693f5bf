#pragma once

#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/plugin/I_Plugin.h"
#include "quarvelClient/util/queue/MsgQueueEntry.h"

#include <cstdint>
#include <vector>

namespace org::quarvel::util::queue {

using EntryType = ReferenceHolder<MsgQueueEntry>;
using EntryVector = std::vector<EntryType>;

/// The client queue: keeps requests while the server cannot be reached and hands them back the
/// highest priority first, and within one priority the oldest first. A plug-in is deleted through
/// this interface. Its operations may be called from several threads.
class QUARVEL_CXX_API I_Queue : public virtual plugin::I_Plugin {
public:
    /// Keeps a copy or an encoding of the entry: the caller may drop its own. A limit fails with
    /// "resource.overflow.queue.bytes" or "resource.overflow.queue.entries" (bytes tested first).
    virtual void put(const MsgQueueEntry &entry) = 0;
    /// The leading entries of the highest priority present, left in the queue: at most
    /// maxNumOfEntries of them and no more bytes by their size estimates than maxNumOfBytes; a
    /// negative bound is no bound. The first entry comes whatever its size, so a queue that is not
    /// empty never answers a positive entry bound with nothing.
    virtual const EntryVector peekWithSamePriority(int maxNumOfEntries,
                                                   int maxNumOfBytes) const = 0;
    /// Removes the entries of the range that the queue holds, matched by priority and unique id,
    /// and returns how many.
    virtual int randomRemove(const EntryVector::const_iterator &start,
                             const EntryVector::const_iterator &end) = 0;
    virtual int getNumOfEntries() const = 0;
    /// Negative: no limit.
    virtual int getMaxNumOfEntries() const = 0;
    virtual std::int64_t getNumOfBytes() const = 0;
    /// Negative: no limit.
    virtual std::int64_t getMaxNumOfBytes() const = 0;
    virtual void clear() = 0;
    /// True when peekWithSamePriority has nothing to give.
    virtual bool empty() const = 0;
    /// Removes what the plug-in keeps beyond its own life.
    virtual void destroy() = 0;
};

} // namespace org::quarvel::util::queue
