/* The persistent queue over SQLite. Every entry of every queue of one table prefix is a row of the
 * table <prefix>ENTRIES, keyed by queue name, priority and unique id.
 *
 * Lock order: the queue's mutex, then SQLite's own locks on the file. */
#include "quarvelQueueC/QueueInterface.h"

#include "quarvelClientC/util/errorCodes.h"
#include "quarvelClientC/util/helper.h"

#include <sqlite3.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define ME "SQLiteQueue"
/* How long a statement waits for another process's transaction before it fails. */
#define BUSY_TIMEOUT_MILLIS 10000
/* An entry's size estimate is a 32-bit value: sums of them fit in 64 bits. */
#define MAX_ENTRY_SIZE INT32_MAX

// The private state behind a QueueHandle, reached through its privateObject. createQueue()
// allocates it zeroed, so a pointer that is still NULL means that opening did not get that far;
// closeQueue() relies on this to release a half-opened queue. The statements are prepared once and
// reset after use, so that they can run again.
typedef struct Queue {
    QueueHandle *handle;
    QueueSettings settings;
    sqlite3 *db;
    sqlite3_stmt *insert;
    sqlite3_stmt *peek;
    sqlite3_stmt *peekUnranked;
    sqlite3_stmt *remove;
    sqlite3_stmt *removeRow;
    sqlite3_stmt *begin;
    sqlite3_stmt *commit;
    sqlite3_stmt *rollback;
    pthread_mutex_t mutex; /* guards everything below and every use of db */
    // Both counters are read from the table once, at opening, and then adjusted by what this
    // handle's successful statements changed. Rows that another process writes meanwhile do not
    // show in them.
    int32_t numOfEntries;
    int64_t numOfBytes;
    // Longest case: 19 characters of prefix, 7 of ENTRIES, two quotes and the terminator make 29
    // bytes of the 36.
    char table[QUEUE_PREFIX_MAX + 16]; /* the quoted table name */
} Queue;

static void setError(ExceptionStruct *ex, const char *code, int line, const char *format, ...)
    QUARVEL_PRINTF(4, 5);

// Writes the code and a message that starts with the source position, both cut to the size of
// their fields. A NULL ex is accepted and drops the report, so callers need no test of their own.
static void setError(ExceptionStruct *ex, const char *code, int line, const char *format, ...)
{
    if (ex == NULL)
        return;
    snprintf(ex->errorCode, sizeof ex->errorCode, "%s", code);
    int used = snprintf(ex->message, sizeof ex->message, "[%s.c:%d] ", ME, line);
    // With no room left after the position, the remaining size computed below would be zero or
    // wrap round to a huge value.
    if (used < 0 || (size_t)used >= sizeof ex->message)
        return;
    va_list values;
    va_start(values, format);
    vsnprintf(ex->message + used, sizeof ex->message - (size_t)used, format, values);
    va_end(values);
}

// A macro, so that __LINE__ is the place of the failure and not one inside setError().
#define FAIL(ex, code, ...) setError(ex, code, __LINE__, __VA_ARGS__)
// Takes the connection's latest error text. On an open queue it must run with the mutex still
// held, or another thread's call could replace that text first.
#define FAIL_DB(ex, q, what)                                                                       \
    FAIL(ex, "resource.db.unavailable", "%s failed for queue '%s': %s", what,                      \
         (q)->settings.queueName, sqlite3_errmsg((q)->db))

// The log function receives the address of the handle's callerData field, so a line has to be
// logged while the handle still exists. The arguments are evaluated only when the line is really
// passed on.
#define LOG(q, level, ...)                                                                         \
    do {                                                                                           \
        if ((q)->settings.logFunction != NULL && (level) <= (q)->settings.logLevel)                \
            (q)->settings.logFunction(&(q)->handle->callerData, (q)->settings.logLevel, level, ME, \
                                      __VA_ARGS__);                                                \
    } while (0)

// memchr looks no further than the field, so a text that fills it without a terminator is detected
// without reading past its end.
static bool isTerminated(const char *text, size_t size)
{
    return memchr(text, '\0', size) != NULL;
}

// The prefix becomes part of the SQL text, since a table name cannot be a bound parameter; this
// check keeps quotes and other syntax out of it. The character ranges are spelled out, so the
// answer does not depend on the locale.
static bool isValidPrefix(const char *prefix)
{
    // strnlen stops at 20, the size of the field: a length of 19 passes, while 20 means that the
    // terminator is missing.
    size_t length = strnlen(prefix, QUEUE_PREFIX_MAX);
    if (length == 0 || length >= QUEUE_PREFIX_MAX)
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = prefix[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    }
    return true;
}

static Queue *queueOf(QueueHandle *handle)
{
    return handle != NULL ? handle->privateObject : NULL;
}

/* Runs a statement that returns no rows, or whose rows do not matter. */
static bool runOnce(sqlite3_stmt *statement)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        ;
    // Needed after success and failure alike: a statement has to be reset before new values can be
    // bound to it. The result was taken from the step, so the reset does not hide it.
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

/* The statement text with the table name put in; NULL when memory runs out. */
static char *withTable(const Queue *q, const char *format)
{
    // Leaves room for two table names, the most that a format here uses; formats with fewer leave
    // the spare arguments unused, which printf permits. A format of 50 characters and a table name
    // of 12 reserve 50 + 24 + 1 = 75 bytes. A format must not contain any other percent sign.
    size_t size = strlen(format) + strlen(q->table) * 2 + 1;
    char *sql = malloc(size);
    if (sql != NULL)
        snprintf(sql, size, format, q->table, q->table);
    return sql;
}

// Runs SQL once without keeping a statement, for the connection's settings and for the table
// itself. SQLite allocates the message, hence sqlite3_free; if there is none, the general text of
// the result code is reported.
static bool execute(Queue *q, const char *format, ExceptionStruct *ex)
{
    char *sql = withTable(q, format);
    if (sql == NULL) {
        FAIL(ex, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "no memory for a statement");
        return false;
    }
    char *message = NULL;
    int rc = sqlite3_exec(q->db, sql, NULL, NULL, &message);
    free(sql);
    if (rc != SQLITE_OK)
        FAIL(ex, "resource.db.unavailable", "setting up queue '%s' failed: %s",
             q->settings.queueName, message != NULL ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Compiles a statement for its caller to finalize. On failure ex is filled and the pointer stays
// or becomes NULL, which sqlite3_finalize accepts, so callers can clean up without asking how far
// they got.
static bool prepare(Queue *q, const char *format, sqlite3_stmt **statement, ExceptionStruct *ex)
{
    char *sql = withTable(q, format);
    if (sql == NULL) {
        FAIL(ex, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "no memory for a statement");
        return false;
    }
    int rc = sqlite3_prepare_v2(q->db, sql, -1, statement, NULL);
    free(sql);
    if (rc != SQLITE_OK) {
        FAIL_DB(ex, q, "preparing a statement");
        return false;
    }
    return true;
}

// Parameter 1 is the queue name in the statements that are passed here. SQLITE_STATIC makes SQLite
// keep the pointer instead of a copy; it points into q->settings, which outlives the statements. A
// reset keeps bindings, so one call serves later runs too.
static bool bindQueueName(Queue *q, sqlite3_stmt *statement)
{
    return sqlite3_bind_text(statement, 1, q->settings.queueName, -1, SQLITE_STATIC) == SQLITE_OK;
}

// Also releases a queue whose opening failed half way, since finalizing or closing NULL does
// nothing. The statements go before the connection they belong to. The mutex must be unlocked by
// now, because destroying a locked one is undefined. What is stored in the file stays there.
static void closeQueue(Queue *q)
{
    sqlite3_stmt *statements[] = {q->insert,    q->peek,  q->peekUnranked, q->remove,
                                  q->removeRow, q->begin, q->commit,       q->rollback};
    for (size_t i = 0; i < sizeof statements / sizeof statements[0]; i++)
        sqlite3_finalize(statements[i]);
    sqlite3_close_v2(q->db);
    pthread_mutex_destroy(&q->mutex);
    free(q->handle);
    free(q);
}

/* The file gets mode 0600 when it is new; an existing one keeps its mode. A symbolic link at the
 * path is refused, so that nothing is created or turned into a database where it points. */
static bool createFile(const char *path, ExceptionStruct *ex)
{
    // O_NOFOLLOW makes open fail when the last part of the path is a link. There is no O_EXCL, so
    // an existing file is simply opened. SQLite takes a new file of length 0 as an empty database.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        FAIL(ex, "resource.db.unavailable",
             "the database file '%s' cannot be opened for writing: %s", path, strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

// Brings the connection into the state that the other functions rely on: writable, waiting for
// other processes, journaled, and with the table present. Whatever was opened before a failure
// stays in q, where createQueue() has closeQueue() release it.
static bool openDatabase(Queue *q, ExceptionStruct *ex)
{
    const char *path = q->settings.databaseFile;
    if (!createFile(path, ex))
        return false;
    // SQLITE_OPEN_CREATE is left out because createFile() has already made the file with its mode.
    // SQLITE_OPEN_NOMUTEX switches off SQLite's own serialisation of the connection, so threads
    // sharing it depend on the queue's mutex.
    if (sqlite3_open_v2(path, &q->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        NULL) != SQLITE_OK) {
        FAIL(ex, "resource.db.unavailable", "the database file '%s' cannot be opened: %s", path,
             q->db != NULL ? sqlite3_errmsg(q->db) : "out of memory");
        return false;
    }
    // SQLite can fall back to a read-only connection and still report success. Testing here makes
    // the opening fail instead of the first write.
    if (sqlite3_db_readonly(q->db, "main") == 1) {
        FAIL(ex, "resource.db.unavailable", "the database file '%s' is read-only", path);
        return false;
    }
    // Set before the first statement, so that the switch to WAL and the creation of the table wait
    // for another process as well.
    sqlite3_busy_timeout(q->db, BUSY_TIMEOUT_MILLIS);

    sqlite3_stmt *journal = NULL;
    bool isWal =
        sqlite3_prepare_v2(q->db, "PRAGMA journal_mode=WAL", -1, &journal, NULL) == SQLITE_OK &&
        sqlite3_step(journal) == SQLITE_ROW &&
        sqlite3_stricmp((const char *)sqlite3_column_text(journal, 0), "wal") == 0;
    sqlite3_finalize(journal);
    if (!isWal) {
        FAIL(ex, "resource.db.unavailable", "the database file '%s' cannot be journaled: %s", path,
             sqlite3_errmsg(q->db));
        return false;
    }
    // The synchronous setting belongs to the connection, not to the file, so it is made at each
    // opening; with FULL, the WAL is synced at each commit. The table's primary key is what lets
    // put() recognise an entry that is already stored.
    return execute(q, "PRAGMA synchronous=FULL", ex) &&
           execute(q,
                   "CREATE TABLE IF NOT EXISTS %s (queueName TEXT NOT NULL, prio INTEGER NOT NULL,"
                   " dataId INTEGER NOT NULL, persistent INTEGER NOT NULL,"
                   " sizeInBytes INTEGER NOT NULL, embeddedType TEXT NOT NULL, blob BLOB NOT NULL,"
                   " PRIMARY KEY (queueName, prio, dataId))",
                   ex);
}

// Sets the counters that later calls only adjust. COALESCE is needed because SUM over no rows
// gives NULL. Three rows with the sizes 100, -5 and a text that is no number count as 3 entries
// and 100 bytes.
static bool countEntries(Queue *q, ExceptionStruct *ex)
{
    sqlite3_stmt *count = NULL;
    // Sizes that cannot be an entry's count as 0 here, as they do when their row is removed.
    bool done = prepare(q,
                        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN typeof(sizeInBytes) = 'integer'"
                        " AND sizeInBytes BETWEEN 0 AND ?2 THEN sizeInBytes ELSE 0 END), 0)"
                        " FROM %s WHERE queueName = ?1",
                        &count, ex) &&
                bindQueueName(q, count) &&
                sqlite3_bind_int64(count, 2, MAX_ENTRY_SIZE) == SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW;
    if (done) {
        sqlite3_int64 entries = sqlite3_column_int64(count, 0);
        // More rows than the counter can hold count as INT32_MAX instead of turning into a
        // negative number.
        q->numOfEntries = entries > INT32_MAX ? INT32_MAX : (int32_t)entries;
        q->numOfBytes = sqlite3_column_int64(count, 1);
    } else if (ex == NULL || ex->errorCode[0] == '\0') {
        // prepare() has already described its own failure; a failed bind or step still needs its
        // message.
        FAIL_DB(ex, q, "counting the entries");
    }
    sqlite3_finalize(count);
    return done;
}

// The table must exist by now. The chain stops at the first failure: prepare() has then filled ex,
// while a failed bind leaves it empty for createQueue() to fill. Both peeks list the same columns,
// which takeRow(), isPoison() and peekRows() read by position, the row id at 6. SQLite takes a
// negative LIMIT as no limit, so the caller's bound can be passed on unchanged. BEGIN IMMEDIATE
// takes the write lock at once, so the wait for another process comes before the first delete.
static bool prepareStatements(Queue *q, ExceptionStruct *ex)
{
    return prepare(q,
                   "INSERT OR IGNORE INTO %s (queueName, prio, dataId, persistent, sizeInBytes,"
                   " embeddedType, blob) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   &q->insert, ex) &&
           prepare(q,
                   "SELECT prio, dataId, persistent, sizeInBytes, embeddedType, blob, rowid"
                   " FROM %s WHERE queueName = ?1 AND prio ="
                   " (SELECT MAX(prio) FROM %s WHERE queueName = ?1) ORDER BY dataId LIMIT ?2",
                   &q->peek, ex) &&
           // No MAX reaches a row without a priority. A query of its own keeps the peek's use of
           // the index, which an OR in the one above loses.
           prepare(q,
                   "SELECT prio, dataId, persistent, sizeInBytes, embeddedType, blob, rowid"
                   " FROM %s WHERE queueName = ?1 AND prio IS NULL LIMIT ?2",
                   &q->peekUnranked, ex) &&
           prepare(q,
                   "DELETE FROM %s WHERE queueName = ?1 AND prio = ?2 AND dataId = ?3"
                   " RETURNING sizeInBytes",
                   &q->remove, ex) &&
           prepare(q, "DELETE FROM %s WHERE queueName = ?1 AND rowid = ?2 RETURNING sizeInBytes",
                   &q->removeRow, ex) &&
           prepare(q, "BEGIN IMMEDIATE", &q->begin, ex) && prepare(q, "COMMIT", &q->commit, ex) &&
           prepare(q, "ROLLBACK", &q->rollback, ex) && bindQueueName(q, q->insert) &&
           bindQueueName(q, q->peek) && bindQueueName(q, q->peekUnranked) &&
           bindQueueName(q, q->remove) &&
           bindQueueName(q, q->removeRow);
}

// Tests the limits against the counters and then inserts the row, which SQLite commits by itself
// as no transaction is open. The limits come before the search for a duplicate, so putting a
// stored entry again into a full queue reports an overflow.
static void put(QueueHandle *handle, const QueueEntry *entry, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    Queue *q = queueOf(handle);
    if (q == NULL || entry == NULL) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "put() needs a queue and an entry");
        return;
    }
    const BlobHolder *blob = &entry->embeddedObject;
    // The blob's length has to fit the int that sqlite3_bind_blob takes. The type is bound with
    // length -1, which reads up to its terminator, so there must be one.
    if (!isTerminated(entry->embeddedType, sizeof entry->embeddedType) ||
        (blob->dataLen > 0 && blob->data == NULL) || blob->dataLen > INT32_MAX ||
        entry->sizeInBytes < 0 || entry->sizeInBytes > MAX_ENTRY_SIZE) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT,
             "put() of entry %" PRId64 " has no valid type, size or blob", entry->uniqueId);
        return;
    }

    pthread_mutex_lock(&q->mutex);
    const QueueSettings *s = &q->settings;
    // Subtracting cannot overflow here, whereas adding to a sum near INT64_MAX could. With a limit
    // of 1000 and 950 bytes held, an entry of 50 passes and one of 51 does not. If a queue is
    // reopened with a limit below what it holds, the difference is negative and even an entry of
    // size 0 is refused.
    if (s->maxNumOfBytes >= 0 && entry->sizeInBytes > s->maxNumOfBytes - q->numOfBytes) {
        FAIL(ex, "resource.overflow.queue.bytes",
             "queue '%s' holds %" PRId64 " of at most %" PRId64 " bytes, entry %" PRId64
             " with %" PRId64 " bytes does not fit",
             s->queueName, q->numOfBytes, s->maxNumOfBytes, entry->uniqueId, entry->sizeInBytes);
    } else if (s->maxNumOfEntries >= 0 && q->numOfEntries >= s->maxNumOfEntries) {
        FAIL(ex, "resource.overflow.queue.entries",
             "queue '%s' holds its maximum of %" PRId32 " entries, entry %" PRId64 " does not fit",
             s->queueName, s->maxNumOfEntries, entry->uniqueId);
    } else {
        sqlite3_stmt *insert = q->insert;
        sqlite3_bind_int(insert, 2, entry->priority);
        sqlite3_bind_int64(insert, 3, entry->uniqueId);
        sqlite3_bind_int(insert, 4, entry->isPersistent ? 1 : 0);
        sqlite3_bind_int64(insert, 5, entry->sizeInBytes);
        sqlite3_bind_text(insert, 6, entry->embeddedType, -1, SQLITE_STATIC);
        // A null pointer would be bound as NULL, which breaks the column's NOT NULL; OR IGNORE
        // would then skip the row without an error. The empty string gives a blob of length 0
        // instead.
        sqlite3_bind_blob(insert, 7, blob->dataLen > 0 ? blob->data : "", (int)blob->dataLen,
                          SQLITE_STATIC);
        if (!runOnce(insert)) {
            FAIL_DB(ex, q, "put()");
        } else if (sqlite3_changes(q->db) == 1) {
            // Reached only when a row was really added. An ignored duplicate reports 0 changes,
            // and counting it would let the counters drift away from the table.
            q->numOfEntries++;
            q->numOfBytes += entry->sizeInBytes;
            LOG(q, QUARVEL_LOG_TRACE, "put entry %" PRId64 " of priority %d into '%s'",
                entry->uniqueId, entry->priority, s->queueName);
        }
        // Type and blob were bound without a copy and point into the caller's memory, so SQLite
        // must not keep them after the return. This clears the queue name too, which is therefore
        // bound again for the next put.
        sqlite3_clear_bindings(insert);
        bindQueueName(q, insert);
    }
    pthread_mutex_unlock(&q->mutex);
}

/* The size that the counters hold for a stored size: an impossible one counts as 0. */
static int64_t countedSize(sqlite3_stmt *row, int column)
{
    // Follows the same rule as the query in countEntries(). If the two differed, removing such a
    // row would subtract something other than what it had added.
    if (sqlite3_column_type(row, column) != SQLITE_INTEGER)
        return 0;
    sqlite3_int64 size = sqlite3_column_int64(row, column);
    return size >= 0 && size <= MAX_ENTRY_SIZE ? size : 0;
}

/* Why a stored value is not an integer within [min, max], or NULL when it is. The text names only
 * the value's kind or number, never what a foreign row holds. */
static const char *badInteger(sqlite3_stmt *row, int column, int64_t min, int64_t max, char *text,
                              size_t size)
{
    // The type is tested before the value is read, because sqlite3_column_int64 converts a text or
    // NULL to some number without reporting it.
    int type = sqlite3_column_type(row, column);
    if (type != SQLITE_INTEGER) {
        snprintf(text, size, "not an integer but %s",
                 type == SQLITE_NULL    ? "NULL"
                 : type == SQLITE_FLOAT ? "a real"
                 : type == SQLITE_TEXT  ? "a text"
                                        : "a blob");
        return text;
    }
    sqlite3_int64 value = sqlite3_column_int64(row, column);
    if (value >= min && value <= max)
        return NULL;
    // A stored priority of 40000, for instance, gives "40000, outside [-32768, 32767]".
    snprintf(text, size, "%lld, outside [%" PRId64 ", %" PRId64 "]", (long long)value, min, max);
    return text;
}

/* Logs why the row cannot be read back exactly and answers true; false for a sound row. */
static bool isPoison(Queue *q, sqlite3_stmt *row)
{
    // The column numbers are positions in the two peek statements. A unique id may be any 64-bit
    // integer, so only its type can be wrong. The other columns are not judged here.
    static const struct {
        const char *name;
        int column;
        int64_t min, max;
    } fields[] = {
        {"priority", 0, INT16_MIN, INT16_MAX},
        {"unique id", 1, INT64_MIN, INT64_MAX},
        {"size", 3, 0, MAX_ENTRY_SIZE},
    };
    // The first bad field decides. The reason may point into the buffer of this loop pass, so it
    // has to be logged before the pass ends.
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        char text[80];
        const char *bad =
            badInteger(row, fields[i].column, fields[i].min, fields[i].max, text, sizeof text);
        if (bad != NULL) {
            LOG(q, QUARVEL_LOG_ERROR,
                "the stored row %lld of queue '%s' cannot be read back and is removed: its %s is "
                "%s",
                (long long)sqlite3_column_int64(row, 6), q->settings.queueName, fields[i].name,
                bad);
            return true;
        }
    }
    return false;
}

// Copies the current row. isPoison() must have accepted it first, or the cast to 16 bits could
// change the priority. The blob gets its own memory because SQLite's pointer ends with the next
// step or reset. False means that this memory was not to be had; the entry then owns nothing.
static bool takeRow(sqlite3_stmt *row, QueueEntry *entry)
{
    *entry = (QueueEntry){0};
    entry->priority = (int16_t)sqlite3_column_int(row, 0);
    entry->uniqueId = sqlite3_column_int64(row, 1);
    entry->isPersistent = sqlite3_column_int(row, 2) != 0;
    entry->sizeInBytes = sqlite3_column_int64(row, 3);
    const unsigned char *type = sqlite3_column_text(row, 4);
    if (type != NULL)
        strncpy0(entry->embeddedType, (const char *)type, sizeof entry->embeddedType);
    // The blob is fetched before its length, since fetching may convert the value and the length
    // has to be that of the converted form.
    const void *data = sqlite3_column_blob(row, 5);
    int length = sqlite3_column_bytes(row, 5);
    // An empty blob is given as a NULL pointer with length 0, as set by the zeroing above.
    if (length <= 0)
        return true;
    entry->embeddedObject.data = malloc((size_t)length);
    if (entry->embeddedObject.data == NULL)
        return false;
    memcpy(entry->embeddedObject.data, data, (size_t)length);
    entry->embeddedObject.dataLen = (size_t)length;
    return true;
}

/* Steps a bound DELETE ... RETURNING sizeInBytes and adds what it deleted to the sums. */
static bool stepRemoval(sqlite3_stmt *remove, int32_t *removed, int64_t *bytes)
{
    // RETURNING yields one row per deleted row and none when nothing matched, so the loop counts
    // real deletions. The sums belong to the caller and reach the queue's counters only through
    // endRemoval().
    int rc;
    while ((rc = sqlite3_step(remove)) == SQLITE_ROW) {
        *bytes += countedSize(remove, 0);
        (*removed)++;
    }
    sqlite3_reset(remove);
    return rc == SQLITE_DONE;
}

/* Commits the removals of the transaction and counts them, or rolls them back. */
static bool endRemoval(Queue *q, bool done, int32_t removed, int64_t bytes)
{
    // done is false when BEGIN or a delete has failed, and then no commit is tried. The counters
    // change only after a successful commit, so a failure leaves them as they were.
    done = done && runOnce(q->commit);
    if (done) {
        q->numOfEntries -= removed;
        q->numOfBytes -= bytes;
    } else if (!sqlite3_get_autocommit(q->db)) {
        // Autocommit is off only while a transaction is open. After a failed BEGIN, or when SQLite
        // has rolled back by itself, there is nothing to undo and ROLLBACK would be an error.
        runOnce(q->rollback);
    }
    return done;
}

/* Deletes the rows by their row ids in one transaction; the queue's mutex held. */
static bool removeRows(Queue *q, const sqlite3_int64 *rowids, size_t count)
{
    // Row ids are used because an unreadable row may have a NULL or a text as its key, which the
    // delete by priority and unique id cannot name.
    int32_t removed = 0;
    int64_t bytes = 0;
    bool done = runOnce(q->begin);
    for (size_t i = 0; done && i < count; i++) {
        sqlite3_bind_int64(q->removeRow, 2, rowids[i]);
        done = stepRemoval(q->removeRow, &removed, &bytes);
    }
    return endRemoval(q, done, removed, bytes);
}

/* Row ids of the rows that cannot be read back exactly. */
typedef struct Poison {
    // Grown by peekRows() but owned by peekWithSamePriority(), which uses the array again in the
    // next round and frees it at the end.
    sqlite3_int64 *rowids;
    size_t count;
    size_t capacity;
} Poison;

/* One run of a bound peek statement into arr. The rows that cannot be read back exactly are not
 * given but collected in poison. False when memory runs out. */
static bool peekRows(Queue *q, sqlite3_stmt *peek, int64_t maxNumOfBytes, QueueEntryArr *arr,
                     size_t *capacity, Poison *poison, int *rc)
{
    // When this returns true, rc tells how the run ended: SQLITE_DONE after the last row,
    // SQLITE_ROW when the byte bound stopped it, and anything else for an error. Resetting the
    // statement is left to the caller in each case.
    int64_t bytes = 0;
    while ((*rc = sqlite3_step(peek)) == SQLITE_ROW) {
        if (isPoison(q, peek)) {
            if (poison->count == poison->capacity) {
                size_t grown = poison->capacity * 2 + 8;
                // The capacity grows from 0 to 8, 24, 56 and so on. The result goes into a
                // variable of its own, because after a failure the old array still exists and has
                // to be freed by the caller.
                sqlite3_int64 *rowids = realloc(poison->rowids, grown * sizeof *rowids);
                if (rowids == NULL)
                    return false;
                poison->rowids = rowids;
                poison->capacity = grown;
            }
            // The row is only noted here; it is deleted after the peek has been reset.
            poison->rowids[poison->count++] = sqlite3_column_int64(peek, 6);
            continue;
        }
        // The size is added before the test. With a bound of 100 and sizes of 60, 30 and 20 the
        // sums are 60, 90 and 110, so two entries are given. The test of len lets the first entry
        // through whatever its size.
        bytes += sqlite3_column_int64(peek, 3);
        if (arr->len > 0 && maxNumOfBytes >= 0 && bytes > maxNumOfBytes)
            break;
        if (arr->len == *capacity) {
            size_t grown = *capacity * 2 + 8;
            QueueEntry *entries = realloc(arr->entries, grown * sizeof *entries);
            if (entries == NULL)
                return false;
            arr->entries = entries;
            *capacity = grown;
        }
        // len is raised only after the row has been copied completely, so emptyEntries() does not
        // meet a half-filled entry.
        if (!takeRow(peek, &arr->entries[arr->len]))
            return false;
        arr->len++;
    }
    return true;
}

// Frees the blobs but keeps the array, so that the next round of a peek can fill it again within
// the same capacity.
static void emptyEntries(QueueEntryArr *arr)
{
    for (uint32_t i = 0; i < arr->len; i++)
        free(arr->entries[i].embeddedObject.data);
    arr->len = 0;
}

// Works in rounds: first the rows without a priority, then those of the highest one. If unreadable
// rows turned up, they are deleted and both reads start again, because such rows use up places of
// the LIMIT or may be the highest priority by themselves. With a row of priority 40000 above sound
// ones of 9, the first round deletes that row and the second gives the 9s.
static QueueEntryArr *peekWithSamePriority(QueueHandle *handle, int32_t maxNumOfEntries,
                                           int64_t maxNumOfBytes, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    Queue *q = queueOf(handle);
    if (q == NULL) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "peekWithSamePriority() needs a queue");
        return NULL;
    }
    QueueEntryArr *arr = calloc(1, sizeof *arr);
    if (arr == NULL) {
        FAIL(ex, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "no memory for the peeked entries");
        return NULL;
    }
    // An empty record and not NULL, since NULL stands for failure.
    if (maxNumOfEntries == 0)
        return arr;

    pthread_mutex_lock(&q->mutex);
    // Bound once for all rounds, as the resets in between keep the values.
    sqlite3_bind_int(q->peek, 2, maxNumOfEntries);
    sqlite3_bind_int(q->peekUnranked, 2, maxNumOfEntries);
    size_t capacity = 0;
    Poison poison = {0};
    bool failed = false, dbFailed = false;
    // Each round with poison deletes it and peeks again, so the rounds end with the rows.
    for (;;) {
        // Forgets the ids of the previous round but keeps their memory.
        poison.count = 0;
        int rc = SQLITE_DONE;
        // Every unranked row is poison, so it adds nothing to arr.
        failed = !peekRows(q, q->peekUnranked, maxNumOfBytes, arr, &capacity, &poison, &rc);
        // Ends the read before the deletion below starts, also when peekRows() gave up in the
        // middle.
        sqlite3_reset(q->peekUnranked);
        if (!failed && rc == SQLITE_DONE) {
            failed = !peekRows(q, q->peek, maxNumOfBytes, arr, &capacity, &poison, &rc);
            sqlite3_reset(q->peek);
        }
        // SQLITE_ROW is no failure: the byte bound ended the run while more rows were waiting.
        dbFailed = !failed && rc != SQLITE_ROW && rc != SQLITE_DONE;
        if (failed || dbFailed || poison.count == 0)
            break;
        // Without this, the next round would append the same entries a second time.
        emptyEntries(arr);
        if (!removeRows(q, poison.rowids, poison.count)) {
            dbFailed = true;
            break;
        }
    }
    free(poison.rowids);
    // Reported before the unlock, because the database's error text belongs to the shared
    // connection.
    if (failed)
        FAIL(ex, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "no memory for the peeked entries of '%s'",
             q->settings.queueName);
    else if (dbFailed)
        FAIL_DB(ex, q, "peekWithSamePriority()");
    pthread_mutex_unlock(&q->mutex);

    if (failed || dbFailed) {
        // Also frees the blobs of the entries that were read before the failure.
        freeQueueEntryArr(arr);
        return NULL;
    }
    return arr;
}

// Works as a whole or not at all: the first delete that fails ends the loop, and endRemoval()
// rolls back those before it. A record that matches no row is no error and just does not raise the
// result: three records of which one is not stored return 2, and a record given twice counts once.
static int32_t randomRemove(QueueHandle *handle, const QueueEntryArr *arr, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    Queue *q = queueOf(handle);
    if (q == NULL || (arr != NULL && arr->len > 0 && arr->entries == NULL)) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "randomRemove() needs a queue and its records");
        return 0;
    }
    // Nothing to remove is a success, and no transaction is opened for it.
    if (arr == NULL || arr->len == 0)
        return 0;

    pthread_mutex_lock(&q->mutex);
    int32_t removed = 0;
    int64_t bytes = 0;
    bool done = runOnce(q->begin);
    for (uint32_t i = 0; done && i < arr->len; i++) {
        sqlite3_bind_int(q->remove, 2, arr->entries[i].priority);
        sqlite3_bind_int64(q->remove, 3, arr->entries[i].uniqueId);
        done = stepRemoval(q->remove, &removed, &bytes);
    }
    if (endRemoval(q, done, removed, bytes)) {
        LOG(q, QUARVEL_LOG_TRACE, "removed %" PRId32 " of %" PRIu32 " entries from '%s'", removed,
            arr->len, q->settings.queueName);
    } else {
        FAIL_DB(ex, q, "randomRemove()");
        // The deletions counted so far were not committed, so none may be reported.
        removed = 0;
    }
    pthread_mutex_unlock(&q->mutex);
    return removed;
}

// The caller holds the mutex. A single DELETE takes effect completely or not at all, so it needs
// no BEGIN of its own, and after it the counters can be set to 0 without counting rows. Rows of
// other queues in the same table are left alone by the queue name.
static bool deleteAll(Queue *q, ExceptionStruct *ex)
{
    sqlite3_stmt *statement = NULL;
    bool done = prepare(q, "DELETE FROM %s WHERE queueName = ?1", &statement, ex) &&
                bindQueueName(q, statement) && runOnce(statement);
    if (done) {
        q->numOfEntries = 0;
        q->numOfBytes = 0;
    } else if (ex == NULL || ex->errorCode[0] == '\0') {
        FAIL_DB(ex, q, "deleting the entries");
    }
    sqlite3_finalize(statement);
    return done;
}

static void clearQueue(QueueHandle *handle, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    Queue *q = queueOf(handle);
    if (q == NULL) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "clear() needs a queue");
        return;
    }
    pthread_mutex_lock(&q->mutex);
    // On failure deleteAll() has already filled ex and left the counters alone, so there is
    // nothing more to do than unlock.
    if (deleteAll(q, ex))
        LOG(q, QUARVEL_LOG_TRACE, "cleared '%s'", q->settings.queueName);
    pthread_mutex_unlock(&q->mutex);
}

// No other thread may still be using the handle, because its mutex and memory go away here.
// Clearing the caller's pointer loses nothing, as q->handle still leads closeQueue() to the
// handle. An illegal argument leaves the pointer as it is.
static void shutdownQueue(QueueHandle **handle, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    Queue *q = handle != NULL ? queueOf(*handle) : NULL;
    if (q == NULL) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "shutdown() needs a queue");
        return;
    }
    *handle = NULL;
    // Logged before closeQueue(), which frees the handle whose field the log function is given.
    LOG(q, QUARVEL_LOG_TRACE, "shutdown of '%s'", q->settings.queueName);
    closeQueue(q);
}

/* Drops the table too once no queue has an entry in it. */
static void destroyQueue(QueueHandle **handle, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    Queue *q = handle != NULL ? queueOf(*handle) : NULL;
    if (q == NULL) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "destroy() needs a queue");
        return;
    }
    *handle = NULL;
    pthread_mutex_lock(&q->mutex);
    if (deleteAll(q, ex)) {
        // The table is shared by the queues of one prefix, so it may go only when no row is left
        // at all. SQLITE_DONE on the first step means just that; a found row or an error keeps the
        // table.
        sqlite3_stmt *any = NULL;
        bool unused =
            prepare(q, "SELECT 1 FROM %s LIMIT 1", &any, ex) && sqlite3_step(any) == SQLITE_DONE;
        sqlite3_finalize(any);
        if (unused)
            execute(q, "DROP TABLE IF EXISTS %s", ex);
        LOG(q, QUARVEL_LOG_TRACE, "destroyed '%s'", q->settings.queueName);
    }
    // Unlocked first, because closeQueue() destroys the mutex. The queue is released whether or
    // not the deletion worked.
    pthread_mutex_unlock(&q->mutex);
    closeQueue(q);
}

static int32_t getNumOfEntries(QueueHandle *handle)
{
    Queue *q = queueOf(handle);
    if (q == NULL)
        return 0;
    // Even a plain read needs the lock, since puts and removals in other threads change the
    // counter.
    pthread_mutex_lock(&q->mutex);
    int32_t entries = q->numOfEntries;
    pthread_mutex_unlock(&q->mutex);
    return entries;
}

static int32_t getMaxNumOfEntries(QueueHandle *handle)
{
    Queue *q = queueOf(handle);
    // Needs no lock, as the settings are not changed after createQueue() has copied them.
    return q != NULL ? q->settings.maxNumOfEntries : 0;
}

static int64_t getNumOfBytes(QueueHandle *handle)
{
    Queue *q = queueOf(handle);
    if (q == NULL)
        return 0;
    // Locked for the same reason as in getNumOfEntries(): the sum may be changing in another
    // thread.
    pthread_mutex_lock(&q->mutex);
    int64_t bytes = q->numOfBytes;
    pthread_mutex_unlock(&q->mutex);
    return bytes;
}

static int64_t getMaxNumOfBytes(QueueHandle *handle)
{
    Queue *q = queueOf(handle);
    return q != NULL ? q->settings.maxNumOfBytes : 0;
}

static bool empty(QueueHandle *handle)
{
    // A NULL handle counts as empty, because getNumOfEntries() answers 0 for it.
    return getNumOfEntries(handle) <= 0;
}

// Runs before anything is allocated or opened, so a refusal leaves nothing to release. Terminators
// are tested because the fields are used as plain C strings from then on. The two limits are not
// tested, as a negative one just means no limit.
static bool checkSettings(const QueueSettings *settings, ExceptionStruct *ex)
{
    if (settings == NULL) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "createQueue() needs its settings");
        return false;
    }
    if (!isTerminated(settings->databaseFile, sizeof settings->databaseFile) ||
        settings->databaseFile[0] == '\0') {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT,
             "the database file name is empty or longer than %d", QUEUE_DBNAME_MAX - 1);
        return false;
    }
    if (!isTerminated(settings->queueName, sizeof settings->queueName) ||
        settings->queueName[0] == '\0') {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, "the queue name is empty or longer than %d",
             QUEUE_ID_MAX - 1);
        return false;
    }
    if (!isValidPrefix(settings->tableNamePrefix)) {
        FAIL(ex, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT,
             "the table name prefix must be 1 to %d letters, digits or '_'", QUEUE_PREFIX_MAX - 1);
        return false;
    }
    return true;
}

QueueHandle *createQueue(const QueueSettings *settings, ExceptionStruct *ex)
{
    initializeQuarvelException(ex);
    if (!checkSettings(settings, ex))
        return NULL;

    Queue *q = calloc(1, sizeof *q);
    QueueHandle *handle = calloc(1, sizeof *handle);
    // The mutex comes last in the condition, so when this branch is taken there is none to
    // destroy. free() accepts NULL for a record that was not allocated.
    if (q == NULL || handle == NULL || pthread_mutex_init(&q->mutex, NULL) != 0) {
        free(q);
        free(handle);
        FAIL(ex, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "no memory for queue '%s'",
             settings->queueName);
        return NULL;
    }
    // From here on the queue owns the handle, and closeQueue() releases both.
    q->handle = handle;
    q->settings = *settings;
    // A prefix of A1_ gives the table name A1_ENTRIES in double quotes. The quotes are needed
    // because a prefix may start with a digit.
    snprintf(q->table, sizeof q->table, "\"%sENTRIES\"", settings->tableNamePrefix);
    *handle = (QueueHandle){
        .privateObject = q,
        .callerData = settings->callerData,
        .put = put,
        .peekWithSamePriority = peekWithSamePriority,
        .randomRemove = randomRemove,
        .clear = clearQueue,
        .shutdown = shutdownQueue,
        .destroy = destroyQueue,
        .getNumOfEntries = getNumOfEntries,
        .getMaxNumOfEntries = getMaxNumOfEntries,
        .getNumOfBytes = getNumOfBytes,
        .getMaxNumOfBytes = getMaxNumOfBytes,
        .empty = empty,
    };

    // The order matters: openDatabase() creates the table that the count reads and against which
    // the statements are compiled.
    if (!openDatabase(q, ex) || !countEntries(q, ex) || !prepareStatements(q, ex)) {
        // Covers the failures that left ex empty, such as a queue name that could not be bound. It
        // has to come before closeQueue(), as the message reads both the settings and the
        // connection.
        if (ex != NULL && ex->errorCode[0] == '\0')
            FAIL_DB(ex, q, "createQueue()");
        closeQueue(q);
        return NULL;
    }
    LOG(q, QUARVEL_LOG_INFO, "opened queue '%s' with %" PRId32 " entries", q->settings.queueName,
        q->numOfEntries);
    return handle;
}

// Frees the blobs first, since they can only be reached through the entries array. NULL is
// accepted.
void freeQueueEntryArr(QueueEntryArr *arr)
{
    if (arr == NULL)
        return;
    emptyEntries(arr);
    free(arr->entries);
    free(arr);
}

void freeQueueEntryArrInternal(QueueEntryArr *arr)
{
    if (arr == NULL)
        return;
    free(arr->entries);
    // Cleared so that a second call on the same record frees nothing.
    arr->entries = NULL;
    arr->len = 0;
}

char *queueEntryToXml(const QueueEntry *entry, int maxContentLen)
{
    if (entry == NULL)
        return strcpyAlloc("<QueueEntry/>");
    const BlobHolder *blob = &entry->embeddedObject;
    // A blob without data shows nothing, whatever length it claims. A negative maxContentLen shows
    // the blob in full.
    size_t shown = blob->data == NULL ? 0 : blob->dataLen;
    if (maxContentLen >= 0 && shown > (size_t)maxContentLen)
        shown = (size_t)maxContentLen;
    char *content = toReadableDump(blob->data != NULL ? blob->data : "", shown);
    if (content == NULL)
        return NULL;

    const char *format = "<QueueEntry id='%" PRId64 "' priority='%d' persistent='%s' type='%.*s'"
                         " sizeInBytes='%" PRId64 "'>\n <content size='%zu'><![CDATA[%s%s]]>"
                         "</content>\n</QueueEntry>";
    // Marks a blob that was cut, while the size attribute still gives the full length: 500 bytes
    // with a maxContentLen of 100 show 100 bytes, these dots and a size of 500.
    const char *more = shown < blob->dataLen && blob->data != NULL ? " ..." : "";
    // Bounds the type to 27 bytes in the output, so a field without a terminator is not read past
    // its end.
    const int typeLength = QUEUE_ENTRY_EMBEDDEDTYPE_LEN - 1;
    const char *persistent = entry->isPersistent ? "true" : "false";
    // This first pass only measures the text. The second one must be given the same values, or the
    // memory would not match what is written.
    int size = snprintf(NULL, 0, format, entry->uniqueId, entry->priority, persistent, typeLength,
                        entry->embeddedType, entry->sizeInBytes, blob->dataLen, content, more);
    char *xml = size < 0 ? NULL : malloc((size_t)size + 1);
    if (xml != NULL)
        snprintf(xml, (size_t)size + 1, format, entry->uniqueId, entry->priority, persistent,
                 typeLength, entry->embeddedType, entry->sizeInBytes, blob->dataLen, content, more);
    freeBlobDump(content);
    return xml;
}
