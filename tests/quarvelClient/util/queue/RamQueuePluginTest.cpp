/*
 * Exercises the in-memory queue through its public calls: put, peek by priority, removal of a
 * range of entries, and the entry and byte counts. Most checks follow one pattern: entries go in,
 * a peek hands out references to those of the highest priority, and the same references go back to
 * randomRemove. The counts are compared along the way, because limits are enforced against them
 * and they must return to zero with the last entry. The last test runs the same cycle from several
 * threads at once.
 */
#include "quarvelClient/util/queue/RamQueuePlugin.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/QueueEntries.h"
#include "tests/quarvelClient/support/Threads.h"

#include <atomic>
#include <functional>
#include <set>

namespace org::quarvel::test {
namespace {

using namespace util::queue;
using util::qos::storage::ClientQueueProperty;

class RamQueuePluginTest : public ModelTest {
protected:
    // A limit of -1 means unbounded, while 0 is a real limit that refuses the first put.
    ClientQueueProperty limits(long maxEntries, long maxBytes)
    {
        ClientQueueProperty property(global());
        property.setMaxEntries(maxEntries);
        property.setMaxBytes(maxBytes);
        return property;
    }
};

// Puts both counts and the empty flag into one string, so that a single comparison catches them
// drifting apart.
std::string counters(const I_Queue &queue)
{
    return std::to_string(queue.getNumOfEntries()) + " entries, " +
           std::to_string(queue.getNumOfBytes()) + " bytes" + (queue.empty() ? ", empty" : "");
}

TEST_F(RamQueuePluginTest, OrdersBoundsRemovesAndCounts)
{
    // The numbers are priority and unique id, which ids() prints as "5:10". The priorities are
    // interleaved so that the order of the puts differs from the order of the peeks.
    const PublishQueueEntry e5a = publishEntry(global(), 5, 10),
                            e9a = publishEntry(global(), 9, 20),
                            e5b = publishEntry(global(), 5, 30),
                            e9b = publishEntry(global(), 9, 40);
    // Measured once per priority; the expected byte counts rely on two entries of the same
    // priority having the same size.
    const std::int64_t size5 = e5a.getSizeInBytes(), size9 = e9a.getSizeInBytes();
    const std::int64_t all = 2 * size5 + 2 * size9;
    // Room for one more entry's bytes once the four are in, so the entry limit is what stops it.
    const PublishQueueEntry fifth = publishEntry(global(), 1, 50, false, "");
    // With all four entries in, the fifth would fit the bytes exactly, but it would exceed the
    // limit of 4 entries.
    const std::int64_t limit = all + fifth.getSizeInBytes();
    RamQueuePlugin queue(global(), limits(4, limit));
    EXPECT_EQ(queue.getMaxNumOfEntries(), 4);
    EXPECT_EQ(queue.getMaxNumOfBytes(), limit);
    EXPECT_EQ(queue.getType(), "RAM");
    EXPECT_EQ(queue.getVersion(), "1.0");
    // Filled by the step "peek all" and used by the later removal steps, so those steps cannot be
    // moved before it.
    EntryVector top;

    const auto bytes = [](std::int64_t n) { return std::to_string(n) + " bytes"; };
    // The steps share one queue, and each starts from the state the previous one left. A peek
    // returns only the highest priority present, so the entries of priority 5 show up once both of
    // priority 9 are removed. In "peek by bytes" the limit is one byte short of two entries, which
    // leaves 9:20 alone; a limit of 0 bytes still returns the first entry, whereas a limit of 0
    // entries returns none.
    const struct {
        const char *step;
        std::function<std::string()> run;
        // What run returns: the ids peeked, the number removed, an error code, or nothing for a
        // plain put or clear.
        std::string result;
        // The state after the step. For a refused put it equals the state before, since a failure
        // must leave the counts untouched.
        std::string counters;
    } steps[] = {
        {"peek empty", [&] { return ids(queue.peekWithSamePriority(-1, -1)); }, "",
         "0 entries, 0 bytes, empty"},
        {"put", [&] { return queue.put(e5a), queue.put(e9a), queue.put(e5b), ""; }, "",
         "3 entries, " + bytes(2 * size5 + size9)},
        {"put beyond the bytes",
         [&] {
             // The content alone is as long as the whole byte limit, so this entry cannot fit
             // beside the three held. Only 3 of 4 entries are in, so the error must be the one for
             // bytes.
             const std::string tooBig(static_cast<std::size_t>(limit), 'x');
             return failureOf([&] { queue.put(publishEntry(global(), 9, 40, false, tooBig)); })
                 .getErrorCodeStr();
         },
         "resource.overflow.queue.bytes", "3 entries, " + bytes(2 * size5 + size9)},
        {"put what fills the bytes", [&] { return queue.put(e9b), ""; }, "",
         "4 entries, " + bytes(all)},
        {"put beyond the entries",
         [&] { return failureOf([&] { queue.put(fifth); }).getErrorCodeStr(); },
         "resource.overflow.queue.entries", "4 entries, " + bytes(all)},
        {"peek all", [&] { return ids(top = queue.peekWithSamePriority(-1, -1)); }, "9:20 9:40",
         "4 entries, " + bytes(all)},
        {"peek one", [&] { return ids(queue.peekWithSamePriority(1, -1)); }, "9:20",
         "4 entries, " + bytes(all)},
        {"peek none", [&] { return ids(queue.peekWithSamePriority(0, -1)); }, "",
         "4 entries, " + bytes(all)},
        {"peek by bytes", [&] { return ids(queue.peekWithSamePriority(-1, int(2 * size9 - 1))); },
         "9:20", "4 entries, " + bytes(all)},
        {"the first comes whatever its size",
         [&] { return ids(queue.peekWithSamePriority(-1, 0)); }, "9:20",
         "4 entries, " + bytes(all)},
        {"remove nothing", [&] { return std::to_string(queue.randomRemove(top.end(), top.end())); },
         "0", "4 entries, " + bytes(all)},
        {"remove the top",
         [&] { return std::to_string(queue.randomRemove(top.begin(), top.end())); }, "2",
         "2 entries, " + bytes(2 * size5)},
        {"remove it again",
         [&] { return std::to_string(queue.randomRemove(top.begin(), top.end())); }, "0",
         "2 entries, " + bytes(2 * size5)},
        {"the next priority", [&] { return ids(queue.peekWithSamePriority(-1, -1)); }, "5:10 5:30",
         "2 entries, " + bytes(2 * size5)},
        {"clear", [&] { return queue.clear(), ""; }, "", "0 entries, 0 bytes, empty"},
        {"remove from empty",
         [&] { return std::to_string(queue.randomRemove(top.begin(), top.end())); }, "0",
         "0 entries, 0 bytes, empty"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.run(), s.result);
        EXPECT_EQ(counters(queue), s.counters);
    }
}

TEST_F(RamQueuePluginTest, TheEntryLimitIsTestedAfterTheBytes)
{
    // The bytes are unbounded here, so only the number of entries can refuse the third put.
    RamQueuePlugin queue(global(), limits(2, -1));
    queue.put(publishEntry(global(), 5, 1));
    queue.put(publishEntry(global(), 5, 2));
    EXPECT_EQ(failureOf([&] { queue.put(publishEntry(global(), 5, 3)); }).getErrorCodeStr(),
              "resource.overflow.queue.entries");
    EXPECT_EQ(queue.getNumOfEntries(), 2);

    RamQueuePlugin unlimited(global(), limits(-1, -1));
    // Unique ids 0 to 1199 keep the entries distinct; a repeated id would not raise the count.
    for (int i = 0; i < 1200; ++i)
        unlimited.put(publishEntry(global(), 5, i));
    EXPECT_EQ(unlimited.getNumOfEntries(), 1200);
    EXPECT_EQ(unlimited.peekWithSamePriority(-1, -1).size(), 1200U);
    EXPECT_EQ(failureOf([&] {
                  RamQueuePlugin(global(), limits(0, -1)).put(publishEntry(global(), 5, 1));
              }).getErrorCodeStr(),
              "resource.overflow.queue.entries");
}

TEST_F(RamQueuePluginTest, KeepsItsOwnCloneOfEachEntry)
{
    RamQueuePlugin queue(global(), ClientQueueProperty(global()));
    {
        // Lives only inside this block, so the content read further down must come from the
        // queue's own copy.
        const PublishQueueEntry entry = publishEntry(global(), 5, 1, false, "kept");
        queue.put(entry);
        // An entry with the same priority and unique id is already held, so this put neither fails
        // nor adds to the entries or bytes.
        queue.put(entry);
    }
    EXPECT_EQ(queue.getNumOfEntries(), 1);
    const EntryVector entries = queue.peekWithSamePriority(-1, -1);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]->getMsgUnit().getContentStr(), "kept");
    EXPECT_EQ(queue.getNumOfBytes(), entries[0]->getSizeInBytes());

    // A rebuilt entry of the same priority and unique id removes the held one.
    const EntryVector rebuilt{EntryType(publishEntry(global(), 5, 1, false, "other").getClone())};
    // The match is by priority and unique id, not by address or content, which is "other" here and
    // "kept" in the queue.
    EXPECT_EQ(queue.randomRemove(rebuilt.begin(), rebuilt.end()), 1);
    EXPECT_EQ(counters(queue), "0 entries, 0 bytes, empty");
    // The reference from the peek keeps its entry alive after the queue has let go of it.
    EXPECT_EQ(entries[0]->getMsgUnit().getContentStr(), "kept");
}

TEST_F(RamQueuePluginTest, ASenderStampedWhileQueuedDoesNotSkewTheBytes)
{
    RamQueuePlugin queue(global(), ClientQueueProperty(global()));
    queue.put(publishEntry(global(), 5, 1));
    const EntryVector entries = queue.peekWithSamePriority(-1, -1);
    // Stamps the entry after put has counted its bytes. Were the removal to subtract a size
    // measured anew, a changed size would leave a remainder instead of 0.
    entries[0]->setSender(new util::SessionName(global(), "client/a-much-longer-name/1"));
    EXPECT_EQ(queue.randomRemove(entries.begin(), entries.end()), 1);
    EXPECT_EQ(queue.getNumOfBytes(), 0);
}

TEST_F(RamQueuePluginTest, FourPuttersAndOneTakerShareTheQueue)
{
    RamQueuePlugin queue(global(), limits(-1, -1));
    constexpr int putters = 4, perPutter = 200;
    std::atomic<int> taken{0};
    // Touched by the taker thread alone and read after the parallel part, so it needs no lock.
    std::set<std::int64_t> seen;
    inParallel(putters + 1, [&](int i) {
        if (i < putters) {
            // Ids stay distinct across the threads because n stays below 1000: putter 0 uses 0 to
            // 199, putter 3 uses 3000 to 3199. The priorities cycle through 0 to 9.
            for (int n = 0; n < perPutter; ++n)
                queue.put(publishEntry(global(), n % 10, i * 1000 + n));
            return;
        }
        // The cap on the rounds ends the loop even if entries get lost, so the test fails instead
        // of hanging.
        for (long round = 0; taken < putters * perPutter && round < 10000000; ++round) {
            const EntryVector entries = queue.peekWithSamePriority(7, -1);
            for (const auto &entry : entries)
                seen.insert(entry->getUniqueId());
            // Adds what the queue says it removed. Together with the 800 distinct ids in seen, a
            // total of 800 shows that no entry was lost or handed out twice.
            taken += queue.randomRemove(entries.begin(), entries.end());
            if (entries.empty())
                std::this_thread::yield();
        }
    });
    EXPECT_EQ(taken, putters * perPutter);
    EXPECT_EQ(seen.size(), std::size_t(putters * perPutter));
    EXPECT_EQ(counters(queue), "0 entries, 0 bytes, empty");
}

} // namespace
} // namespace org::quarvel::test
