/* initMutex is taken before any other lock. stateMutex, writenMutex, readnMutex and a request's
 * responseMutex are never held together. */
#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

#include "quarvelClientC/socket/socketInternal.h"
#include "quarvelClientC/util/internal.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DEFAULT_RESPONSE_TIMEOUT 2147483647L
#define DEFAULT_PING_RESPONSE_TIMEOUT 10000L
#define DEFAULT_MAX_UPDATE_THREADS 100
#define DEFAULT_CALLBACK_SESSION_ID "DefaultReplyTokenXy"
#define MAX_CALLBACK_HOST_CHARS 120

/* Free waits in rounds, and complains when a thread needs more than its share of them. */
#define WAIT_ROUND_MILLIS 10
#define CALLBACK_THREAD_ROUNDS 200
#define UPDATE_THREAD_ROUNDS 100

/* A response that comes this quickly is cheaper to poll for than to be woken for. */
#define QUICK_RESPONSE_NANOS 80000

typedef struct UpdateContainer {
    QuarvelAccessUnparsed *xa;
    MsgUnitArr *msgUnitArr;
    CallbackServerUnparsed *callbackServer;
    ExceptionStruct exception;
    SocketMessage socketMessage;
} UpdateContainer;

/* The handle whose update function this thread is running. */
static _Thread_local QuarvelAccessUnparsed *deliveringFor;
/* The handle whose connection this thread reads while it runs an update function: no response
 * can arrive before that function returns. */
static _Thread_local QuarvelAccessUnparsed *readingFor;
/* The handle whose release this update thread does once its update has ended, because free
 * could not start a thread for it. */
static _Thread_local QuarvelAccessUnparsed *releaseAfterUpdate;
/* The handle that started this update thread. */
static _Thread_local QuarvelAccessUnparsed *updateThreadOf;

/* Once a thread has taken itself off its count, the handle may be freed at any moment. */
static void changeCount(QuarvelAccessUnparsed *xa, int *count, int change)
{
    pthread_mutex_lock(&xa->stateMutex);
    /* At 1 too: an update thread may wait for all the others. */
    if (__atomic_add_fetch(count, change, __ATOMIC_RELAXED) <= 1)
        pthread_cond_broadcast(&xa->stateChanged);
    pthread_mutex_unlock(&xa->stateMutex);
}

static int startDetached(pthread_t *thread, void *(*body)(void *), void *argument)
{
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0)
        return error;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    error = pthread_create(thread, &attributes, body, argument);
    pthread_attr_destroy(&attributes);
    return error;
}

static bool isConnected(QuarvelAccessUnparsed *xa)
{
    return xa != NULL && !ATOMIC_GET(xa->isShutdown) && ATOMIC_GET(xa->isInitialized) &&
           xa->connection->isConnected(xa->connection);
}

void raiseNoHandle(const char *operation, ExceptionStruct *e)
{
    RAISE(e, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT,
          "Please provide a valid QuarvelAccessUnparsed pointer to %.16s() ", operation);
}

static void raiseNotConnected(QuarvelAccessUnparsed *xa, const char *operation, ExceptionStruct *e)
{
    RAISE(e, QUARVEL_ERR_COMMUNICATION_NO_CONNECTION, "Not connected to quarvel, %s() failed ",
          operation);
    LOG_WARN(xa, "%s", e->message);
}

static void endCall(QuarvelAccessUnparsed *xa)
{
    changeCount(xa, &xa->runningCalls, -1);
}

/* The end of a call that began with AWAITS_RESPONSE. */
static void endRequest(QuarvelAccessUnparsed *xa)
{
    changeCount(xa, &xa->awaitingCalls, -1);
    endCall(xa);
}

/* What an operation needs, as flags of beginCall(). */
enum { NEEDS_CONNECTION = 1, AWAITS_RESPONSE = 2 };

/* Checks what every operation needs. After true, the handle stays alive until endCall(). */
static bool beginCall(QuarvelAccessUnparsed *xa, const char *operation, int needs,
                      ExceptionStruct *e)
{
    if (xa == NULL) {
        if (e != NULL)
            raiseNoHandle(operation, e);
        else
            printf("[%s:%d] Please provide a valid QuarvelAccessUnparsed pointer to %s() \n",
                   __FILE__, __LINE__, operation);
        return false;
    }
    if (e == NULL) {
        LOG_ERROR(xa, "[%s:%d] Please provide valid exception pointer to %s() ", __FILE__, __LINE__,
                  operation);
        return false;
    }
    changeCount(xa, &xa->runningCalls, 1);
    if (ATOMIC_GET(xa->isShutdown) || ((needs & NEEDS_CONNECTION) && !isConnected(xa))) {
        raiseNotConnected(xa, operation, e);
        endCall(xa);
        return false;
    }
    if ((needs & AWAITS_RESPONSE) && readingFor == xa) {
        RAISE(e, QUARVEL_ERR_USER_WRONG_API_USAGE,
              "%s() would wait forever: it was called from an update function on the thread that "
              "reads the responses, switch on -plugin/socket/multiThreaded",
              operation);
        LOG_ERROR(xa, "%s", e->message);
        endCall(xa);
        return false;
    }
    initializeQuarvelException(e);
    /* From 0 to 1 it wakes a reader that waits for a place among the updates in delivery. */
    if (needs & AWAITS_RESPONSE)
        changeCount(xa, &xa->awaitingCalls, 1);
    return true;
}

static int64_t monotonicNanos(void)
{
    struct timespec now = {0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static long unsentBytes(QuarvelAccessUnparsed *xa)
{
    if (xa == NULL || !ATOMIC_GET(xa->isInitialized))
        return -1;
    return netUnsentBytes(xa->connection->ownedTcp);
}

static bool trafficNow(QuarvelAccessUnparsed *xa, NetTraffic *now)
{
    return xa != NULL && ATOMIC_GET(xa->isInitialized) && netTraffic(xa->connection->ownedTcp, now);
}

/* Counts that only grow: a queue's length reads the same once it has refilled to its cap, and a
 * blocked write returns only once about half of the send buffer is free again. The server's taking
 * counts only up to takenUpTo bytes of ours. With arrivals, bytes that come show a live server,
 * but only while it holds none of ours: one that takes none of them is lost, whatever it sends. */
static bool movedSince(QuarvelAccessUnparsed *xa, QuarvelTrafficMark *mark, int64_t takenUpTo,
                       bool arrivals)
{
    NetTraffic now;
    if (mark == NULL || !trafficNow(xa, &now))
        return false;
    bool moved = (now.taken > mark->taken && mark->taken < takenUpTo) ||
                 (arrivals && now.queued == 0 && now.arrived > mark->arrived);
    *mark = (QuarvelTrafficMark){now.taken, now.arrived};
    return moved;
}

static bool trafficMoved(QuarvelAccessUnparsed *xa, QuarvelTrafficMark *mark)
{
    return movedSince(xa, mark, INT64_MAX, true);
}

static void noteWritten(QuarvelAccessUnparsed *xa)
{
    ATOMIC_SET(xa->writtenAtNanos, monotonicNanos());
}

/* The writes go in steps of this many bytes, so that writtenAtNanos shows a long write that
 * proceeds, to a peer that reads slowly. */
#define WRITE_STEP_BYTES ((size_t)256 * 1024)

/* Counts a step of length bytes that gave sent into *written and the write's *result; false
 * when the step failed, which ends the write. */
static bool countStep(QuarvelAccessUnparsed *xa, int sent, size_t length, size_t *written,
                      int *result)
{
    if (sent != (int)length) {
        *result = sent < 0 ? sent : (int)(*written + (size_t)sent);
        return false;
    }
    noteWritten(xa);
    *written += length;
    *result = (int)*written;
    return true;
}

static int writeLocked(void *userData, int socket, const char *buffer, size_t n)
{
    QuarvelAccessUnparsed *xa = userData;
    QuarvelConnectionUnparsed *conn = xa->connection;
    int (*writeStep)(void *, int, const char *, size_t) =
        conn->zlibWriteBuf != NULL ? writenCompressed : writenPlain;
    size_t done = 0;
    int result = 0;
    pthread_mutex_lock(&xa->writenMutex);
    do {
        size_t step = n - done < WRITE_STEP_BYTES ? n - done : WRITE_STEP_BYTES;
        if (!countStep(xa, writeStep(conn, socket, buffer + done, step), step, &done, &result))
            break;
    } while (done < n);
    pthread_mutex_unlock(&xa->writenMutex);
    return result;
}

static int writePiecesLocked(void *userData, int socket, NetPiece *pieces, size_t count)
{
    QuarvelAccessUnparsed *xa = userData;
    size_t written = 0;
    int result = 0;
    pthread_mutex_lock(&xa->writenMutex);
    for (size_t next = 0; next < count;) {
        /* The next step: up to WRITE_STEP_BYTES of the pieces, which are used up meanwhile. */
        NetPiece step[NET_PIECES_PER_SEND];
        size_t taken = 0;
        size_t length = 0;
        while (next < count && taken < NET_PIECES_PER_SEND && length < WRITE_STEP_BYTES) {
            size_t part = pieces[next].length;
            if (part > WRITE_STEP_BYTES - length)
                part = WRITE_STEP_BYTES - length;
            step[taken++] = (NetPiece){pieces[next].data, part};
            length += part;
            /* An empty piece may have no data to point past. */
            if (part == pieces[next].length) {
                next++;
            } else {
                pieces[next].data += part;
                pieces[next].length -= part;
            }
        }
        if (!countStep(xa, writenPiecesPlain(xa->connection, socket, step, taken), length, &written,
                       &result))
            break;
    }
    pthread_mutex_unlock(&xa->writenMutex);
    return result;
}

/* The caller's progress function of a read, and the handle whose readAtNanos it keeps. */
typedef struct ReadProgress {
    QuarvelAccessUnparsed *xa;
    ProgressFp function;
    void *data;
} ReadProgress;

/* Called after each receive, so that readAtNanos shows a read that proceeds, from a peer that
 * sends slowly. */
static void noteReadProgress(void *progressData, size_t bytesRead, size_t bytesExpected)
{
    const ReadProgress *progress = progressData;
    if (bytesRead > 0)
        ATOMIC_SET(progress->xa->readAtNanos, monotonicNanos());
    if (progress->function != NULL)
        progress->function(progress->data, bytesRead, bytesExpected);
}

static int readLocked(void *userData, int socket, char *buffer, size_t n,
                      ProgressFp progressFunction, void *progressData)
{
    QuarvelAccessUnparsed *xa = userData;
    QuarvelConnectionUnparsed *conn = xa->connection;
    ReadProgress progress = {xa, progressFunction, progressData};
    pthread_mutex_lock(&xa->readnMutex);
    int received = (conn->zlibReadBuf != NULL ? readnCompressed : readnPlain)(
        conn, socket, buffer, n, noteReadProgress, &progress);
    pthread_mutex_unlock(&xa->readnMutex);
    return received;
}

/* On the callback thread. The sender may return, and take info with it, right after the unlock. */
static void responseEvent(MsgRequestInfo *info, SocketMessage *response)
{
    QuarvelAccessUnparsed *xa = ATOMIC_GET(info->xa);
    size_t dataLen = response->blob.dataLen;
    pthread_mutex_lock(&info->responseMutex);
    LOG_TRACE(xa, "responseEvent() responseMutex is LOCKED");
    info->responseBlob = response->blob;
    response->blob = (BlobHolder){0};
    ATOMIC_SET(info->responseType, response->type);
    pthread_cond_signal(&info->responseCondition);
    pthread_mutex_unlock(&info->responseMutex);
    LOG_TRACE(
        xa, "responseEvent(requestId '%s', msgType=%c, dataLen=%zu) occurred, wake up signal sent",
        response->requestId, response->type, dataLen);
    LOG_TRACE(xa, "responseEvent() responseMutex is UNLOCKED");
}

static bool expectsResponse(const MsgRequestInfo *info)
{
    return strcmp(info->methodName, METHOD_PUBLISH_ONEWAY) != 0;
}

static void destroyWait(MsgRequestInfo *info)
{
    pthread_cond_destroy(&info->responseCondition);
    pthread_mutex_destroy(&info->responseMutex);
}

/* The record is complete before it enters the table, so a response may come at any time from then
 * on. The sender holds no lock over its write that the callback thread would need. */
static MsgRequestInfo *preSendEvent(MsgRequestInfo *info, ExceptionStruct *e)
{
    QuarvelAccessUnparsed *xa = info->xa;
    if (!expectsResponse(info))
        return info;
    LOG_TRACE(xa, "preSendEvent(%s) occurred", info->methodName);

    int error = pthread_cond_init(&info->responseCondition, NULL);
    if (error != 0) {
        RAISE(e, QUARVEL_ERR_RESOURCE_EXHAUST,
              "pthread_cond_init() for '%s()' with requestId=%s returned %d.", info->methodName,
              info->requestId, error);
        return NULL;
    }
    pthread_mutex_init(&info->responseMutex, NULL);
    if (!xa->callbackServer->addResponseListener(xa->callbackServer, info, responseEvent)) {
        destroyWait(info);
        RAISE(e, QUARVEL_ERR_USER_INTERNAL, "Couldn't register as response listener");
        return NULL;
    }
    return info;
}

/* True when the response is there. timeout is in milliseconds; below 1 there is no limit. */
static bool awaitResponse(MsgRequestInfo *info, long timeout)
{
    QuarvelAccessUnparsed *xa = info->xa;
    struct timespec deadline;
    bool limited = timeout > 0 && getAbsoluteTime(timeout, &deadline);

    pthread_mutex_lock(&info->responseMutex);
    info->responseMutexHeld = true;
    LOG_TRACE(xa, "postSendEvent(requestId=%s) responseMutex is LOCKED, entering wait ...",
              info->requestId);
    for (int error = 0; info->responseType == 0 && error != ETIMEDOUT;)
        error = limited ? pthread_cond_timedwait(&info->responseCondition, &info->responseMutex,
                                                 &deadline)
                        : pthread_cond_wait(&info->responseCondition, &info->responseMutex);
    bool arrived = info->responseType != 0;
    info->responseMutexHeld = false;
    pthread_mutex_unlock(&info->responseMutex);

    if (arrived && !limited)
        LOG_TRACE(xa, "Wake up tread, response of length %zu arrived", info->responseBlob.dataLen);
    LOG_TRACE(xa, "postSendEvent() responseMutex is UNLOCKED");
    return arrived;
}

/* In milliseconds; below 1 there is no limit. A caller may change the limits while other
 * requests wait. */
static long responseTimeoutOf(const QuarvelAccessUnparsed *xa, const MsgRequestInfo *info)
{
    long limit = __atomic_load_n(&xa->responseTimeout, __ATOMIC_RELAXED);
    long pingLimit = __atomic_load_n(&xa->pingResponseTimeout, __ATOMIC_RELAXED);
    if (strcmp(info->methodName, "ping") == 0 && pingLimit > 0 && (limit < 1 || pingLimit < limit))
        return pingLimit;
    return limit;
}

static bool hasSeveralCpus(void)
{
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

/* The traffic is looked at this often within a response's limit. */
#define LOOKS_PER_LIMIT 4

/* The limit of a response runs from when the server took the last byte of its request: a write
 * returns with up to a send buffer of it still to go. A ping is to find a peer that takes none of
 * our bytes. One that takes them slowly, behind a large write, or that sends the answer slowly
 * behind other bytes, is alive: a ping's limit runs from when the traffic last moved. */
static bool awaitMovingResponse(QuarvelAccessUnparsed *xa, MsgRequestInfo *info)
{
    /* An answer that came while the sender polled needs no look at the traffic. */
    if (ATOMIC_GET(info->responseType) != 0)
        return awaitResponse(info, responseTimeoutOf(xa, info));
    bool ping = strcmp(info->methodName, "ping") == 0;
    int64_t takenUpTo = INT64_MAX;
    NetTraffic written;
    if (!ping)
        takenUpTo = trafficNow(xa, &written) ? written.taken + written.queued : 0;
    QuarvelTrafficMark mark = {0};
    movedSince(xa, &mark, takenUpTo, ping);
    int64_t movedAt = monotonicNanos();
    for (;;) {
        long limit = responseTimeoutOf(xa, info);
        if (limit < 1)
            return awaitResponse(info, limit);
        long left = limit - (long)((monotonicNanos() - movedAt) / 1000000);
        if (left <= 0)
            return false;
        long look = limit / LOOKS_PER_LIMIT;
        if (awaitResponse(info, look < 1 ? 1 : look < left ? look : left))
            return true;
        if (movedSince(xa, &mark, takenUpTo, ping)) {
            movedAt = monotonicNanos();
            LOG_TRACE(xa, "The connection moves, the %s() with requestId=%s waits on",
                      info->methodName, info->requestId);
        }
    }
}

/* With a server close by, waking the sender takes as long as the round trip itself. So a lone
 * sender whose last response was quick polls briefly before it sleeps; a distant server costs no
 * CPU. */
static bool pollThenAwaitResponse(QuarvelAccessUnparsed *xa, MsgRequestInfo *info)
{
    int64_t quickUntil = monotonicNanos() + QUICK_RESPONSE_NANOS;
    if (ATOMIC_GET(xa->pollForResponse) && ATOMIC_GET(xa->runningCalls) == 1) {
        while (ATOMIC_GET(info->responseType) == 0 && monotonicNanos() < quickUntil)
            continue;
    }
    bool arrived = awaitMovingResponse(xa, info);
    ATOMIC_SET(xa->pollForResponse, xa->hasSeveralCpus && monotonicNanos() < quickUntil);
    return arrived;
}

static MsgRequestInfo *postSendEvent(MsgRequestInfo *info, ExceptionStruct *e)
{
    QuarvelAccessUnparsed *xa = info->xa;
    CallbackServerUnparsed *cb = xa->callbackServer;
    if (!expectsResponse(info))
        return NULL;

    bool arrived = !info->rollback && pollThenAwaitResponse(xa, info);
    /* Too late to give up when the callback thread has the entry: it is about to deliver. */
    if (!arrived && cb->removeResponseListener(cb, info->requestId) == NULL)
        arrived = awaitResponse(info, 0);
    destroyWait(info);

    if (info->rollback) {
        freeBlobHolderContent(&info->responseBlob);
        return NULL;
    }
    if (!arrived) {
        RAISE(
            e, QUARVEL_ERR_COMMUNICATION_RESPONSE_TIMEOUT,
            "Waiting on response for '%s()' with requestId=%s timed out after blocking %ld millis",
            info->methodName, info->requestId, responseTimeoutOf(xa, info));
        return NULL;
    }

    char type = info->responseType;
    info->responseType = 0;
    info->blob = info->responseBlob;
    info->responseBlob = (BlobHolder){0};
    LOG_TRACE(xa, "Thread #%ld woke up in postSendEvent() for msgType=%c and dataLen=%zu",
              get_pthread_id(pthread_self()), type, info->blob.dataLen);
    if (type != MSG_TYPE_EXCEPTION)
        return info;
    convertToQuarvelException(&info->blob, e, DUMPING(xa));
    freeBlobHolderContent(&info->blob);
    return NULL;
}

static void deliverUpdate(QuarvelAccessUnparsed *xa, MsgUnitArr *units, CallbackServerUnparsed *cb,
                          ExceptionStruct *e, SocketMessage *message)
{
    deliveringFor = xa;
    bool delivered = xa->applicationUpdateFp(units, xa, e);
    deliveringFor = NULL;
    cb->sendUpdateReply(delivered, cb, message, units, e);
}

static void *destroyHandle(void *argument);
static bool awaitOtherUpdateThreads(QuarvelAccessUnparsed *xa, long millis);

/* Gives up the thread's place and takes it off the count; from then on the handle may be freed at
 * any moment. */
static void endUpdateThread(QuarvelAccessUnparsed *xa)
{
    pthread_mutex_lock(&xa->stateMutex);
    xa->updatesInDelivery--;
    __atomic_sub_fetch(&xa->runningUpdateThreads, 1, __ATOMIC_RELAXED);
    pthread_cond_broadcast(&xa->stateChanged);
    pthread_mutex_unlock(&xa->stateMutex);
}

static void *runUpdate(void *argument)
{
    UpdateContainer *update = argument;
    QuarvelAccessUnparsed *xa = update->xa;
    LOG_TRACE(xa, "Entering runUpdate()");
    updateThreadOf = xa;
    deliverUpdate(xa, update->msgUnitArr, update->callbackServer, &update->exception,
                  &update->socketMessage);
    free(update);
    updateThreadOf = NULL;
    LOG_TRACE(xa, "runUpdate: Update thread 0x%lx is exiting", get_pthread_id(pthread_self()));
    endUpdateThread(xa);
    if (releaseAfterUpdate == xa) {
        releaseAfterUpdate = NULL;
        destroyHandle(xa);
    }
    return NULL;
}

/* Past the limit the reader waits, so that a flood cannot start threads without end; but not
 * while a request waits for its answer, which may come behind this update, and for which the
 * updates in delivery may wait. Needs stateMutex. */
static bool mustAwaitPlace(QuarvelAccessUnparsed *xa, CallbackServerUnparsed *cb)
{
    return ATOMIC_GET(cb->stopListenLoop) == 0 && xa->updatesInDelivery >= xa->maxUpdateThreads &&
           xa->awaitingCalls == 0;
}

/* Counts an update thread about to start once there is a place for it among the updates in
 * delivery, unless the callback server has been stopped: checked under the lock of the count, so
 * that awaitOtherUpdateThreads() after the stop sees every thread that may still reach the update
 * function. */
static bool countUpdateThread(QuarvelAccessUnparsed *xa, CallbackServerUnparsed *cb)
{
    pthread_mutex_lock(&xa->stateMutex);
    if (mustAwaitPlace(xa, cb)) {
        pthread_mutex_unlock(&xa->stateMutex);
        LOG_TRACE(xa,
                  "interceptUpdate(): %d update threads are in delivery, reading waits until one "
                  "of them ends",
                  xa->maxUpdateThreads);
        pthread_mutex_lock(&xa->stateMutex);
    }
    while (mustAwaitPlace(xa, cb))
        pthread_cond_wait(&xa->stateChanged, &xa->stateMutex);
    bool stopped = ATOMIC_GET(cb->stopListenLoop) != 0;
    if (!stopped) {
        __atomic_add_fetch(&xa->runningUpdateThreads, 1, __ATOMIC_RELAXED);
        xa->updatesInDelivery++;
    }
    pthread_mutex_unlock(&xa->stateMutex);
    return !stopped;
}

/* Returns 0, ESHUTDOWN when the callback server has been stopped, or an error number; but for 0
 * the units are still the caller's. */
static int startUpdateThread(QuarvelAccessUnparsed *xa, MsgUnitArr *units,
                             CallbackServerUnparsed *cb, const ExceptionStruct *e,
                             const SocketMessage *message)
{
    UpdateContainer *update = malloc(sizeof *update);
    if (update == NULL)
        return ENOMEM;
    *update = (UpdateContainer){xa, units, cb, *e, *message};
    if (!countUpdateThread(xa, cb)) {
        free(update);
        return ESHUTDOWN;
    }
    pthread_t thread;
    int error = startDetached(&thread, runUpdate, update);
    if (error != 0) {
        free(update);
        endUpdateThread(xa);
        return error;
    }
    LOG_TRACE(xa,
              "interceptUpdate: Received message and delegated it to a separate thread 0x%lx to "
              "deliver",
              get_pthread_id(thread));
    return 0;
}

static void interceptUpdate(MsgUnitArr *units, CallbackServerUnparsed *cb, ExceptionStruct *e,
                            SocketMessage *message)
{
    QuarvelAccessUnparsed *xa = cb->updateCbUserData;
    if (xa->applicationUpdateFp == NULL) {
        for (size_t i = 0; i < units->len; i++) {
            LOG_INFO(xa,
                     "CALLBACK update() default handler: Asynchronous message update arrived:%s "
                     "id=%s, we ignore it in this default handler\n",
                     orEmpty(units->msgUnitArr[i].key), message->requestId);
            units->msgUnitArr[i].returnQos = strcpyAlloc(RETURN_QOS_OK);
        }
        cb->sendUpdateReply(true, cb, message, units, e);
        return;
    }

    LOG_TRACE(xa, "interceptUpdate(): Received message");
    if (xa->multiThreadedDelivery) {
        int error = startUpdateThread(xa, units, cb, e, message);
        if (error == 0)
            return;
        if (error == ESHUTDOWN) {
            /* Like a message read after the stop: not answered, as nobody delivers it. */
            LOG_TRACE(xa,
                      "interceptUpdate(): The callback server is stopped, update of requestId "
                      "'%s' is not delivered",
                      message->requestId);
            freeMsgUnitArr(units);
            return;
        }
        RAISE(e, QUARVEL_ERR_RESOURCE_TOO_MANY_THREADS,
              "Creating thread failed with error number %d, we deliver the message in the same "
              "thread",
              error);
        LOG_ERROR(xa, "%s", e->message);
    }
    readingFor = xa;
    deliverUpdate(xa, units, cb, e, message);
    readingFor = NULL;
}

static void streamEnded(void *userData)
{
    QuarvelAccessUnparsed *xa = userData;
    xa->connection->shutdown(xa->connection);
    if (xa->streamEndedFunction != NULL)
        xa->streamEndedFunction(xa);
}

/* The callback thread fails the waiting requests when it sees the end, but it may be inside an
 * update, which cannot return before this ends: so they fail here. */
static void endConnection(QuarvelAccessUnparsed *xa)
{
    if (xa == NULL || !ATOMIC_GET(xa->isInitialized))
        return;
    xa->connection->shutdown(xa->connection);
    failWaitingRequests(xa->callbackServer, "The connection to quarvel was ended by the client");
}

static void *runCallbackThread(void *argument)
{
    QuarvelAccessUnparsed *xa = argument;
    xa->callbackServer->runCallbackThread(xa->callbackServer);
    /* Set by an update on this thread or on a reader it has joined. */
    bool releaseHere = xa->releaseAfterReading;
    changeCount(xa, &xa->runningCallbackThreads, -1);
    if (releaseHere)
        destroyHandle(xa);
    return NULL;
}

/* The connection record and the callback server log, read and write through the handle. */
#define ATTACH_TO_HANDLE(record, xa)                                                               \
    do {                                                                                           \
        (record)->logLevel = (xa)->logLevel;                                                       \
        (record)->logFunction = (xa)->logFunction;                                                 \
        (record)->logData = (xa)->logData;                                                         \
        (record)->writeToSocket = (SocketWriter){.function = writeLocked, .userData = (xa)};       \
        (record)->readFromSocket = (SocketReader){.function = readLocked, .userData = (xa)};       \
    } while (0)

static bool openConnection(QuarvelAccessUnparsed *xa, ExceptionStruct *e)
{
    QuarvelConnectionUnparsed *conn = getQuarvelConnectionUnparsed(xa->argc, xa->argv);
    xa->connection = conn;
    if (conn == NULL) {
        RAISE(e, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "Creating QuarvelConnectionUnparsed failed");
        return false;
    }
    ATTACH_TO_HANDLE(conn, xa);
    conn->preSendEvent = preSendEvent;
    conn->postSendEvent = postSendEvent;
    conn->preSendEventUserData = conn->postSendEventUserData = xa;
    conn->hooksIgnorePayload = true;
    LOG_TRACE(xa, "Created QuarvelConnectionUnparsed");
    if (!conn->initConnection(conn, e))
        return false;
    /* The zlib stream takes whole messages. */
    if (conn->zlibWriteBuf == NULL)
        conn->writePieces = writePiecesLocked;
    return true;
}

static bool startCallbackServer(QuarvelAccessUnparsed *xa, ExceptionStruct *e)
{
    CallbackServerUnparsed *cb = getCallbackServerUnparsed(xa->argc, xa->argv, interceptUpdate, xa);
    xa->callbackServer = cb;
    if (cb == NULL) {
        RAISE(e, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "Creating CallbackServerUnparsed failed");
        return false;
    }
    ATTACH_TO_HANDLE(cb, xa);
    cb->streamEnded = streamEnded;
    cb->adoptConnectionSocket(cb, xa->connection->socketToQuarvel,
                              xa->connection->socketToQuarvelUdp);
    LOG_INFO(xa,
             "Created CallbackServerUnparsed instance, creating on a separate thread a listener on "
             "socket://%s:%d...",
             orEmpty(cb->callbackHost), cb->callbackPort);

    changeCount(xa, &xa->runningCallbackThreads, 1);
    int error = pthread_create(&xa->callbackThreadId, NULL, runCallbackThread, xa);
    if (error != 0) {
        changeCount(xa, &xa->runningCallbackThreads, -1);
        RAISE(e, QUARVEL_ERR_RESOURCE_TOO_MANY_THREADS,
              "Creating thread failed with error number %d", error);
    }
    return error == 0;
}

static void freeRecords(QuarvelAccessUnparsed *xa)
{
    freeCallbackServerUnparsed(xa->callbackServer);
    freeQuarvelConnectionUnparsed(xa->connection);
    xa->callbackServer = NULL;
    xa->connection = NULL;
}

/* Needs initMutex. */
static bool setUp(QuarvelAccessUnparsed *xa, UpdateFp update, ExceptionStruct *e)
{
    if (ATOMIC_GET(xa->isShutdown)) {
        raiseNotConnected(xa, "initialize", e);
        return false;
    }
    if (xa->isInitialized)
        return true;
    xa->applicationUpdateFp = update;
    if (update == NULL)
        LOG_INFO(xa, "Your callback UpdateFp pointer is NULL, we use our default callback handler");
    if (!openConnection(xa, e) || !startCallbackServer(xa, e)) {
        freeRecords(xa);
        return false;
    }
    ATOMIC_SET(xa->isInitialized, true);
    LOG_TRACE(xa, "initialize() successful");
    return true;
}

static bool initialize(QuarvelAccessUnparsed *xa, UpdateFp update, ExceptionStruct *e)
{
    if (!beginCall(xa, "initialize", 0, e))
        return false;
    pthread_mutex_lock(&xa->initMutex);
    bool ready = setUp(xa, update, e);
    pthread_mutex_unlock(&xa->initMutex);
    endCall(xa);
    return ready;
}

/* A heap copy of qos with a callback element that names our end of the connection. */
static char *withCallbackElement(QuarvelAccessUnparsed *xa, const char *qos, ExceptionStruct *e)
{
    const char *end = strstr(qos, "</qos>");
    if (end == NULL) {
        RAISE(e, QUARVEL_ERR_USER_ILLEGALARGUMENT,
              "Please provide valid 'qos' markup to connect()");
        return NULL;
    }
    /* The id goes into an attribute and comes back in the header of every callback. */
    const char *sessionId = xa->properties->getString(xa->properties, "dispatch/callback/sessionId",
                                                      DEFAULT_CALLBACK_SESSION_ID);
    if (strlen(sessionId) >= MAX_SECRETSESSIONID_LEN || strpbrk(sessionId, "'<&") != NULL) {
        RAISE(e, QUARVEL_ERR_USER_ILLEGALARGUMENT,
              "Please provide a -dispatch/callback/sessionId of at most %d characters and without "
              "', < or &",
              MAX_SECRETSESSIONID_LEN - 1);
        return NULL;
    }

    CallbackServerUnparsed *cb = xa->callbackServer;
    char host[MAX_CALLBACK_HOST_CHARS + 2];
    pthread_mutex_lock(&cb->stateMutex);
    strncpy0(host, cb->callbackHost, sizeof host);
    pthread_mutex_unlock(&cb->stateMutex);
    if (strlen(host) > MAX_CALLBACK_HOST_CHARS) {
        RAISE(e, QUARVEL_ERR_USER_ILLEGALARGUMENT,
              "The callback host name is longer than %d characters", MAX_CALLBACK_HOST_CHARS);
        return NULL;
    }

    char *composed;
    if (asprintf(&composed,
                 "%.*s<queue relating='callback'>  <callback type='SOCKET' sessionId='%s'>    "
                 "socket://%s:%d  </callback></queue></qos>",
                 (int)(end - qos), qos, sessionId, host, cb->callbackPort) < 0) {
        RAISE_OUT_OF_MEMORY(e);
        return NULL;
    }
    return composed;
}

static char *logIn(QuarvelAccessUnparsed *xa, const char *qos, UpdateFp update, ExceptionStruct *e)
{
    if (qos == NULL) {
        RAISE(e, QUARVEL_ERR_USER_ILLEGALARGUMENT,
              "Please provide valid argument 'qos' to connect()");
        return NULL;
    }
    if (!initialize(xa, update, e))
        return NULL;
    LOG_TRACE(xa, "Invoking connect()");

    char *composed = NULL;
    if (strstr(qos, "<callback") == NULL &&
        (qos = composed = withCallbackElement(xa, qos, e)) == NULL)
        return NULL;
    LOG_TRACE(xa, "Sending connect()");
    char *returnQos = xa->connection->connect(xa->connection, qos, e);
    free(composed);
    if (returnQos != NULL)
        LOG_TRACE(xa, "Got response for connect()");
    return returnQos;
}

static char *quarvelConnect(QuarvelAccessUnparsed *xa, const char *qos, UpdateFp update,
                            ExceptionStruct *e)
{
    if (!beginCall(xa, "connect", AWAITS_RESPONSE, e))
        return NULL;
    char *returnQos = logIn(xa, qos, update, e);
    endRequest(xa);
    return returnQos;
}

/* The body of an operation that is the connection record's operation of the same name. */
#define FORWARD(ResultType, operation, ...)                                                        \
    if (!beginCall(xa, #operation, AWAITS_RESPONSE | NEEDS_CONNECTION, e))                         \
        return (ResultType)0;                                                                      \
    ResultType result = xa->connection->operation(xa->connection, __VA_ARGS__, e);                 \
    endRequest(xa);                                                                                \
    return result

static bool quarvelDisconnect(QuarvelAccessUnparsed *xa, const char *qos, ExceptionStruct *e)
{
    FORWARD(bool, disconnect, qos);
}

static char *quarvelPublish(QuarvelAccessUnparsed *xa, MsgUnit *unit, ExceptionStruct *e)
{
    FORWARD(char *, publish, unit);
}

static QosArr *quarvelPublishArr(QuarvelAccessUnparsed *xa, MsgUnitArr *units, ExceptionStruct *e)
{
    FORWARD(QosArr *, publishArr, units);
}

static void quarvelPublishOneway(QuarvelAccessUnparsed *xa, MsgUnitArr *units, ExceptionStruct *e)
{
    if (!beginCall(xa, METHOD_PUBLISH_ONEWAY, NEEDS_CONNECTION, e))
        return;
    xa->connection->publishOneway(xa->connection, units, e);
    endCall(xa);
}

static char *quarvelSubscribe(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                              ExceptionStruct *e)
{
    FORWARD(char *, subscribe, key, qos);
}

static QosArr *quarvelUnSubscribe(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                                  ExceptionStruct *e)
{
    FORWARD(QosArr *, unSubscribe, key, qos);
}

static QosArr *quarvelErase(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                            ExceptionStruct *e)
{
    FORWARD(QosArr *, erase, key, qos);
}

static MsgUnitArr *quarvelGet(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                              ExceptionStruct *e)
{
    FORWARD(MsgUnitArr *, get, key, qos);
}

static char *quarvelPing(QuarvelAccessUnparsed *xa, const char *qos, ExceptionStruct *e)
{
    FORWARD(char *, ping, qos);
}

QuarvelAccessUnparsed *getQuarvelAccessUnparsed(int argc, const char *const *argv)
{
    QuarvelAccessUnparsed *xa = malloc(sizeof *xa);
    Properties *p = xa != NULL ? createProperties(argc, argv) : NULL;
    if (p == NULL) {
        free(xa);
        return NULL;
    }
    *xa = (QuarvelAccessUnparsed){
        .argc = argc,
        .argv = argv,
        .properties = p,
        .connect = quarvelConnect,
        .initialize = initialize,
        .disconnect = quarvelDisconnect,
        .publish = quarvelPublish,
        .publishArr = quarvelPublishArr,
        .publishOneway = quarvelPublishOneway,
        .subscribe = quarvelSubscribe,
        .unSubscribe = quarvelUnSubscribe,
        .erase = quarvelErase,
        .get = quarvelGet,
        .ping = quarvelPing,
        .isConnected = isConnected,
        .endConnection = endConnection,
        .unsentBytes = unsentBytes,
        .trafficMoved = trafficMoved,
        .awaitOtherUpdateThreads = awaitOtherUpdateThreads,
        .logLevel = configuredLogLevel(p),
        .logFunction = quarvelDefaultLogging,
        .multiThreadedDelivery = p->getBool(p, "dispatch/callback/plugin/socket/multiThreaded",
                                            p->getBool(p, "plugin/socket/multiThreaded", true)),
        .responseTimeout =
            CONNECTION_SETTING(p, getLong, "responseTimeout", DEFAULT_RESPONSE_TIMEOUT),
        .pingResponseTimeout =
            CONNECTION_SETTING(p, getLong, "pingResponseTimeout", DEFAULT_PING_RESPONSE_TIMEOUT),
        .maxUpdateThreads =
            p->getInt(p, "dispatch/callback/plugin/socket/maxUpdateThreads",
                      p->getInt(p, "plugin/socket/maxUpdateThreads", DEFAULT_MAX_UPDATE_THREADS)),
        .hasSeveralCpus = hasSeveralCpus(),
    };
    pthread_mutex_init(&xa->writenMutex, NULL);
    pthread_mutex_init(&xa->readnMutex, NULL);
    pthread_mutex_init(&xa->initMutex, NULL);
    pthread_mutex_init(&xa->stateMutex, NULL);
    pthread_cond_init(&xa->stateChanged, NULL);
    if (xa->maxUpdateThreads < 1)
        xa->maxUpdateThreads = 1;

    if (xa->multiThreadedDelivery)
        LOG_INFO(xa, "Multi threaded callback delivery is activated with "
                     "-plugin/socket/multiThreaded true");
    LOG_TRACE(xa,
              "Created handle: -logLevel=%s -plugin/socket/responseTimeout=%ld "
              "-plugin/socket/pingResponseTimeout=%ld",
              getLogLevelStr(xa->logLevel), xa->responseTimeout, xa->pingResponseTimeout);
    return xa;
}

/* True when the count is at most most within millis; with 0 millis it waits until it is. */
static bool awaitCountAtMost(QuarvelAccessUnparsed *xa, const int *count, int most, long millis)
{
    struct timespec deadline;
    bool limited = millis > 0 && getAbsoluteTime(millis, &deadline);
    pthread_mutex_lock(&xa->stateMutex);
    for (int error = 0; *count > most && error != ETIMEDOUT;)
        error = limited ? pthread_cond_timedwait(&xa->stateChanged, &xa->stateMutex, &deadline)
                        : pthread_cond_wait(&xa->stateChanged, &xa->stateMutex);
    bool reached = *count <= most;
    pthread_mutex_unlock(&xa->stateMutex);
    return reached;
}

static bool awaitOtherUpdateThreads(QuarvelAccessUnparsed *xa, long millis)
{
    return awaitCountAtMost(xa, &xa->runningUpdateThreads, updateThreadOf == xa ? 1 : 0, millis);
}

/* A thread that is late is reported but still waited for: it would use freed memory otherwise. */
static void awaitThreads(QuarvelAccessUnparsed *xa, const int *count, const char *kind, int rounds,
                         const char *complaint)
{
    for (int round = 1; round <= rounds; round++) {
        if (awaitCountAtMost(xa, count, 0, WAIT_ROUND_MILLIS))
            return;
        LOG_TRACE(xa,
                  "freeQuarvelAccessUnparsed(): Sleeping %d millis for %s thread to join. %d/%d",
                  WAIT_ROUND_MILLIS, kind, round, rounds);
    }
    LOG_ERROR(xa, "%s", complaint);
    awaitCountAtMost(xa, count, 0, 0);
}

static void releaseCallbackThread(QuarvelAccessUnparsed *xa)
{
    awaitThreads(xa, &xa->runningCallbackThreads, "callback", CALLBACK_THREAD_ROUNDS,
                 "Proper shutdown of callback thread failed, it seems to block on the socket");
    long id = get_pthread_id(xa->callbackThreadId);
    /* A callback thread that does the release itself cannot be joined. */
    bool detach = xa->properties->getBool(xa->properties, "plugin/socket/detachCbThread", true) ||
                  pthread_equal(xa->callbackThreadId, pthread_self());
    if (detach) {
        int error = pthread_detach(xa->callbackThreadId);
        if (error == 0)
            LOG_TRACE(xa, "pthread_detach(id=%ld) succeeded for callback server thread", id);
        else
            LOG_ERROR(xa, "[%d] Detaching callback thread 0x%lx failed with error number %d",
                      __LINE__, id, error);
    } else {
        int error = pthread_join(xa->callbackThreadId, NULL);
        if (error == 0)
            LOG_INFO(xa, "pthread_join(id=%ld) succeeded for callback server thread", id);
        else
            LOG_ERROR(xa, "pthread_join problem return value is %d", error);
    }
    memset(&xa->callbackThreadId, 0, sizeof xa->callbackThreadId);
}

static void *destroyHandle(void *argument)
{
    QuarvelAccessUnparsed *xa = argument;
    if (xa->isInitialized)
        releaseCallbackThread(xa);
    LOG_TRACE(xa, "freeQuarvelAccessUnparsed() conP=%p cbP=%p", (void *)xa->connection,
              (void *)xa->callbackServer);
    awaitThreads(xa, &xa->runningUpdateThreads, "update", UPDATE_THREAD_ROUNDS,
                 "freeQuarvelAccessUnparsed(): Still waiting for an update function to return");
    awaitCountAtMost(xa, &xa->runningCalls, 0, 0);

    freeRecords(xa);
    freeProperties(xa->properties);
    freeArgv(xa->ownedArgv, xa->argc);
    pthread_mutex_destroy(&xa->writenMutex);
    pthread_mutex_destroy(&xa->readnMutex);
    pthread_mutex_destroy(&xa->initMutex);
    pthread_mutex_destroy(&xa->stateMutex);
    pthread_cond_destroy(&xa->stateChanged);
    void (*released)(void *) = xa->releasedFunction;
    void *releasedData = xa->releasedData;
    free(xa);
    if (released != NULL)
        released(releasedData);
    return NULL;
}

void freeQuarvelAccessUnparsed(QuarvelAccessUnparsed *xa)
{
    if (xa == NULL) {
        printf("[%s:%d] Please provide a valid QuarvelAccessUnparsed pointer to "
               "freeQuarvelAccessUnparsed() \n",
               __FILE__, __LINE__);
        return;
    }
    if (ATOMIC_SWAP(xa->isShutdown, true))
        return;

    pthread_mutex_lock(&xa->initMutex);
    if (xa->isInitialized) {
        xa->callbackServer->shutdown(xa->callbackServer);
        xa->connection->shutdown(xa->connection);
    }
    pthread_mutex_unlock(&xa->initMutex);
    /* A reader that waits for a place among the updates in delivery sees the stop. */
    pthread_mutex_lock(&xa->stateMutex);
    pthread_cond_broadcast(&xa->stateChanged);
    pthread_mutex_unlock(&xa->stateMutex);

    if (deliveringFor != xa) {
        destroyHandle(xa);
        return;
    }
    /* An update function cannot wait for its own end. */
    pthread_t thread;
    int error = startDetached(&thread, destroyHandle, xa);
    if (error == 0)
        return;
    /* Then the thread of the update releases the handle when it has done with it. */
    LOG_ERROR(xa,
              "Creating thread failed with error number %d, the handle is released by the thread "
              "of this update once the update has ended",
              error);
    if (readingFor == xa)
        xa->releaseAfterReading = true;
    else
        releaseAfterUpdate = xa;
}

char *quarvelAccessUnparsedUsage(char *usage)
{
    // clang-format off
    static const char own[] =
        USAGE_OPTION("plugin/socket/multiThreaded  [true]")
        USAGE_LINE("If true the update() call to your client code is a separate thread.")
        USAGE_OPTION("plugin/socket/maxUpdateThreads  [100]")
        USAGE_LINE("Update threads at once at most; then reading waits.")
        USAGE_OPTION("plugin/socket/responseTimeout  [60000 (one minute)]")
        USAGE_LINE("The time in millis to wait on a response, 0 is forever.")
        USAGE_OPTION("plugin/socket/pingResponseTimeout  [10000]")
        USAGE_LINE("A ping waits no longer than this either, 0 leaves it to responseTimeout.")
        USAGE_OPTION("logLevel           ERROR | WARN | INFO | TRACE | DUMP [WARN]");
    // clang-format on
    _Static_assert(MAX_CONNECTION_USAGE_LEN + MAX_CALLBACK_USAGE_LEN + sizeof own <=
                       QUARVEL_MAX_USAGE_LEN,
                   "usage text too long");
    if (usage != NULL)
        snprintf0(usage, QUARVEL_MAX_USAGE_LEN, "%s%s%s", quarvelConnectionUnparsedUsage(),
                  callbackServerUsage(), own);
    return usage;
}
