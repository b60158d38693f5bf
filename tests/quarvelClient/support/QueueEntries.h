/*
 * Builds publish messages and queue entries with chosen priorities and ids, and shows or empties a
 * queue of them. publishEntry() wraps what message() makes, ids() turns entries into a short text
 * to compare, and drain() works on the queue itself.
 */
#pragma once

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "quarvelClient/util/queue/PublishQueueEntry.h"

#include <string>

namespace org::quarvel::test {

/// A message of the given priority and persistence.
inline util::MessageUnit message(util::Global &global, const std::string &oid,
                                 const std::string &content, int priority = 5,
                                 bool persistent = false)
{
    client::qos::PublishQos qos(global);
    qos.setPriority(util::int2Priority(priority));
    qos.setPersistent(persistent);
    return util::MessageUnit(client::key::PublishKey(global, oid), content, qos);
}

inline util::queue::PublishQueueEntry publishEntry(util::Global &global, int priority,
                                                   std::int64_t uniqueId, bool persistent = false,
                                                   const std::string &content = "x")
{
    // The priority goes into both the message's QoS and the entry, so the two agree. The oid
    // follows from the id: 7 gives "oid-7".
    return util::queue::PublishQueueEntry(
        global, message(global, "oid-" + std::to_string(uniqueId), content, priority, persistent),
        priority, uniqueId);
}

/// "priority:uniqueId" of each entry, separated by blanks.
inline std::string ids(const util::queue::EntryVector &entries)
{
    // Entries with priority 5 and ids 1 and 2 give "5:1 5:2"; no entries give an empty text.
    std::string text;
    for (const auto &entry : entries)
        text += (text.empty() ? "" : " ") + std::to_string(entry->getPriority()) + ":" +
                std::to_string(entry->getUniqueId());
    return text;
}

/// Takes every entry out of the queue the way a flush does, sweep by sweep, and sends it.
template <typename Send>
int drain(util::queue::I_Queue &queue, Send send, int maxSweeps = 1000)
{
    int taken = 0;
    // A sweep is removed only after all its entries were sent, so if send throws, that sweep stays
    // queued. maxSweeps ends the loop when the queue does not become empty; entries may then be
    // left.
    for (int sweep = 0; !queue.empty() && sweep < maxSweeps; ++sweep) {
        const util::queue::EntryVector entries = queue.peekWithSamePriority(-1, -1);
        for (const util::queue::EntryType &entry : entries)
            send(*entry);
        taken += queue.randomRemove(entries.begin(), entries.end());
    }
    return taken;
}

} // namespace org::quarvel::test
