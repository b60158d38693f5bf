/*
 * Runs the persistent queue on real SQLite files and checks order, limits, counters, rows that
 * cannot be read, refused settings, durability and use by several threads. settingsFor prepares
 * the settings, and Queue owns a handle, keeps the error of its latest operation and turns results
 * into short strings for comparison. Tests that prepare or inspect stored rows use an SQLite
 * connection of their own beside the queue. A queue outlives its handle in the file, so several
 * tests close one in an inner block and open it again by the same file and queue name.
 */
#include "quarvelClientC/util/helper.h"
#include "quarvelQueueC/QueueInterface.h"
#include "tests/quarvelClient/support/Sandbox.h"
#include "tests/quarvelClient/support/Threads.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>

namespace org::quarvel::test {
namespace {

using ::testing::HasSubstr;

QueueSettings settingsFor(const std::string &file, const std::string &queueName = "connection_a",
                          const std::string &prefix = "QV_")
{
    // Starts from zeros, so the log function stays null unless a test sets one.
    QueueSettings settings{};
    strncpy0(settings.databaseFile, file.c_str(), sizeof settings.databaseFile);
    strncpy0(settings.queueName, queueName.c_str(), sizeof settings.queueName);
    strncpy0(settings.tableNamePrefix, prefix.c_str(), sizeof settings.tableNamePrefix);
    // -1 stands for no limit.
    settings.maxNumOfEntries = -1;
    settings.maxNumOfBytes = -1;
    return settings;
}

int fileMode(const std::string &path)
{
    struct stat status {};
    // Keeps the permission bits only. -1 can never equal a mode, so a missing file fails the
    // comparison.
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

// The size is what the entry claims and what the limits and counters go by; it need not agree with
// the length of the blob.
struct Entry {
    int priority;
    std::int64_t uniqueId;
    std::int64_t size;
    std::string blob;
};

// The error record is a parameter, so that threads sharing a handle can each bring their own.
void putEntry(QueueHandle *handle, const Entry &entry, ExceptionStruct &ex)
{
    QueueEntry record{};
    // The field has 16 bits. A priority outside that range cannot get into the table this way,
    // which is why the test of unreadable rows inserts them by SQL.
    record.priority = static_cast<std::int16_t>(entry.priority);
    record.uniqueId = entry.uniqueId;
    record.isPersistent = true;
    record.sizeInBytes = entry.size;
    strncpy0(record.embeddedType, "MSG_RAW|publish", sizeof record.embeddedType);
    // The length is passed along because a blob may contain NULs.
    record.embeddedObject.dataLen = entry.blob.size();
    record.embeddedObject.data = const_cast<char *>(entry.blob.data());
    handle->put(handle, &record, &ex);
}

/// A queue that is shut down at the end of the test, and the last error of its operations.
class Queue {
public:
    // Creating the queue already writes to ex, so ex has to be declared before handle_; members
    // are initialized in the order of their declaration. The handle is null if creation failed.
    explicit Queue(const QueueSettings &settings) : handle_(createQueue(&settings, &ex)) {}
    ~Queue()
    {
        // shutdown takes the address of the handle. The check covers a queue that was never
        // created and one that a test has destroyed, which leaves null behind.
        if (handle_)
            handle_->shutdown(&handle_, &ex);
    }
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    QueueHandle *get() const { return handle_; }
    // For destroy, which has to set the handle to null so that the destructor does not use it
    // again.
    QueueHandle **address() { return &handle_; }
    std::string error() const { return ex.errorCode; }

    void put(const Entry &entry) { putEntry(handle_, entry, ex); }

    /// "priority:id" of each peeked entry, separated by blanks.
    std::string peek(int maxEntries = -1, std::int64_t maxBytes = -1)
    {
        std::unique_ptr<QueueEntryArr, void (*)(QueueEntryArr *)> arr(
            handle_->peekWithSamePriority(handle_, maxEntries, maxBytes, &ex), freeQueueEntryArr);
        // Keeps a missing array apart from an empty one, which gives an empty string.
        if (!arr)
            return "NULL";
        std::string ids;
        for (std::uint32_t i = 0; i < arr->len; ++i) {
            const QueueEntry &e = arr->entries[i];
            ids += (ids.empty() ? "" : " ") + std::to_string(e.priority) + ":" +
                   std::to_string(e.uniqueId);
        }
        return ids;
    }

    int remove(const std::vector<std::pair<int, std::int64_t>> &ids)
    {
        // The entries come from calloc because freeQueueEntryArrInternal releases them. The extra
        // element avoids a request for zero bytes, for which calloc may return null.
        QueueEntryArr arr{static_cast<std::uint32_t>(ids.size()),
                          static_cast<QueueEntry *>(calloc(ids.size() + 1, sizeof(QueueEntry)))};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Priority and unique id together identify an entry; the remaining fields stay zero.
            arr.entries[i].priority = static_cast<std::int16_t>(ids[i].first);
            arr.entries[i].uniqueId = ids[i].second;
        }
        const int removed = handle_->randomRemove(handle_, &arr, &ex);
        freeQueueEntryArrInternal(&arr);
        EXPECT_EQ(arr.entries, nullptr);
        return removed;
    }

    std::string counters() const
    {
        // Joins the three answers of the queue, for example "2 entries, 200 bytes", so that one
        // comparison shows whether they agree.
        return std::to_string(handle_->getNumOfEntries(handle_)) + " entries, " +
               std::to_string(handle_->getNumOfBytes(handle_)) + " bytes" +
               (handle_->empty(handle_) ? ", empty" : "");
    }

    ExceptionStruct ex{};

private:
    QueueHandle *handle_;
};

class SQLiteQueueTest : public Sandbox {
protected:
    std::string file_ = std::filesystem::absolute("queue.db");
};

TEST_F(SQLiteQueueTest, OrdersBoundsRemovesAndCounts)
{
    QueueSettings settings = settingsFor(file_);
    settings.maxNumOfEntries = 5;
    settings.maxNumOfBytes = 1000;
    Queue q(settings);
    ASSERT_NE(q.get(), nullptr) << q.ex.message;
    EXPECT_EQ(q.get()->getMaxNumOfEntries(q.get()), 5);
    EXPECT_EQ(q.get()->getMaxNumOfBytes(q.get()), 1000);

    // The steps share one queue and build on each other, so their order matters. In the peeks by
    // bytes, 9:20 has 100 bytes and 9:40 has 300: a limit of 399 stops after the first, 400 admits
    // both, and 0 still yields the first, so that a large entry cannot block the queue.
    const struct {
        const char *step;
        std::function<std::string(Queue &)> run;
        std::string result;
        std::string error;
        std::string counters;
    } steps[] = {
        {"empty peek", [](Queue &q) { return q.peek(); }, "", "", "0 entries, 0 bytes, empty"},
        {"put 5:30",
         [](Queue &q) {
             // put returns nothing, so the comma operator supplies the empty result that the step
             // expects.
             return q.put({5, 30, 100, "c"}), "";
         },
         "", "", "1 entries, 100 bytes"},
        {"put 9:20",
         [](Queue &q) {
             return q.put({9, 20, 100, "b"}), "";
         },
         "", "", "2 entries, 200 bytes"},
        {"put 5:10",
         [](Queue &q) {
             return q.put({5, 10, 100, "a"}), "";
         },
         "", "", "3 entries, 300 bytes"},
        {"put 9:40",
         [](Queue &q) {
             return q.put({9, 40, 300, std::string("x\0y", 3)}), "";
         },
         "", "", "4 entries, 600 bytes"},
        {"put again 9:40",
         [](Queue &q) {
             // An entry with the same priority and id is already stored. Putting it again is no
             // error, but it must not be counted twice.
             return q.put({9, 40, 300, "z"}), "";
         },
         "", "", "4 entries, 600 bytes"},
        {"put beyond the bytes",
         [](Queue &q) {
             // 600 + 401 is one byte over the limit of 1000, and the refused entry must leave the
             // counters as they were.
             return q.put({1, 50, 401, ""}), "";
         },
         "", "resource.overflow.queue.bytes", "4 entries, 600 bytes"},
        {"put what fills the bytes",
         [](Queue &q) {
             // 600 + 400 is exactly the limit, which is still allowed.
             return q.put({1, 50, 400, ""}), "";
         },
         "", "", "5 entries, 1000 bytes"},
        {"put beyond the entries",
         [](Queue &q) {
             // With size 0 the byte limit cannot be the cause, so the refusal comes from the sixth
             // entry where five are allowed.
             return q.put({1, 60, 0, ""}), "";
         },
         "", "resource.overflow.queue.entries", "5 entries, 1000 bytes"},
        {"peek all", [](Queue &q) { return q.peek(); }, "9:20 9:40", "", "5 entries, 1000 bytes"},
        {"peek one", [](Queue &q) { return q.peek(1); }, "9:20", "", "5 entries, 1000 bytes"},
        {"peek none", [](Queue &q) { return q.peek(0); }, "", "", "5 entries, 1000 bytes"},
        {"peek by bytes", [](Queue &q) { return q.peek(-1, 399); }, "9:20", "",
         "5 entries, 1000 bytes"},
        {"peek more bytes", [](Queue &q) { return q.peek(-1, 400); }, "9:20 9:40", "",
         "5 entries, 1000 bytes"},
        {"the first comes whatever its size", [](Queue &q) { return q.peek(-1, 0); }, "9:20", "",
         "5 entries, 1000 bytes"},
        {"remove the top",
         [](Queue &q) {
             // Only the first two match. There is no id 99, and id 20 exists with priority 9 but
             // not with 5. That leaves 5 - 2 = 3 entries and 1000 - 400 = 600 bytes.
             return std::to_string(q.remove({{9, 20}, {9, 40}, {9, 99}, {5, 20}}));
         },
         "2", "", "3 entries, 600 bytes"},
        {"remove it again",
         [](Queue &q) {
             // Removing what is already gone counts 0 and is not an error.
             return std::to_string(q.remove({{9, 20}}));
         },
         "0", "", "3 entries, 600 bytes"},
        {"remove nothing", [](Queue &q) { return std::to_string(q.remove({})); }, "0", "",
         "3 entries, 600 bytes"},
        {"the next priority", [](Queue &q) { return q.peek(); }, "5:10 5:30", "",
         "3 entries, 600 bytes"},
        {"clear", [](Queue &q) { return q.get()->clear(q.get(), &q.ex), ""; }, "", "",
         "0 entries, 0 bytes, empty"},
        {"peek after clear", [](Queue &q) { return q.peek(); }, "", "",
         "0 entries, 0 bytes, empty"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        // An operation that succeeds must clear the code itself; one that left it alone would show
        // "stale" here.
        std::strcpy(q.ex.errorCode, "stale");
        EXPECT_EQ(s.run(q), s.result);
        EXPECT_EQ(q.error(), s.error) << q.ex.message;
        EXPECT_EQ(q.counters(), s.counters);
    }
}

/// Runs statements on the database file beside the queue, as another program might.
void runSql(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char *message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << "\n"
        << sql;
    // SQLite allocated the message, so it has to be released by SQLite's own function, which
    // accepts null.
    sqlite3_free(message);
    sqlite3_close(db);
}

// Counts the rows of all queues that use the prefix QV_. The result is -1 if any step fails, so an
// unreadable file is not mistaken for an empty table.
std::int64_t countRows(const std::string &file)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *count = nullptr;
    std::int64_t rows = -1;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM QV_ENTRIES", -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int64(count, 0);
    // A connection with an open statement does not close, so the statement goes first. Both calls
    // accept the null pointers left by an earlier failure.
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

/// Collects the queue's log lines.
struct LogLines {
    static void line(void *logData, int currentLevel, int level, const char *location,
                     const char *format, ...)
    {
        // The data arrives as the address of a pointer to this object and not as the pointer
        // stored in callerData, hence the extra step.
        auto *self = *static_cast<LogLines **>(logData);
        char text[400];
        va_list values;
        va_start(values, format);
        vsnprintf(text, sizeof text, format, values);
        va_end(values);
        // Writes both levels in front of the line and filters nothing, so the tests see whether
        // the queue itself held back what is above its level.
        self->lines += std::to_string(currentLevel) + " " + std::to_string(level) + " " + location +
                       " " + text + "\n";
    }
    /// Settings of the file that log here from level INFO up.
    QueueSettings settingsFor(const std::string &file)
    {
        // The qualified name is needed because this member function hides the free function of the
        // same name.
        QueueSettings settings = test::settingsFor(file);
        settings.logFunction = line;
        settings.logLevel = QUARVEL_LOG_INFO;
        // The queue keeps a pointer to this object, which therefore has to be declared before the
        // queue and outlive it.
        settings.callerData = this;
        return settings;
    }
    std::string lines;
};

TEST_F(SQLiteQueueTest, ARowThatCannotBeReadBackIsLoggedRemovedAndNeverHandedOut)
{
    // A table of another program's making, without the constraints of ours.
    const std::string table =
        "CREATE TABLE QV_ENTRIES (queueName TEXT, prio INTEGER, dataId INTEGER, persistent "
        "INTEGER, sizeInBytes INTEGER, embeddedType TEXT, blob BLOB, PRIMARY KEY (queueName, "
        "prio, dataId));";
    // A row whose priority or id is bad still counts with its size until it is removed: 10 and the
    // good row's 30 make 40 bytes. Sizes out of range count as 0; two of 2^62 would add up to
    // 2^63, which no longer fits in 64 bits.
    const struct {
        const char *name;
        std::vector<std::string> rows; // prio, dataId, sizeInBytes
        int countedBytes;              // of the bad rows, until they are removed
        const char *logged;
    } cases[] = {
        {"a priority beyond 16 bits", {"70000, 1, 10"}, 10, "its priority is 70000, outside"},
        {"a text priority", {"'high', 1, 10"}, 10, "its priority is not an integer but a text"},
        {"a real priority", {"5.5, 1, 10"}, 10, "its priority is not an integer but a real"},
        {"no priority", {"NULL, 1, 10"}, 10, "its priority is not an integer but NULL"},
        {"no unique id", {"5, NULL, 10"}, 10, "its unique id is not an integer but NULL"},
        {"a text unique id", {"5, 'x', 10"}, 10, "its unique id is not an integer but a text"},
        {"sizes of 2^62",
         {"5, 1, 4611686018427387904", "5, 2, 4611686018427387904"},
         0,
         "its size is 4611686018427387904, outside [0, 2147483647]"},
        {"a negative size", {"5, 1, -100"}, 0, "its size is -100, outside"},
        {"a text size", {"5, 1, 'big'"}, 0, "its size is not an integer but a text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new file; removing one that does not exist is no error.
        std::filesystem::remove(file_);
        std::string sql = table;
        for (const std::string &row : c.rows)
            sql += "INSERT INTO QV_ENTRIES (queueName, prio, dataId, sizeInBytes, persistent,"
                   " embeddedType, blob) VALUES ('connection_a', " +
                   row + ", 1, 'MSG_RAW|publish', x'00');";
        // The good row behind the bad ones.
        sql += "INSERT INTO QV_ENTRIES VALUES ('connection_a', 5, 7, 1, 30, 'MSG_RAW|publish', "
               "'good');";
        // The table is in place before the queue opens the file, so the queue has to work with it
        // as it finds it.
        runSql(file_, sql);

        LogLines log;
        Queue q(log.settingsFor(file_));
        ASSERT_NE(q.get(), nullptr) << q.ex.message;
        // An impossible size counts as none.
        EXPECT_EQ(q.counters(), std::to_string(c.rows.size() + 1) + " entries, " +
                                    std::to_string(30 + c.countedBytes) + " bytes");
        // A single peek must get past the bad rows to the good one. It also removes them, so the
        // counters below have dropped to the good row alone.
        EXPECT_EQ(q.peek(), "5:7");
        // The caller sees no error, because the removal is reported in the log only.
        EXPECT_EQ(q.error(), "") << q.ex.message;
        EXPECT_EQ(q.counters(), "1 entries, 30 bytes");
        // 3 is the level set for the queue and 1 the level of the line itself.
        EXPECT_THAT(log.lines, HasSubstr("3 1 SQLiteQueue the stored row "));
        EXPECT_THAT(log.lines, HasSubstr("of queue 'connection_a' cannot be read back and is "
                                         "removed: " +
                                         std::string(c.logged)));
        EXPECT_EQ(q.remove({{5, 7}}), 1);
        EXPECT_EQ(q.counters(), "0 entries, 0 bytes, empty");
        // Asks the file directly, since the counters alone would not show that the bad rows are
        // gone from the table.
        EXPECT_EQ(countRows(file_), 0);
    }
}

TEST_F(SQLiteQueueTest, PutRefusesASizeThatNoEntryCanHave)
{
    Queue q(settingsFor(file_));
    // One below the smallest size, one above the largest, and the largest number the field can
    // hold.
    for (const std::int64_t size : {std::int64_t(-1), std::int64_t(1) << 31, INT64_MAX}) {
        q.put({5, 1, size, "x"});
        EXPECT_EQ(q.error(), "user.illegalArgument") << size;
    }
    // INT32_MAX itself is allowed. Two such entries sum to 4294967294, so the total needs more
    // than 32 bits.
    q.put({5, 1, INT32_MAX, "x"});
    q.put({5, 2, INT32_MAX, "x"});
    EXPECT_EQ(q.error(), "");
    EXPECT_EQ(q.counters(), "2 entries, " + std::to_string(2 * std::int64_t(INT32_MAX)) + " bytes");
    EXPECT_EQ(q.peek(-1, INT64_MAX), "5:1 5:2");
}

TEST_F(SQLiteQueueTest, ASymbolicLinkAtThePathIsRefusedAndItsTargetLeftAlone)
{
    {
        // The inner block closes the queue, so that the database is complete and not in use when
        // the links are tried.
        Queue q(settingsFor(file_));
        q.put({5, 1, 10, "kept"});
    }
    writeFile("empty", "");
    // The three links cover what opening could do to a target: create a missing file, turn an
    // empty one into a database, or use an existing database.
    std::filesystem::create_symlink("missing", "dangling.db");
    std::filesystem::create_symlink("empty", "toEmpty.db");
    std::filesystem::create_symlink(file_, "toDatabase.db");
    for (const char *link : {"dangling.db", "toEmpty.db", "toDatabase.db"}) {
        SCOPED_TRACE(link);
        ExceptionStruct ex{};
        // absolute only completes the path and does not resolve the link, so the queue is given
        // the link itself.
        QueueSettings settings = settingsFor(std::filesystem::absolute(link));
        EXPECT_EQ(createQueue(&settings, &ex), nullptr);
        EXPECT_STREQ(ex.errorCode, "resource.db.unavailable");
        EXPECT_THAT(ex.message, HasSubstr(link));
    }
    // The target would exist now if the dangling link had been followed.
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_EQ(std::filesystem::file_size("empty"), 0U);
    EXPECT_TRUE(std::filesystem::is_symlink("toEmpty.db"));
    // The database itself, opened by its own path, still works.
    EXPECT_EQ(Queue(settingsFor(file_)).peek(), "5:1");
}

TEST_F(SQLiteQueueTest, ShutdownKeepsTheEntriesAndDestroyDeletesThem)
{
    {
        Queue q(settingsFor(file_));
        q.put({5, 1, 10, "first"});
        // The blob is much longer than the size given for it, so the checks below can tell the
        // stored bytes from the claimed size.
        q.put({7, 2, 20, std::string(2000, 'b')});
        // A second queue in the same file and table, told apart by its name alone.
        Queue other(settingsFor(file_, "connection_b"));
        other.put({5, 3, 30, "other"});
    }
    // The file may be read and written by its owner and by nobody else.
    EXPECT_EQ(fileMode(file_), 0600);

    Queue again(settingsFor(file_));
    // The counters of a reopened queue come from the stored rows: 10 + 20 bytes, without the 30 of
    // connection_b.
    EXPECT_EQ(again.counters(), "2 entries, 30 bytes");
    QueueEntryArr *arr = again.get()->peekWithSamePriority(again.get(), -1, -1, &again.ex);
    ASSERT_NE(arr, nullptr);
    // Only the highest priority, 7, is handed out, though an entry with priority 5 is stored too.
    ASSERT_EQ(arr->len, 1U);
    EXPECT_EQ(
        std::string(arr->entries[0].embeddedObject.data, arr->entries[0].embeddedObject.dataLen),
        std::string(2000, 'b'));
    EXPECT_EQ(arr->entries[0].sizeInBytes, 20);
    EXPECT_TRUE(arr->entries[0].isPersistent);
    EXPECT_STREQ(arr->entries[0].embeddedType, "MSG_RAW|publish");
    freeQueueEntryArr(arr);

    again.get()->destroy(again.address(), &again.ex);
    // The handle is null now, so the destructor of again does not shut it down a second time.
    EXPECT_EQ(again.get(), nullptr);
    EXPECT_EQ(again.error(), "");
    EXPECT_EQ(Queue(settingsFor(file_)).counters(), "0 entries, 0 bytes, empty");
    // destroy deletes the rows of its own queue name and leaves other queues in the file alone.
    EXPECT_EQ(Queue(settingsFor(file_, "connection_b")).peek(), "5:3");
}

TEST_F(SQLiteQueueTest, RefusesBadSettingsWithAnError)
{
    QueueSettings unterminated = settingsFor(file_);
    // Fills the array to its last byte, so a search for the closing NUL has to stop at the size of
    // the array.
    std::memset(unterminated.databaseFile, 'a', sizeof unterminated.databaseFile);
    QueueSettings noName = settingsFor(file_, "");
    QueueSettings missingDirectory = settingsFor("no/such/directory/queue.db");
    const struct {
        const char *name;
        const QueueSettings *settings;
        const char *errorCode;
    } cases[] = {
        {"no settings", nullptr, "user.illegalArgument"},
        {"a file name without end", &unterminated, "user.illegalArgument"},
        {"no queue name", &noName, "user.illegalArgument"},
        {"a missing directory", &missingDirectory, "resource.db.unavailable"},
    };
    for (const auto &c : cases) {
        ExceptionStruct ex{};
        // Null instead of a handle is the sign of failure; the reason is in ex.
        EXPECT_EQ(createQueue(c.settings, &ex), nullptr) << c.name;
        EXPECT_STREQ(ex.errorCode, c.errorCode) << c.name;
        EXPECT_THAT(ex.message, HasSubstr("[SQLiteQueue.c:")) << c.name;
    }
}

TEST_F(SQLiteQueueTest, AHostileTablePrefixIsRefusedAndHarmsNothing)
{
    Queue q(settingsFor(file_));
    q.put({5, 1, 10, "kept"});
    for (const char *prefix : {"", "QV_\"; DROP TABLE \"QV_ENTRIES\"; --", "QV ", "a-b", "QV_\"",
                               "Ä", "ABCDEFGHIJKLMNOPQRST"}) {
        QueueSettings settings = settingsFor(file_, "connection_a", "");
        // memcpy instead of strncpy0 allows a prefix that fills the array without a closing NUL;
        // strncpy0 would shorten it to one that might be accepted. Shorter prefixes end in the
        // zeros that are already there.
        std::memcpy(settings.tableNamePrefix, prefix,
                    std::min(std::strlen(prefix), sizeof settings.tableNamePrefix));
        ExceptionStruct ex{};
        EXPECT_EQ(createQueue(&settings, &ex), nullptr) << prefix;
        EXPECT_STREQ(ex.errorCode, "user.illegalArgument") << prefix;
    }
    EXPECT_EQ(q.peek(), "5:1");
    // 19 characters made of capitals, an underscore and a digit are accepted. File and queue name
    // are those of q, but the other prefix leads to a table of its own, so the peek finds nothing.
    Queue longest(settingsFor(file_, "connection_a", "ABCDEFGHIJKLMNOPQ_9"));
    EXPECT_EQ(longest.error(), "");
    EXPECT_EQ(longest.peek(), "");
}

TEST_F(SQLiteQueueTest, AQueueNameWithQuotesIsJustAName)
{
    Queue plain(settingsFor(file_, "x"));
    plain.put({5, 1, 10, "plain"});
    // Pasted into a statement, this name would make the condition true for every row, and the new
    // queue would count the entry of plain.
    Queue quoted(settingsFor(file_, "x' OR '1'='1"));
    Queue doubleQuoted(settingsFor(file_, "x\"); DELETE FROM \"QV_ENTRIES\"; --"));
    ASSERT_NE(quoted.get(), nullptr);
    ASSERT_NE(doubleQuoted.get(), nullptr);
    EXPECT_EQ(quoted.counters(), "0 entries, 0 bytes, empty");
    quoted.put({6, 2, 10, "quoted"});
    // Clears the queue whose name contains a DELETE statement; the entries of the other two must
    // survive it.
    doubleQuoted.get()->clear(doubleQuoted.get(), &doubleQuoted.ex);
    EXPECT_EQ(quoted.peek(), "6:2");
    EXPECT_EQ(plain.peek(), "5:1");
    // destroy has to treat the name as a mere value too, or it would delete the row of plain.
    quoted.get()->destroy(quoted.address(), &quoted.ex);
    EXPECT_EQ(plain.counters(), "1 entries, 10 bytes");
}

TEST_F(SQLiteQueueTest, AReadOnlyDatabaseFileIsACleanError)
{
    {
        Queue q(settingsFor(file_));
        q.put({5, 1, 10, "kept"});
    }
    // Root may write any file, so the attempt runs as another user.
    std::filesystem::permissions(std::filesystem::current_path(),
                                 std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // Nobody may write the file any more; others may read it, so the child fails at writing and
    // not at finding or reading it.
    chmod(file_.c_str(), 0444);
    // A process of its own can give up its user id for good without affecting the tests that
    // follow.
    const pid_t child = fork();
    if (child == 0) {
        // Status 3 sets a failed change of user apart from a failed check, which gives 1.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
        ExceptionStruct ex{};
        QueueSettings settings = settingsFor(file_);
        QueueHandle *handle = createQueue(&settings, &ex);
        // The result travels in the exit status, because a failed expectation in the child would
        // not reach the parent. _exit skips the exit handlers and buffers inherited from the
        // parent.
        _exit(handle == nullptr && std::strcmp(ex.errorCode, "resource.db.unavailable") == 0 &&
                      std::strstr(ex.message, file_.c_str()) != nullptr
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Queue(settingsFor(file_)).peek(), "5:1");
}

TEST_F(SQLiteQueueTest, AnEntryThatPutHasReturnedIsInTheFile)
{
    Queue q(settingsFor(file_));
    q.put({5, 7, 10, "durable"});
    // A second connection sees the committed row, as a process after a crash would.
    sqlite3 *db = nullptr;
    // Opened while the queue still has the file open, so the row cannot owe its presence to work
    // done at shutdown.
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT queueName, blob FROM QV_ENTRIES", -1, &row, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(row, 0)), "connection_a");
    EXPECT_EQ(std::string(static_cast<const char *>(sqlite3_column_blob(row, 1))), "durable");
    sqlite3_finalize(row);
    sqlite3_stmt *mode = nullptr;
    // Write-ahead logging is a property stored in the database file, so this connection sees the
    // mode that the queue has set.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);
    sqlite3_close(db);
}

TEST_F(SQLiteQueueTest, LogsThroughTheCallersFunctionUpToItsLevel)
{
    // Stands outside the block, because shutdown may still log.
    LogLines log;
    const QueueSettings settings = log.settingsFor(file_);
    {
        Queue q(settings);
        q.put({5, 1, 10, "x"});
    }
    // The comparison covers the whole log, so put and shutdown must not write anything at INFO or
    // below.
    EXPECT_EQ(log.lines, "3 3 SQLiteQueue opened queue 'connection_a' with 0 entries\n");
}

TEST_F(SQLiteQueueTest, RendersAnEntryForTheLog)
{
    QueueEntry entry{};
    entry.uniqueId = 77;
    entry.priority = 9;
    entry.sizeInBytes = 321;
    strncpy0(entry.embeddedType, "MSG_RAW|publish", sizeof entry.embeddedType);
    // The literal is split because "\05" would be read as one octal escape. The length is given
    // because the text would otherwise end at the first NUL: 8 bytes before the split and 7 after
    // it make 15.
    std::string blob("qos\0key\0"
                     "5\0hello",
                     15);
    entry.embeddedObject = {blob.size(), blob.data()};
    const auto text = [&](int limit) {
        // The text is allocated by the library, so the pointer releases it with quarvelFree.
        std::unique_ptr<char, void (*)(void *)> xml(queueEntryToXml(&entry, limit), quarvelFree);
        return std::string(xml.get());
    };
    EXPECT_EQ(text(200), "<QueueEntry id='77' priority='9' persistent='false' "
                         "type='MSG_RAW|publish' sizeInBytes='321'>\n"
                         " <content size='15'><![CDATA[qos*key*5*hello]]></content>\n"
                         "</QueueEntry>");
    // Only the first three bytes are shown, followed by dots that mark the cut.
    EXPECT_THAT(text(3), HasSubstr("<![CDATA[qos ...]]>"));
    // An entry without data has a null pointer and must still render, with size 0.
    entry.embeddedObject = {};
    EXPECT_THAT(text(200), HasSubstr("<content size='0'><![CDATA[]]>"));
}

TEST_F(SQLiteQueueTest, FourPuttersAndOneTakerShareAQueue)
{
    Queue q(settingsFor(file_));
    constexpr int putters = 4, perPutter = 25;
    // Counts the entries that were removed, not those that were peeked. It is atomic, while seen
    // needs no lock: only the taker touches it until the threads are done.
    std::atomic<int> taken{0};
    std::set<std::int64_t> seen;
    // Threads 0 to 3 put, and the last one, number 4, takes.
    inParallel(putters + 1, [&](int i) {
        if (i < putters) {
            for (int n = 0; n < perPutter; ++n) {
                ExceptionStruct ex{};
                // Thread number times 1000 plus n makes the ids unique: thread 2 uses 2000 to
                // 2024. The error record is local, since one shared by all threads would be
                // written by several at once.
                putEntry(q.get(), {n % 3, i * 1000 + n, 10, "x"}, ex);
                EXPECT_STREQ(ex.errorCode, "") << ex.message;
            }
            return;
        }
        // Bounded in time, not in rounds: under load a putter's commit can take many empty rounds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (taken < putters * perPutter && std::chrono::steady_clock::now() < end) {
            ExceptionStruct ex{};
            QueueEntryArr *arr = q.get()->peekWithSamePriority(q.get(), 5, -1, &ex);
            ASSERT_NE(arr, nullptr) << ex.message;
            for (std::uint32_t e = 0; e < arr->len; ++e)
                seen.insert(arr->entries[e].uniqueId);
            // Shares its entries with arr instead of copying them, so they are freed once, through
            // arr.
            QueueEntryArr removal{arr->len, arr->entries};
            taken += q.get()->randomRemove(q.get(), &removal, &ex);
            freeQueueEntryArr(arr);
        }
    });
    EXPECT_EQ(taken, putters * perPutter);
    // 100 distinct ids together with 100 removals mean that no entry was lost and none was counted
    // twice.
    EXPECT_EQ(seen.size(), std::size_t(putters * perPutter));
    EXPECT_EQ(q.counters(), "0 entries, 0 bytes, empty");
}

} // namespace
} // namespace org::quarvel::test
