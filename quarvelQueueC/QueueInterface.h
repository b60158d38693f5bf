/* A persistent queue of prioritised entries, kept in an SQLite database file.
 *
 * createQueue() opens or creates one queue, named by its database file, its queue name and its
 * table name prefix; entries stored under the same three by an earlier process are found again.
 * The handle's slots work on that queue:
 *
 *   put                   stores a copy of the entry and of its blob's bytes; a size outside
 *                         [0, INT32_MAX] is refused as an illegal argument. The entry limit
 *                         fails with "resource.overflow.queue.entries", the byte limit (the sum
 *                         of the entries' sizeInBytes) with "resource.overflow.queue.bytes"; the
 *                         bytes are tested first, a negative limit never stops a put. An entry
 *                         with the priority and unique id of one already stored is not stored
 *                         again. Once put has returned without an error, the entry survives a
 *                         crash of the process (WAL journal, full sync).
 *   peekWithSamePriority  copies of the stored entries of the highest priority present, oldest
 *                         (smallest unique id) first, with their blobs; at most maxNumOfEntries
 *                         of them (negative: no bound) and no more bytes than maxNumOfBytes
 *                         (negative: no bound), except that the first entry is always given when
 *                         any may be. The entries stay stored. The new array is never NULL on
 *                         success: release it with freeQueueEntryArr(). A stored row that cannot
 *                         be read back exactly (a priority that is no 16-bit integer, a unique id
 *                         that is no integer, a size that no put accepts) is never given: it is
 *                         logged as an error, without its content, and deleted.
 *   randomRemove          deletes the stored entries that the records name by priority and unique
 *                         id, in one transaction, and returns how many it deleted.
 *   clear                 deletes every entry of the queue.
 *   shutdown              closes the queue and keeps what is stored; destroy deletes it. Both
 *                         release the handle and set the caller's pointer to NULL, also when they
 *                         report an error.
 *   the counters, empty   answer from what is stored; they never fail. The byte sum counts a
 *                         stored size that no put accepts as 0.
 *
 * Every slot that takes an ExceptionStruct clears it first and fills it on failure. A failed put,
 * randomRemove or clear changes nothing stored; a failed peekWithSamePriority may already have
 * deleted unreadable rows, and a failed destroy may have deleted the entries but kept the table.
 * A handle may be used by several threads: its operations are serialised by its own mutex. One
 * queue should be open in one handle at a time; a second process on the same database file waits
 * for the other's transactions instead of failing.
 *
 * Names and values go into statements as bound parameters only. The table name prefix must match
 * [A-Za-z0-9_]{1,19}. A database file that does not exist is created with mode 0600; a symbolic
 * link at the path is refused ("resource.db.unavailable") and nothing is made where it points. */
#ifndef QUARVEL_QUEUE_INTERFACE_H
#define QUARVEL_QUEUE_INTERFACE_H

#include "quarvelClientC/util/basicDefs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes, the terminator included. */
#define QUEUE_DBNAME_MAX 256
#define QUEUE_ID_MAX 256
#define QUEUE_PREFIX_MAX 20
#define QUEUE_ENTRY_EMBEDDEDTYPE_LEN 28

/* What createQueue() opens; every text must be terminated within its field. */
typedef struct QueueSettings {
    char databaseFile[QUEUE_DBNAME_MAX];
    char queueName[QUEUE_ID_MAX];
    char tableNamePrefix[QUEUE_PREFIX_MAX];
    int32_t maxNumOfEntries;
    int64_t maxNumOfBytes;
    LogFp logFunction; /* NULL: no log lines */
    int logLevel;      /* lines above it are not logged */
    void *callerData;  /* the logFunction's logData points at a field that holds this */
} QueueSettings;

typedef struct QueueEntry {
    int64_t uniqueId;
    int16_t priority;
    bool isPersistent;
    int64_t sizeInBytes;
    char embeddedType[QUEUE_ENTRY_EMBEDDEDTYPE_LEN];
    BlobHolder embeddedObject; /* empty in the records given to randomRemove */
} QueueEntry;

typedef struct QueueEntryArr {
    uint32_t len;
    QueueEntry *entries;
} QueueEntryArr;

typedef struct QueueHandle QueueHandle;

typedef void (*QueuePut)(QueueHandle *queue, const QueueEntry *entry, ExceptionStruct *ex);
typedef QueueEntryArr *(*QueuePeekWithSamePriority)(QueueHandle *queue, int32_t maxNumOfEntries,
                                                    int64_t maxNumOfBytes, ExceptionStruct *ex);
typedef int32_t (*QueueRandomRemove)(QueueHandle *queue, const QueueEntryArr *entries,
                                     ExceptionStruct *ex);
typedef void (*QueueClear)(QueueHandle *queue, ExceptionStruct *ex);
typedef void (*QueueRelease)(QueueHandle **queue, ExceptionStruct *ex);
typedef int32_t (*QueueGetInt)(QueueHandle *queue);
typedef int64_t (*QueueGetLong)(QueueHandle *queue);
typedef bool (*QueueEmpty)(QueueHandle *queue);

struct QueueHandle {
    void *privateObject; /* the queue's own state */
    void *callerData;    /* QueueSettings.callerData */
    QueuePut put;
    QueuePeekWithSamePriority peekWithSamePriority;
    QueueRandomRemove randomRemove;
    QueueClear clear;
    QueueRelease shutdown;
    QueueRelease destroy;
    QueueGetInt getNumOfEntries;
    QueueGetInt getMaxNumOfEntries;
    QueueGetLong getNumOfBytes;
    QueueGetLong getMaxNumOfBytes;
    QueueEmpty empty;
};

/* The settings are copied. On failure NULL comes back, ex says why, and nothing is left open. */
QUARVEL_API QueueHandle *createQueue(const QueueSettings *settings, ExceptionStruct *ex);

/* Releases an array that peekWithSamePriority returned: its entries, their blobs and the record. */
QUARVEL_API void freeQueueEntryArr(QueueEntryArr *arr);
/* Releases the entries array of a record that the caller built with calloc, and empties the
 * record; the record and the bytes of the entries' blobs stay the caller's. */
QUARVEL_API void freeQueueEntryArrInternal(QueueEntryArr *arr);

/* A heap text of the entry for logs, its blob cut after maxContentLen bytes and every NUL shown as
 * '*'; release it with quarvelFree(). NULL when memory runs out. */
QUARVEL_API char *queueEntryToXml(const QueueEntry *entry, int maxContentLen);

#ifdef __cplusplus
}
#endif

#endif
