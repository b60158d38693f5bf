// Measures the client queue: 1-KB entries put, peeked and removed one by one, in RAM, in the
// persistent C queue, through its plug-in and through the cache queue, beside the same
// transactions on bare SQLite.
#include "bench/benchSupport.h"
#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/queue/CacheQueuePlugin.h"
#include "quarvelClient/util/queue/PublishQueueEntry.h"
#include "quarvelClient/util/queue/RamQueuePlugin.h"
#include "quarvelClient/util/queue/SQLiteQueuePlugin.h"
#include "quarvelClientC/util/helper.h"
#include "quarvelQueueC/QueueInterface.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace org::quarvel;
using bench::Clock;
using bench::require;
using util::queue::EntryVector;

// median() sorts the five rates and takes index 5 / 2 = 2, the middle one, so up to two outliers
// on one side cannot become the result.
constexpr int queueRounds = 5;
// Results are rates per entry, so variants run with different entry counts can still be compared.
constexpr int persistentEntries = 400;
constexpr int ramEntries = 20000;
constexpr std::size_t entrySize = 1024;

/// Entries per second through n puts, then n times a peek of one entry and its removal.
double entriesPerSecond(int n, const std::function<void(int)> &put,
                        const std::function<void()> &takeOne)
{
    const auto start = Clock::now();
    // All puts come before the first removal, so the queue grows to n entries and is empty again
    // at the end, as the next round expects. An entry counts once for its put and its removal
    // together: 400 entries in 0.5 s give 800/s.
    for (int i = 0; i < n; ++i)
        put(i);
    for (int i = 0; i < n; ++i)
        takeOne();
    return bench::perSecond(n, start);
}

/// The floor: the C queue's statements on its own table, with its journal and sync settings.
class BareSqlite {
public:
    // The table has to exist before the statements are prepared, because SQLite resolves table
    // names when it compiles them. With a write-ahead log and FULL, each commit syncs the log, and
    // that sync is part of what is measured.
    explicit BareSqlite(const std::string &file)
    {
        require(sqlite3_open(file.c_str(), &db_) == SQLITE_OK, "cannot open " + file);
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=FULL");
        execute("CREATE TABLE IF NOT EXISTS \"QV_ENTRIES\" (queueName TEXT NOT NULL, prio INTEGER "
                "NOT NULL, dataId INTEGER NOT NULL, persistent INTEGER NOT NULL, sizeInBytes "
                "INTEGER NOT NULL, embeddedType TEXT NOT NULL, blob BLOB NOT NULL, PRIMARY KEY "
                "(queueName, prio, dataId))");
        // A row whose queue name, priority and id exist already is skipped without an error, so
        // callers must pass a fresh id for each entry or the put stores nothing.
        insert_ = prepare("INSERT OR IGNORE INTO \"QV_ENTRIES\" (queueName, prio, dataId, "
                          "persistent, sizeInBytes, embeddedType, blob) VALUES (?1, ?2, ?3, ?4, "
                          "?5, ?6, ?7)");
        // Picks the highest priority present in the queue and, within it, the lowest id: with ids
        // 7 and 8 at priority 5 and id 3 at priority 1, it returns id 7 first.
        peek_ = prepare("SELECT prio, dataId, persistent, sizeInBytes, embeddedType, blob FROM "
                        "\"QV_ENTRIES\" WHERE queueName = ?1 AND prio = (SELECT MAX(prio) FROM "
                        "\"QV_ENTRIES\" WHERE queueName = ?1) ORDER BY dataId LIMIT ?2");
        remove_ = prepare("DELETE FROM \"QV_ENTRIES\" WHERE queueName = ?1 AND prio = ?2 AND "
                          "dataId = ?3 RETURNING sizeInBytes");
        begin_ = prepare("BEGIN IMMEDIATE");
        commit_ = prepare("COMMIT");
    }
    ~BareSqlite()
    {
        // Statements go before the connection: sqlite3_close() refuses to close while any is left.
        // Finalizing a null pointer does nothing.
        for (sqlite3_stmt *statement : {insert_, peek_, remove_, begin_, commit_})
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    BareSqlite(const BareSqlite &) = delete;
    BareSqlite &operator=(const BareSqlite &) = delete;

    // Runs outside an explicit transaction, so each insert commits by itself. SQLITE_STATIC makes
    // SQLite use the caller's bytes without copying them; that holds here because the statement
    // runs to its end before put() returns, and the next put() binds everything anew.
    void put(std::int64_t id, const std::string &blob)
    {
        sqlite3_bind_text(insert_, 1, "bare", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 2, 5);
        sqlite3_bind_int64(insert_, 3, id);
        sqlite3_bind_int(insert_, 4, 1);
        sqlite3_bind_int64(insert_, 5, std::int64_t(blob.size()));
        sqlite3_bind_text(insert_, 6, "MSG_RAW|publish", -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 7, blob.data(), int(blob.size()), SQLITE_STATIC);
        step(insert_);
    }

    // Peeks in one transaction and deletes in a second, using the priority and id that the peek
    // found. An empty queue throws.
    void takeOne()
    {
        sqlite3_bind_text(peek_, 1, "bare", -1, SQLITE_STATIC);
        sqlite3_bind_int(peek_, 2, 1);
        require(sqlite3_step(peek_) == SQLITE_ROW, "nothing to peek");
        const int priority = sqlite3_column_int(peek_, 0);
        const std::int64_t id = sqlite3_column_int64(peek_, 1);
        // The blob pointer is valid only until the statement is stepped or reset, so the content
        // is copied out first. The copy also makes reading the content part of the measured work.
        std::string copy(static_cast<const char *>(sqlite3_column_blob(peek_, 5)),
                         std::size_t(sqlite3_column_bytes(peek_, 5)));
        // Ends the SELECT and its read transaction before the write transaction begins, and makes
        // the statement ready for new bindings.
        sqlite3_reset(peek_);

        step(begin_);
        sqlite3_bind_text(remove_, 1, "bare", -1, SQLITE_STATIC);
        sqlite3_bind_int(remove_, 2, priority);
        sqlite3_bind_int64(remove_, 3, id);
        step(remove_);
        step(commit_);
    }

private:
    void execute(const char *sql)
    {
        // On failure the SQL text itself becomes the error message.
        require(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        require(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK, sql);
        return statement;
    }
    /// Runs the statement to its end, over any rows it returns.
    static void step(sqlite3_stmt *statement)
    {
        int rc;
        // The DELETE returns a row through its RETURNING clause, so one step would not finish it;
        // the loop goes on until there are no more rows.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            ;
        // Comes before the check, so the statement is reset after a failure too. Without a reset
        // the next bind would be refused.
        sqlite3_reset(statement);
        require(rc == SQLITE_DONE, "a statement failed");
    }

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *peek_ = nullptr, *remove_ = nullptr, *begin_ = nullptr,
                 *commit_ = nullptr;
};

// The C queue through its function table, with the same priority, type and content as BareSqlite.
// One exception struct serves all calls; an empty errorCode means success.
class CQueue {
public:
    explicit CQueue(const std::string &file)
    {
        QueueSettings settings{};
        strncpy0(settings.databaseFile, file.c_str(), sizeof settings.databaseFile);
        strncpy0(settings.queueName, "cQueue", sizeof settings.queueName);
        strncpy0(settings.tableNamePrefix, "QV_", sizeof settings.tableNamePrefix);
        settings.maxNumOfEntries = settings.maxNumOfBytes = -1;
        queue_ = createQueue(&settings, &ex_);
        require(queue_ != nullptr, ex_.message);
    }
    ~CQueue() { queue_->shutdown(&queue_, &ex_); }
    CQueue(const CQueue &) = delete;
    CQueue &operator=(const CQueue &) = delete;

    void put(std::int64_t id, std::string &blob)
    {
        // The entry borrows the bytes of blob instead of copying them, so blob must stay unchanged
        // until the call returns.
        QueueEntry entry{};
        entry.uniqueId = id;
        entry.priority = 5;
        entry.isPersistent = true;
        entry.sizeInBytes = std::int64_t(blob.size());
        strncpy0(entry.embeddedType, "MSG_RAW|publish", sizeof entry.embeddedType);
        entry.embeddedObject = {blob.size(), blob.data()};
        queue_->put(queue_, &entry, &ex_);
        require(!ex_.errorCode[0], ex_.message);
    }

    void takeOne()
    {
        QueueEntryArr *arr = queue_->peekWithSamePriority(queue_, 1, -1, &ex_);
        require(arr && arr->len == 1, "nothing to peek");
        queue_->randomRemove(queue_, arr, &ex_);
        // Freed before the error check, so that a failed removal does not leak the peeked entries.
        freeQueueEntryArr(arr);
        require(!ex_.errorCode[0], ex_.message);
    }

private:
    ExceptionStruct ex_{};
    QueueHandle *queue_ = nullptr;
};

/// A client queue plug-in with persistent publish entries of a 1-KB content.
double pluginRate(util::Global &global, util::queue::I_Queue &queue, int n)
{
    // Building the message unit stays outside the clock, while building each queue entry falls
    // within it.
    const std::string content(entrySize, 'x');
    client::qos::PublishQos qos(global);
    qos.setPersistent(true);
    const util::MessageUnit unit(client::key::PublishKey(global, "bench"), content, qos);
    // Ids restart at 1 in every call. That works because the removals of the call before have
    // emptied the queue, so no earlier entry with the same id is left.
    std::int64_t id = 0;
    return entriesPerSecond(
        n, [&](int) { queue.put(util::queue::PublishQueueEntry(global, unit, 5, ++id)); },
        [&] {
            // Has to live until randomRemove() returns, which gets iterators into it.
            const EntryVector top = queue.peekWithSamePriority(1, -1);
            require(queue.randomRemove(top.begin(), top.end()) == 1, "nothing removed");
        });
}

} // namespace

namespace bench {

void measureQueues()
{
    // Outlives both the queues and fini(), so the database files are removed last.
    const TemporaryDirectory directory("queueBench");
    // A file each, so that no variant checkpoints the journal of another.
    const std::string bareFile = directory.path() + "/bare.db", cFile = directory.path() + "/c.db",
                      pluginFile = directory.path() + "/plugin.db",
                      cacheFile = directory.path() + "/cache.db";

    util::Object_Lifetime_Manager::init();
    util::Global &global = util::Global::getInstance();
    global.initialize(util::Property::MapType{{"queue/connection/url", pluginFile},
                                              {"queue/cache/url", cacheFile},
                                              {"queue/connection/maxEntries", "-1"},
                                              {"queue/connection/maxBytes", "-1"},
                                              {"log4cplus.rootLogger", "OFF"},
                                              {"info", "false"}});
    util::qos::storage::ClientQueueProperty property(global), cacheProperty(global);
    // Makes the cache take its settings from the queue/cache keys, and thus its own file; it must
    // be set before the plug-in is built from this property.
    cacheProperty.setpropertyPrefix("cache");
    // Declared outside the block so that the rates survive it. The block closes all queues before
    // fini() runs.
    std::array<double, 5> rates{};
    {
        BareSqlite bare(bareFile);
        CQueue cQueue(cFile);
        util::queue::SQLiteQueuePlugin plugin(global, property);
        util::queue::CacheQueuePlugin cache(global, cacheProperty);
        util::queue::RamQueuePlugin ram(global, property);
        std::string blob(entrySize, 'x');
        // Shared by the bare table and the C queue across all rounds, so no id repeats: in the
        // first round the bare table gets 1 to 400 and the C queue 401 to 800, and the next round
        // starts at 801.
        std::int64_t id = 0;
        rates = medianRates(
            queueRounds,
            [&] {
                return entriesPerSecond(
                    persistentEntries, [&](int) { bare.put(++id, blob); }, [&] { bare.takeOne(); });
            },
            [&] {
                return entriesPerSecond(
                    persistentEntries, [&](int) { cQueue.put(++id, blob); },
                    [&] { cQueue.takeOne(); });
            },
            [&] { return pluginRate(global, plugin, persistentEntries); },
            [&] { return pluginRate(global, cache, persistentEntries); },
            [&] { return pluginRate(global, ram, ramEntries); });
    }
    util::Object_Lifetime_Manager::fini();

    // The names follow the order of the lambdas passed to medianRates(); a variant added or moved
    // there has to be added or moved here as well.
    const auto [bareRate, cRate, pluginRate, cacheRate, ramRate] = rates;
    // Ratios are rates relative to the bare table: 800/s beside 1000/s prints 0.80. The RAM queue
    // gets none, as it has no such transactions to compare.
    std::printf("queue 1-KB entries, put + peek + remove: bare SQLite %6.0f/s, C queue %6.0f/s "
                "(ratio %.2f, target 0.80), SQLite plug-in %6.0f/s (ratio %.2f), cache of "
                "persistent entries "
                "%6.0f/s (ratio %.2f), RAM queue %8.0f/s\n",
                bareRate, cRate, cRate / bareRate, pluginRate, pluginRate / bareRate, cacheRate,
                cacheRate / bareRate, ramRate);
}

} // namespace bench
