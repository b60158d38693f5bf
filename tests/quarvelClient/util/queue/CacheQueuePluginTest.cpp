/*
 * Runs the cache queue against a real SQLite file: bookkeeping in RAM and store, reload, store
 * failures, a killed process, concurrent use and replay to a test server. The first fixture opens
 * queues on the configured store, while a second SQLite connection reads the same table or tampers
 * with it behind the cache's back. The file outlives a queue object, so closing one queue and
 * opening the next stands for a client restart. Results are compared as short "priority:id" texts.
 * takeProblems() empties the log it returns, so each call covers what was logged since the one
 * before.
 */
#include "quarvelClient/util/queue/CacheQueuePlugin.h"
#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/util/queue/SubscribeQueueEntry.h"
#include "quarvelClient/util/queue/UnSubscribeQueueEntry.h"
#include "tests/quarvelClient/support/DriverTest.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/QueueEntries.h"
#include "tests/quarvelClient/support/StandInHandler.h"
#include "tests/quarvelClient/support/Threads.h"

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <set>

namespace org::quarvel::test {
namespace {

using namespace util::queue;
using util::qos::storage::ClientQueueProperty;

// A relative name, resolved against the working directory. It has to match the file the cache uses
// under the default settings, because Store opens it directly and one test asserts that it was not
// created.
constexpr const char *DATABASE = "quarvelClientCpp.db";

/// A second connection to the store, for what the cache cannot be asked.
class Store {
public:
    // Opens without SQLITE_OPEN_CREATE, so a file the cache has not made yet is reported as a
    // failure instead of appearing as an empty database.
    Store()
    {
        if (sqlite3_open_v2(DATABASE, &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << DATABASE;
        // The cache under test often has its own connection to the file at the same time. A locked
        // database is therefore retried for up to ten seconds before a statement reports that it
        // is busy.
        sqlite3_busy_timeout(db_, 10000);
    }
    // sqlite3_close also accepts null and the handle that a failed open leaves behind, so no check
    // is needed.
    ~Store() { sqlite3_close(db_); }
    // The object owns the connection; a copy would close the same handle a second time.
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    /// "priority:uniqueId" of every stored entry, in the order of sending.
    std::string ids()
    {
        std::string text;
        sqlite3_stmt *rows = nullptr;
        // There is no filter on the queue name, so the rows of every queue in the file count. Rows
        // with priority 5, id 10 and priority 7, id 30 come out as "7:30 5:10".
        sqlite3_prepare_v2(db_, "SELECT prio, dataId FROM QV_ENTRIES ORDER BY prio DESC, dataId",
                           -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW)
            text += (text.empty() ? "" : " ") + std::to_string(sqlite3_column_int(rows, 0)) + ":" +
                    std::to_string(sqlite3_column_int64(rows, 1));
        sqlite3_finalize(rows);
        return text;
    }

    // Runs one or several statements. A failure is recorded with SQLite's own text, and the test
    // goes on.
    void execute(const std::string &sql)
    {
        char *message = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        // SQLite allocates the message, so SQLite has to free it; after a success it is null,
        // which sqlite3_free ignores.
        sqlite3_free(message);
    }

private:
    sqlite3 *db_ = nullptr;
};

/// The bytes as an SQL blob literal.
std::string hexLiteral(const std::string &bytes)
{
    std::string text = "x'";
    // The bytes are read as unsigned because a negative char would give a negative index into the
    // digits. The byte 0x1f is split into 1 and 15 and becomes "1f".
    for (const unsigned char c : bytes)
        text += "0123456789abcdef"[c >> 4], text += "0123456789abcdef"[c & 15];
    return text + "'";
}

// The suffix comes from empty() and not from the entry count, so a disagreement between the two
// shows up in the compared text.
std::string counters(const I_Queue &queue)
{
    return std::to_string(queue.getNumOfEntries()) + " entries, " +
           std::to_string(queue.getNumOfBytes()) + " bytes" + (queue.empty() ? ", empty" : "");
}

class CacheQueuePluginTest : public ModelTest {
protected:
    // Each call builds a new queue, which finds what an earlier one left in the same store. The
    // caller owns it, so the scope of the returned pointer decides when the destructor runs.
    std::unique_ptr<CacheQueuePlugin> open(long maxEntries = 1000)
    {
        ClientQueueProperty property(global());
        property.setMaxEntries(maxEntries);
        return std::make_unique<CacheQueuePlugin>(global(), property);
    }

    /// The unique ids of everything a flush would send, in order.
    std::string drained(I_Queue &queue)
    {
        // Draining also removes what it hands out: the tests find the queue empty afterwards. To
        // look at entries without losing them they use peekWithSamePriority() instead.
        std::string sent;
        drain(queue, [&](const MsgQueueEntry &entry) {
            sent += (sent.empty() ? "" : " ") + std::to_string(entry.getPriority()) + ":" +
                    std::to_string(entry.getUniqueId());
        });
        return sent;
    }
};

TEST_F(CacheQueuePluginTest, KeepsEveryEntryInRamAndThePersistentOnesInTheStore)
{
    // The limit counts persistent and transient entries together. Ids 10 and 30 are persistent, 20
    // and 40 are not, and the four of them fill the queue exactly.
    const auto queue = open(4);
    EXPECT_EQ(queue->getType(), "CACHE");
    EXPECT_EQ(queue->getMaxNumOfEntries(), 4);
    EXPECT_EQ(counters(*queue), "0 entries, 0 bytes, empty");
    queue->put(publishEntry(global(), 5, 10, true));
    queue->put(publishEntry(global(), 5, 20, false));
    queue->put(publishEntry(global(), 7, 30, true));
    queue->put(SubscribeQueueEntry(global(), client::key::SubscribeKey(global(), "a"),
                                   client::qos::SubscribeQos(global()), 5, 40));
    Store store;
    EXPECT_EQ(store.ids(), "7:30 5:10");
    EXPECT_EQ(queue->getNumOfEntries(), 4);
    // The refused entry is persistent on purpose: the check that follows shows that a put refused
    // for lack of room leaves no row in the store either.
    EXPECT_EQ(failureOf([&] { queue->put(publishEntry(global(), 9, 50, true)); }).getErrorCodeStr(),
              "resource.overflow.queue.entries");
    EXPECT_EQ(store.ids(), "7:30 5:10");

    EXPECT_EQ(ids(queue->peekWithSamePriority(-1, -1)), "7:30");
    // A byte limit of 0 still yields the first entry. Otherwise an entry larger than the limit of
    // its taker could never leave the queue.
    EXPECT_EQ(ids(queue->peekWithSamePriority(1, 0)), "7:30");
    const EntryVector top = queue->peekWithSamePriority(-1, -1);
    EXPECT_EQ(queue->randomRemove(top.begin(), top.end()), 1);
    EXPECT_EQ(store.ids(), "5:10");
    // With id 30 gone, priority 5 is the top and holds 10, 20 and 40. The limit of two entries
    // cuts the list before 40.
    EXPECT_EQ(ids(queue->peekWithSamePriority(2, -1)), "5:10 5:20");

    const EntryVector rest = queue->peekWithSamePriority(-1, -1);
    // The count covers RAM as well as the store: of the three entries removed, just id 10 had a
    // row.
    EXPECT_EQ(queue->randomRemove(rest.begin(), rest.end()), 3);
    EXPECT_EQ(store.ids(), "");
    EXPECT_EQ(counters(*queue), "0 entries, 0 bytes, empty");

    queue->put(publishEntry(global(), 5, 60, true));
    // The byte counter must grow by exactly the entry's own size, or it would not return to 0 when
    // the entry goes.
    EXPECT_EQ(queue->getNumOfBytes(), publishEntry(global(), 5, 60, true).getSizeInBytes());
    queue->clear();
    EXPECT_EQ(counters(*queue), "0 entries, 0 bytes, empty");
    EXPECT_EQ(store.ids(), "");
    EXPECT_EQ(takeProblems(), "");
}

TEST_F(CacheQueuePluginTest, ReloadsThePersistentEntriesPriorityByPriority)
{
    {
        const auto earlier = open();
        for (const auto &[priority, id] : {std::pair{5, 1}, {9, 2}, {5, 3}, {9, 4}, {7, 5}})
            earlier->put(publishEntry(global(), priority, id, true));
        // A transient entry at the top priority is lost with its queue, so it must not turn up in
        // the count of 2 or in the drained list below.
        earlier->put(publishEntry(global(), 9, 6, false));
    }
    // The earlier queue is destructed by now, and its five persistent rows are still in the file.
    // Opening loads priority 9; priorities 7 and 5 follow as the flush uses up what is in RAM.
    const auto queue = open();
    EXPECT_EQ(queue->getNumOfEntries(), 2) << "only the top priority is in RAM";
    EXPECT_EQ(drained(*queue), "9:2 9:4 7:5 5:1 5:3");
    EXPECT_EQ(counters(*queue), "0 entries, 0 bytes, empty");
    EXPECT_EQ(Store().ids(), "");
}

TEST_F(CacheQueuePluginTest, WithoutAStoreItWorksOnRam)
{
    // Each case makes the store unusable in a different way, and reason is the fragment of the
    // warning that identifies it. A table name cannot be bound as an SQL parameter, so a prefix
    // with a semicolon has to be refused before it becomes part of a statement.
    const struct {
        const char *name;
        util::Property::MapType settings;
        const char *reason;
    } cases[] = {
        {"a path that does not fit",
         {{"queue/connection/url", std::string(300, 'd')}},
         "'queue/connection/url' has 300 characters"},
        {"a missing directory", {{"queue/connection/url", "no/dir/q.db"}}, "no/dir/q.db"},
        {"a hostile prefix", {{"queue/connection/tableNamePrefix", "a;b"}}, "table name prefix"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reconfigure(c.settings);
        const auto queue = open();
        const std::string problems = takeProblems();
        EXPECT_THAT(problems, ::testing::StartsWith("WARN No persistent queue is available, we "
                                                    "continue RAM based. Reason: "));
        EXPECT_THAT(problems, HasSubstr(c.reason));
        // The entry is marked persistent although there is no store. The warning is given when the
        // queue opens; put, flush and destroy then log nothing more.
        queue->put(publishEntry(global(), 5, 1, true));
        EXPECT_EQ(drained(*queue), "5:1");
        queue->destroy();
        EXPECT_EQ(takeProblems(), "");
    }
    // None of the cases may fall back silently to a file under the default name.
    EXPECT_FALSE(std::filesystem::exists(DATABASE));
}

TEST_F(CacheQueuePluginTest, AFailingStoreIsAnErrorAndASentEntryDoesNotComeBack)
{
    const auto queue = open();
    queue->put(publishEntry(global(), 5, 1, true));
    Store store;
    // The trigger makes each insert fail with an error, while reading and deleting still work.
    // Entry 1 already has its row; entry 2 will exist in RAM alone.
    store.execute("CREATE TRIGGER refuseInsert BEFORE INSERT ON QV_ENTRIES "
                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    queue->put(publishEntry(global(), 5, 2, true));
    EXPECT_THAT(takeProblems(), ::testing::StartsWith("ERROR Ignoring problem to put entry into "
                                                      "persistent queue, we are handling it "
                                                      "transient: resource.db.unavailable"));
    EXPECT_EQ(queue->getNumOfEntries(), 2);

    // The trigger fires once per matching row, so it blocks the removal of entry 1 but has nothing
    // to do with entry 2, which was never stored.
    store.execute("CREATE TRIGGER refuseDelete BEFORE DELETE ON QV_ENTRIES "
                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    EXPECT_EQ(drained(*queue), "5:1 5:2");
    EXPECT_THAT(takeProblems(), HasSubstr("ERROR Ignoring problem to remove entry from persistent "
                                          "queue, we remove it from the transient queue only"));
    EXPECT_EQ(store.ids(), "5:1") << "the removal failed";
    // An empty RAM side makes the queue look into the store, where 5:1 still lies. Loading it
    // there would send the same message twice.
    EXPECT_TRUE(queue->empty()) << "what was sent is not loaded again";

    store.execute("DROP TRIGGER refuseDelete");
    // This call has an effect the next line relies on: empty() retries the removal that failed
    // before. The rows must therefore be read after it.
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(store.ids(), "") << "the removal was made up for";
    // A new queue knows nothing of what its predecessor sent, so it would send the entry again if
    // the row were still on disk.
    EXPECT_EQ(drained(*open()), "");
}

TEST_F(CacheQueuePluginTest, ASentEntryThatTheStoreDoesNotRemoveIsSentOnce)
{
    {
        const auto earlier = open();
        earlier->put(publishEntry(global(), 9, 1, true));
        earlier->put(publishEntry(global(), 5, 2, true));
    }
    // The store answers the removal of entry 1 without an error, and keeps it.
    Store store;
    // RAISE(IGNORE) skips the row but lets the DELETE statement succeed. No error code tells the
    // cache about it, just the number of removed rows, which is 0 where 1 was expected.
    store.execute("CREATE TRIGGER keepOne BEFORE DELETE ON QV_ENTRIES WHEN old.dataId = 1 "
                  "BEGIN SELECT RAISE(IGNORE); END");
    const auto queue = open();
    const EntryVector top = queue->peekWithSamePriority(-1, -1);
    EXPECT_EQ(ids(top), "9:1");
    EXPECT_EQ(queue->randomRemove(top.begin(), top.end()), 0) << "nothing left the store";
    EXPECT_THAT(takeProblems(), HasSubstr("ERROR The persistent queue removed 0 of 1 entries it "
                                          "holds, those left there are not loaded again"));
    // This process sends neither it nor the entry behind it again; both stay in the store, and
    // the next process that opens the store sends both.
    EXPECT_EQ(drained(*queue), "");
    // Empty means that this queue has nothing left to send, which holds here although two rows
    // remain in the file.
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(store.ids(), "9:1 5:2");
}

TEST_F(CacheQueuePluginTest, ASymbolicLinkAtTheStorePathLeavesTheCacheOnRam)
{
    writeFile("empty", "");
    // SQLite normally follows symbolic links. Through the first link it would create the file
    // "missing", through the second it would write a database into "empty"; the checks after the
    // loop rule out both.
    std::filesystem::create_symlink("missing", "dangling.db");
    std::filesystem::create_symlink("empty", "toEmpty.db");
    for (const char *link : {"dangling.db", "toEmpty.db"}) {
        SCOPED_TRACE(link);
        reconfigure({{"queue/connection/url", link}});
        const auto queue = open();
        EXPECT_THAT(takeProblems(),
                    HasSubstr("WARN No persistent queue is available, we continue RAM based. "
                              "Reason: resource.db.unavailable"));
        queue->put(publishEntry(global(), 5, 1, true));
        EXPECT_EQ(drained(*queue), "5:1");
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_EQ(std::filesystem::file_size("empty"), 0U);
    // The link itself must be left in place too, neither deleted nor replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink("dangling.db"));
}

TEST_F(CacheQueuePluginTest, ARecordThatCannotBeRestoredDoesNotStopTheFlush)
{
    {
        const auto earlier = open();
        earlier->put(publishEntry(global(), 9, 1, true));
        earlier->put(publishEntry(global(), 5, 2, true));
    }
    // A single zero byte is no complete message. The damaged row has the higher priority, so the
    // flush meets it before the good one. The temporary connection closes at the end of the
    // statement, before the next queue opens.
    Store().execute("UPDATE QV_ENTRIES SET blob = x'00' WHERE dataId = 1");
    // A stored message whose QoS lost its persistent flag is deleted once sent all the same.
    const std::string notPersistent =
        std::string("<qos/>") + '\0' + "<key oid='a'/>" + '\0' + "0" + '\0';
    Store().execute("UPDATE QV_ENTRIES SET blob = " + hexLiteral(notPersistent) +
                    " WHERE dataId = 2");
    const auto queue = open();
    EXPECT_EQ(drained(*queue), "5:2");
    EXPECT_THAT(takeProblems(), HasSubstr("ERROR The stored entry 1 cannot be restored"));
    // The unreadable row is deleted as well; if it stayed, each later load would run into it
    // again.
    EXPECT_EQ(Store().ids(), "");
}

TEST_F(CacheQueuePluginTest, AStoreFullerThanRamLoadsWhatFits)
{
    {
        const auto earlier = open();
        for (int id = 1; id <= 7; ++id)
            earlier->put(publishEntry(global(), 9, id, true));
    }
    // Seven rows share one priority and the limit is 3, so loading overflows after ids 1 to 3. The
    // warning sounds as if the store were given up, but removals still reach it.
    const auto queue = open(3);
    EXPECT_THAT(takeProblems(),
                HasSubstr("WARN No persistent queue is available, we continue RAM based. Reason: "
                          "resource.overflow.queue.entries"));
    EXPECT_EQ(ids(queue->peekWithSamePriority(-1, -1)), "9:1 9:2 9:3");
    const EntryVector top = queue->peekWithSamePriority(-1, -1);
    EXPECT_EQ(queue->randomRemove(top.begin(), top.end()), 3);
    EXPECT_EQ(Store().ids(), "9:4 9:5 9:6 9:7") << "the persistent side stays in use";

    // Four rows are left, again more than the limit. Ids 4 to 6 are loaded, the overflow at id 7
    // is logged as a warning, and 7 follows once the flush has made room.
    EXPECT_FALSE(queue->empty()) << "what was loaded before the overflow is there";
    EXPECT_THAT(takeProblems(), HasSubstr("WARN The persistent queue cannot be read"));
    EXPECT_EQ(drained(*queue), "9:4 9:5 9:6 9:7");
}

TEST_F(CacheQueuePluginTest, DestroyDeletesTheStoredEntriesAndDestructionKeepsThem)
{
    // The temporary queue is destructed at the end of this statement, so the row found on the next
    // line has outlived its queue.
    open()->put(publishEntry(global(), 5, 1, true));
    EXPECT_EQ(Store().ids(), "5:1");
    // This second queue object did not put the entry itself; destroy() deletes rows left by an
    // earlier one too.
    open()->destroy();
    EXPECT_EQ(Store().ids(), "");
    EXPECT_EQ(drained(*open()), "");
}

// EXPECT_EXIT runs its block in a child process. SIGKILL cannot be caught, so no destructor and no
// final flush runs there: whatever is found later was already committed when its put returned.
TEST_F(CacheQueuePluginTest, PersistentEntriesOutliveAKilledProcess)
{
    // The child puts, and is killed right after its last put has returned.
    EXPECT_EXIT(
        {
            const auto queue = open();
            queue->put(publishEntry(global(), 5, 1, true));
            queue->put(publishEntry(global(), 9, 2, true));
            queue->put(publishEntry(global(), 5, 3, false));
            queue->put(publishEntry(global(), 9, 4, false));
            queue->put(publishEntry(global(), 5, 5, true));
            queue->put(publishEntry(global(), 9, 6, true));
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    const auto queue = open();
    // Ids 3 and 4 were transient and died with the child's memory. The others come back by
    // priority, then by id.
    EXPECT_EQ(drained(*queue), "9:2 9:6 5:1 5:5");
    EXPECT_EQ(Store().ids(), "") << "what was sent is deleted from the file";
}

TEST_F(CacheQueuePluginTest, FourPuttersAndOneTakerShareTheCache)
{
    const auto queue = open(-1);
    constexpr int putters = 4, perPutter = 25;
    std::atomic<int> taken{0};
    // Just the one taker inserts here, and the set is read after inParallel has returned, so it
    // needs no lock.
    std::set<std::int64_t> seen;
    // Indexes 0 to 3 are the putters, index 4 is the taker.
    inParallel(putters + 1, [&](int i) {
        if (i < putters) {
            // Ids cannot collide because n stays far below 1000. Putter 2 gives its round 7 the id
            // 2007 and priority 1 and, as 7 is odd, makes it transient.
            for (int n = 0; n < perPutter; ++n)
                queue->put(publishEntry(global(), n % 3, i * 1000 + n, n % 2 == 0));
            return;
        }
        // The bound on the rounds ends the loop if an entry gets lost, so the test fails on the
        // counts below instead of hanging.
        for (long round = 0; taken < putters * perPutter && round < 10000000; ++round) {
            const EntryVector entries = queue->peekWithSamePriority(5, -1);
            for (const auto &entry : entries)
                seen.insert(entry->getUniqueId());
            taken += queue->randomRemove(entries.begin(), entries.end());
            if (entries.empty())
                std::this_thread::yield();
        }
    });
    EXPECT_EQ(taken, putters * perPutter);
    // The sum alone could hide one entry delivered twice in place of a lost one. 100 different ids
    // together with 100 removals rule that out.
    EXPECT_EQ(seen.size(), std::size_t(putters * perPutter));
    EXPECT_EQ(counters(*queue), "0 entries, 0 bytes, empty");
    EXPECT_EQ(Store().ids(), "");
}

// Adds a driver connected to a test server, so that what a queue sends can be checked in the
// frames that arrive.
class CacheQueuePluginDriverTest : public DriverTest {};

TEST_F(CacheQueuePluginDriverTest, QueuedRequestsReachTheServerWithTheBytesOfDirectOnes)
{
    connect();
    client::key::PublishKey publishKey(global(), "queued", "text/xml");
    publishKey.setClientTags("<a><b x='1'/></a>");
    client::qos::PublishQos publishQos(global());
    publishQos.setPriority(util::HIGH_PRIORITY);
    publishQos.setPersistent(true);
    publishQos.setSubscribable(false);
    publishQos.setForceDestroy(true);
    publishQos.setLifeTime(60000);
    util::qos::TopicProperty topic(global());
    topic.setDestroyDelay(-1);
    topic.getHistoryQueueProperty();
    publishQos.setTopicProperty(topic);
    // The explicit lengths are needed because building a string from a plain literal stops at the
    // zero byte. Zero bytes and markup characters are what encoding, storing and reloading would
    // most easily damage.
    publishQos.addClientProperty("blob", std::string("a<b\0c", 5));
    const util::MessageUnit message(publishKey, std::string("zero\0inside", 11), publishQos);
    const client::key::SubscribeKey subscribeKey(global(), "//key[@oid='queued']", "XPATH");
    client::qos::SubscribeQos subscribeQos(global());
    subscribeQos.setWantInitialUpdate(false);
    subscribeQos.setSubscriptionId("__subId:client/tev-1");
    const client::key::UnSubscribeKey unSubscribeKey(global(), "__subId:client/tev-1");
    const client::qos::UnSubscribeQos unSubscribeQos(global());
    const util::SessionNameRef sender(new util::SessionName(global(), "client/tev/1"));

    // The flush below sets this sender on each entry, so the direct message has to carry it too,
    // or the payloads would differ.
    message.getQos().setSender(sender);
    // The direct requests go out first. The comparison at the end relies on it: for each method,
    // frame 0 is the direct one and frame 1 the queued one.
    driver().publish(message);
    driver().subscribe(subscribeKey, subscribeQos);
    driver().unSubscribe(unSubscribeKey, unSubscribeQos);

    // The publish is stored, and loaded by the next cache as after a restart.
    std::make_unique<CacheQueuePlugin>(global(), ClientQueueProperty(global()))
        ->put(PublishQueueEntry(global(), message, -1, 1));
    CacheQueuePlugin queue(global(), ClientQueueProperty(global()));
    queue.put(SubscribeQueueEntry(global(), subscribeKey, subscribeQos, 5, 2));
    queue.put(UnSubscribeQueueEntry(global(), unSubscribeKey, unSubscribeQos, 5, 3));
    StandInHandler handler(global(), driver());
    // Three entries are sent: the publish loaded from the store and the two requests put just now.
    EXPECT_EQ(drain(queue,
                    [&](MsgQueueEntry &entry) {
                        entry.setSender(sender);
                        entry.send(handler);
                    }),
              3);

    for (const char *method : {"publish", "subscribe", "unSubscribe"}) {
        const std::vector<testserver::Frame> frames = server().waitForRequests(method, 2);
        // Has to be an ASSERT, because the next line indexes both frames.
        ASSERT_EQ(frames.size(), 2U) << method;
        EXPECT_EQ(frames[1].payload, frames[0].payload) << method;
    }
}

TEST_F(CacheQueuePluginDriverTest, HostileStoredRowsAreRemovedAndTheGoodOnesSentOnceAtConnect)
{
    // Builds a blob in the stored layout: QoS, key, content length as text and content, with a
    // zero byte after each of the first three. The content "bad" ends as "3", a zero byte, "bad".
    const auto unit = [](const std::string &qos, const std::string &key,
                         const std::string &content) {
        return qos + '\0' + key + '\0' + std::to_string(content.size()) + '\0' + content;
    };
    const std::string bad =
        hexLiteral(unit("<qos><persistent/></qos>", "<key oid='topic'/>", "bad"));
    // A connect request carries a password, which lets the test check further down that a refused
    // row is not quoted in the log.
    const std::string connect =
        hexLiteral(unit(util::qos::ConnectQosData(global(), "tev", "s3cret", 1).toXml(""), "", ""));
    const struct {
        const char *name;
        std::string row; // prio, dataId, sizeInBytes, embeddedType, blob
        const char *logged;
    } hostile[] = {
        {"priority 70000", "70000, 1, 10, 'MSG_RAW|publish', " + bad, "priority is 70000"},
        {"text priority", "'high', 2, 10, 'MSG_RAW|publish', " + bad, "priority is not an integer"},
        {"NULL id", "5, NULL, 10, 'MSG_RAW|publish', " + bad, "unique id is not an integer"},
        {"size 2^62", "5, 3, 4611686018427387904, 'MSG_RAW|publish', " + bad,
         "size is 4611686018427387904"},
        {"negative size", "5, 4, -10, 'MSG_RAW|publish', " + bad, "size is -10"},
        {"garbage blob", "5, 5, 10, 'MSG_RAW|publish', x'0001ff'", "its blob is malformed"},
        {"connect blob", "5, 6, 10, 'MSG_RAW|connect', " + connect,
         "a connect request is never stored"},
        {"connect blob typed as publish", "5, 7, 10, 'MSG_RAW|publish', " + connect,
         "its message has no key"},
    };
    // A table of another program's making, without the constraints of ours.
    std::string sql = "CREATE TABLE QV_ENTRIES (queueName TEXT, prio INTEGER, dataId INTEGER, "
                      "persistent INTEGER, sizeInBytes INTEGER, embeddedType TEXT, blob BLOB, "
                      "PRIMARY KEY (queueName, prio, dataId));";
    std::vector<std::string> good;
    // The good rows count up from 100, clear of the hostile ids 1 to 7. All of them have priority
    // 5, so they must arrive in the order of the good list.
    int id = 100;
    for (const auto &h : hostile) {
        good.push_back(std::string("good behind ") + h.name);
        const std::string goodBlob =
            hexLiteral(unit("<qos><persistent/></qos>", "<key oid='topic'/>", good.back()));
        // Each hostile row is followed by a good one. SQLite keeps the text 'high' in an INTEGER
        // column and admits NULL into this primary key, so those rows really are stored. The queue
        // name has to match the session that connects below, or its queue would not see them.
        for (const std::string &row :
             {h.row, "5, " + std::to_string(id++) + ", 10, 'MSG_RAW|publish', " + goodBlob})
            sql += "INSERT INTO QV_ENTRIES (queueName, prio, dataId, sizeInBytes, embeddedType,"
                   " blob, persistent) VALUES ('connection_client/tev/1', " +
                   row + ", 1);";
    }
    {
        sqlite3 *db = nullptr;
        // Unlike Store, plain sqlite3_open creates the file, so the foreign table is in place
        // before the client first opens it.
        ASSERT_EQ(sqlite3_open(DATABASE, &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    {
        client::QuarvelAccess access(global());
        // Connecting flushes the queue, so no publish is called here and the queue is empty right
        // afterwards.
        access.connect(util::qos::ConnectQosData(global(), "tev", "pw", 1), nullptr);
        EXPECT_TRUE(access.getQueue()->empty());
    }
    std::vector<std::string> arrived;
    for (const testserver::Frame &request : server().received(
             [](const testserver::Frame &f) { return f.type == 'I' && f.method == "publish"; }))
        for (const testserver::Unit &u : testserver::decodeUnits(request.payload))
            arrived.push_back(u.content);
    // Comparing the whole list covers order and number at once: each good message arrived exactly
    // once, and no content "bad" got through.
    EXPECT_EQ(arrived, good);
    const std::string problems = takeProblems();
    for (const auto &h : hostile)
        EXPECT_THAT(problems, HasSubstr(h.logged)) << h.name;
    EXPECT_THAT(problems, Not(HasSubstr("s3cret")));
    // The refused rows are deleted along with the sent ones; otherwise each new connect would
    // stumble over them.
    EXPECT_EQ(Store().ids(), "");
}

} // namespace
} // namespace org::quarvel::test
