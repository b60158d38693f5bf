/*
 * Runs a client's connection to the server over TCP, with optional zlib compression and optional
 * UDP datagrams for oneway publishes. The constructor hands out the operations as function
 * pointers; connect opens the sockets on first use and stores the session id that later requests
 * must carry. A request passes through argument checks, a send helper that lays out the payload,
 * and sendData, which numbers it, runs the hooks, writes it and obtains the answer. The atomic
 * socket fields tell whether the connection is up, while the owned descriptors stay open until
 * release. Session id and request counter share one mutex.
 */
#include "quarvelClientC/socket/QuarvelConnectionUnparsed.h"

#include "quarvelClientC/socket/netSocket.h"
#include "quarvelClientC/socket/quarvelZlib.h"
#include "quarvelClientC/socket/socketInternal.h"
#include "quarvelClientC/util/internal.h"
#include "quarvelClientC/util/secrets.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define COMPRESS_ZLIB_STREAM "zlib:stream"
#define MAX_REQUEST_ID 1000000000L
// Must agree with the precision 249 in SERVER_OPTIONS. A longer name is refused by openTcp, and
// the message then shows its first 249 characters.
#define MAX_HOSTNAME_CHARS 249

/* How messages name the two ends of the connection. */
#define SERVER_OPTIONS                                                                             \
    "-dispatch/connection/plugin/socket/hostname %.249s "                                          \
    "-dispatch/connection/plugin/socket/port %.10s"
// The %s must not get NULL, so callers wrap an unset local host in orEmpty.
#define LOCAL_OPTIONS                                                                              \
    "-dispatch/connection/plugin/socket/localHostname %s "                                         \
    "-dispatch/connection/plugin/socket/localPort %d"

/* Traces bytes that the server sent; they are the format's last value. */
#define TRACE_MASKED(conn, data, len, format, ...)                                                 \
    do {                                                                                           \
        if (TRACING(conn)) {                                                                       \
            char *masked = maskedCopy(conn, data, len);                                            \
            LOG_TRACE(conn, format, ##__VA_ARGS__, orEmpty(masked));                               \
            free(masked);                                                                          \
        }                                                                                          \
    } while (0)

// Lives only for the duration of initConnection. The strings are borrowed, not owned.
typedef struct Endpoints {
    const char *host;
    const char *port;
    const char *localHost; /* NULL: any */
    int localPort;
    // Filled by openTcp in two steps, first the host and later the port; openUdp then connects to
    // the same address.
    NetAddress server;
} Endpoints;

// The lock is needed because another thread may be replacing the session id that is to be masked.
// The caller frees the result.
static char *maskedCopy(QuarvelConnectionUnparsed *conn, const char *data, size_t len)
{
    pthread_mutex_lock(&conn->sessionMutex);
    char *masked = toMaskedDump(data, len, conn->secretSessionId);
    pthread_mutex_unlock(&conn->sessionMutex);
    return masked;
}

// The length excludes the terminator and must be below MAX_SECRETSESSIONID_LEN. The id need not
// end there: keepSessionId passes a pointer into the middle of a longer text.
static void setSessionId(QuarvelConnectionUnparsed *conn, const char *id, size_t length)
{
    pthread_mutex_lock(&conn->sessionMutex);
    strncpy0(conn->secretSessionId, id, length + 1);
    pthread_mutex_unlock(&conn->sessionMutex);
}

// Looks at the TCP field alone, also for callers that are about to use UDP. A NULL connection
// counts as not connected.
static bool isConnected(QuarvelConnectionUnparsed *conn)
{
    return conn != NULL && ATOMIC_GET(conn->socketToQuarvel) >= 0;
}

// May be called repeatedly and from several threads. It shuts the sockets down but does not close
// them, so a thread still blocked on a descriptor can't find its number reused for something else;
// releaseTransport closes them. isInitialized stays set, so a later initConnection opens nothing
// new and beginRequest refuses further requests.
static void shutdownConnection(QuarvelConnectionUnparsed *conn)
{
    if (conn == NULL)
        return;
    // The swap lets one caller alone see the old descriptor, so the shutdown is traced once. It
    // also makes isConnected false before the sockets stop working.
    int tcp = ATOMIC_SWAP(conn->socketToQuarvel, NET_NO_SOCKET);
    int udp = ATOMIC_SWAP(conn->socketToQuarvelUdp, NET_NO_SOCKET);
    if (tcp >= 0)
        LOG_TRACE(conn, "shutdown() socketToQuarvel=%d socketToQuarvelUdp=%d", tcp, udp);
    /* Also when another thread got here first: on return no write may succeed any more. */
    netShutdown(conn->ownedTcp);
    netShutdown(conn->ownedUdp);
}

// The order matters: without a connection there is no logger, so the text goes to stdout, and
// without an exception struct the error can only be logged. Only after both checks can a missing
// connection be raised.
static bool checkArgs(QuarvelConnectionUnparsed *conn, const char *methodName, bool needsConnection,
                      ExceptionStruct *e)
{
    if (conn == NULL) {
        printf("[%s:%d] Please provide a valid QuarvelAccessUnparsed pointer to %s() \n", __FILE__,
               __LINE__, methodName);
        return false;
    }
    if (e == NULL) {
        LOG_ERROR(conn, "[%s:%d] Please provide valid exception pointer to %s() ", __FILE__,
                  __LINE__, methodName);
        return false;
    }
    if (needsConnection && !isConnected(conn)) {
        RAISE(e, QUARVEL_ERR_COMMUNICATION_NO_CONNECTION, "Not connected to quarvel, %s() failed ",
              methodName);
        LOG_WARN(conn, "%s", e->message);
        return false;
    }
    // Clears what an earlier call left in e. callHook and readResponse take a non-empty errorCode
    // for a new failure, so a stale one would make a good request fail.
    initializeQuarvelException(e);
    return true;
}

// Raises into e without testing it, so it has to come after checkArgs. Most callers pass __func__,
// which puts names such as quarvelPublish into the message.
static bool checkGiven(const void *argument, const char *function, ExceptionStruct *e)
{
    if (argument == NULL)
        RAISE(e, QUARVEL_ERR_USER_ILLEGALARGUMENT, "Please provide valid arguments to %s()",
              function);
    return argument != NULL;
}

// Default writer for plain mode. userData is the connection and serves only for tracing; the bytes
// go to the socket given. writeMessage compares the result with the number of bytes it asked for.
int writenPlain(void *userData, int socket, const char *buffer, size_t n)
{
    QuarvelConnectionUnparsed *conn = userData;
    LOG_TRACE(conn, "writenPlain(%zu)", n);
    return writen(socket, buffer, n);
}

int writenPiecesPlain(void *userData, int socket, NetPiece *pieces, size_t count)
{
    QuarvelConnectionUnparsed *conn = userData;
    LOG_TRACE(conn, "writenPlain(%zu pieces)", count);
    return writenPieces(socket, pieces, count);
}

// All messages go through the one compression state in zlibWriteBuf, so they form a continuous
// stream. writeMessage compares the result with the uncompressed length.
int writenCompressed(void *userData, int socket, const char *buffer, size_t n)
{
    QuarvelConnectionUnparsed *conn = userData;
    LOG_TRACE(conn, "writenCompressed(%zu)", n);
    return zlibWriten(conn->zlibWriteBuf, socket, buffer, n);
}

int readnPlain(void *userData, int socket, char *buffer, size_t n, ProgressFp progressFunction,
               void *progressData)
{
    QuarvelConnectionUnparsed *conn = userData;
    LOG_TRACE(conn, "readnPlain(%zu)", n);
    return readn(socket, buffer, n, progressFunction, progressData);
}

// Counterpart of writenCompressed: n counts uncompressed bytes, and zlibReadBuf carries the
// decompression state from one call to the next.
int readnCompressed(void *userData, int socket, char *buffer, size_t n, ProgressFp progressFunction,
                    void *progressData)
{
    QuarvelConnectionUnparsed *conn = userData;
    LOG_TRACE(conn, "readnCompressed(%zu)", n);
    return zlibReadn(conn->zlibReadBuf, socket, buffer, n, progressFunction, progressData);
}

// Also cleans up after an initConnection that failed halfway, when some sockets or buffers don't
// exist yet. In plain mode both buffers are NULL, so the zlib end functions must accept that.
static void releaseTransport(QuarvelConnectionUnparsed *conn)
{
    netClose(&conn->ownedTcp);
    netClose(&conn->ownedUdp);
    zlibWriteEnd(conn->zlibWriteBuf);
    zlibReadEnd(conn->zlibReadBuf);
    free(conn->zlibWriteBuf);
    free(conn->zlibReadBuf);
    // Clearing the pointers keeps a second release from freeing them again, and writeMessage reads
    // a non-NULL zlibWriteBuf as compression being on.
    conn->zlibWriteBuf = NULL;
    conn->zlibReadBuf = NULL;
}

// Runs before any socket is opened. An unknown compression type only causes a warning and plain
// mode, whereas a failing zlib setup fails the whole initialisation. Buffers allocated by then are
// left to releaseTransport in initConnection.
static bool chooseTransport(QuarvelConnectionUnparsed *conn, ExceptionStruct *e)
{
    const char *type = CONNECTION_SETTING(conn->properties, getString, "compress/type", "");
    bool compress = strcmp(type, COMPRESS_ZLIB_STREAM) == 0;
    if (compress) {
        conn->zlibWriteBuf = calloc(1, sizeof *conn->zlibWriteBuf);
        conn->zlibReadBuf = calloc(1, sizeof *conn->zlibReadBuf);
        if (zlibWriteInit(conn->zlibWriteBuf) != 0 || zlibReadInit(conn->zlibReadBuf) != 0) {
            LOG_ERROR(conn, "Failed switching on 'plugin/socket/compress/type=%s'", type);
            RAISE(e, QUARVEL_ERR_USER_CONFIGURATION,
                  "Failed switching on 'plugin/socket/compress/type=%s'", type);
            return false;
        }
        conn->zlibWriteBuf->debug = conn->zlibReadBuf->debug = DUMPING(conn);
    } else if (type[0] != '\0') {
        LOG_WARN(conn,
                 "Unsupported compression type 'plugin/socket/compress/type=%s', falling back to "
                 "plain mode.",
                 type);
    }
    // A writer that was installed beforehand is kept. writePieces is then left alone too, and as
    // it starts out NULL, writeMessage hands such a writer each message as one joined buffer.
    if (conn->writeToSocket.function == NULL) {
        conn->writeToSocket.function = compress ? writenCompressed : writenPlain;
        /* The zlib stream takes whole messages. */
        conn->writePieces = compress ? NULL : writenPiecesPlain;
    }
    // Chosen separately from the writer, so replacing one direction leaves the default for the
    // other.
    if (conn->readFromSocket.function == NULL)
        conn->readFromSocket.function = compress ? readnCompressed : readnPlain;
    return true;
}

/* "variant" tells the UDP socket from the TCP one; errno holds the reason. */
static void raiseNoSocket(const Endpoints *ends, const char *variant, ExceptionStruct *e)
{
    RAISE(e, QUARVEL_ERR_USER_CONFIGURATION,
          "Connecting to quarvel (socket=-1) " SERVER_OPTIONS " failed%s errno=%d", ends->host,
          ends->port, variant, errno);
}

// Reads errno, so it has to be called right after the step that failed, before any logging can
// change the value.
static void raiseNotConnected(const Endpoints *ends, const char *variant, ExceptionStruct *e)
{
    char reason[128];
    RAISE(e, QUARVEL_ERR_USER_CONFIGURATION,
          "Connecting to quarvel " SERVER_OPTIONS " failed%s, ret=%d, %s", ends->host, ends->port,
          variant, -1, qv_strerror(reason, sizeof reason, errno));
}

// A failed bind is only logged, and the connection is then attempted from an address that the
// system picks.
static void bindLocalEnd(QuarvelConnectionUnparsed *conn, const Endpoints *ends)
{
    // Port 0 lets the system choose. A negative setting counts as unset, so -5 becomes 0, and with
    // no local host either there is nothing to bind.
    NetAddress local = {.port = ends->localPort > 0 ? ends->localPort : 0};
    if (ends->localHost == NULL && local.port == 0)
        return;
    if (ends->localHost != NULL)
        netResolveHost(ends->localHost, &local);
    if (netBind(conn->ownedTcp, &local))
        LOG_INFO(conn, "Bound local port " LOCAL_OPTIONS, orEmpty(ends->localHost),
                 ends->localPort);
    else
        LOG_WARN(conn, "Failed binding local port " LOCAL_OPTIONS, orEmpty(ends->localHost),
                 ends->localPort);
}

// Stores the descriptor in conn at once, so that initConnection can release it if a later step
// fails. The local end must be bound before connecting, since connecting fixes it.
static bool openTcp(QuarvelConnectionUnparsed *conn, Endpoints *ends, ExceptionStruct *e)
{
    LOG_TRACE(conn, "Lookup quarvel on " SERVER_OPTIONS " ...", ends->host, ends->port);
    // A host name that is too long is refused without a system call, so without this the message
    // would show an errno left over from something earlier.
    errno = 0;
    if (strlen(ends->host) > MAX_HOSTNAME_CHARS || !netResolveHost(ends->host, &ends->server)) {
        RAISE(e, QUARVEL_ERR_USER_CONFIGURATION,
              "Connecting to quarvel failed, can't determine hostname (hostP=0), " SERVER_OPTIONS
              ", errno=%d",
              ends->host, ends->port, errno);
        return false;
    }
    if ((conn->ownedTcp = netOpenTcp()) < 0) {
        raiseNoSocket(ends, "", e);
        return false;
    }
    bindLocalEnd(conn, ends);
    // The port is resolved only now, so an unusable port is reported as a failed connection and
    // not as an unknown host.
    if (!netResolvePort(ends->port, &ends->server) || !netConnect(conn->ownedTcp, &ends->server)) {
        raiseNotConnected(ends, "", e);
        LOG_TRACE(conn, "%s", e->message);
        return false;
    }
    LOG_INFO(conn, "Connected to quarvel");
    return true;
}

/* The server knows a datagram's session by its source: the local end of the TCP connection. */
static bool openUdp(QuarvelConnectionUnparsed *conn, const Endpoints *ends, ExceptionStruct *e)
{
    LOG_INFO(conn, "Using UDP connection for oneway calls, see "
                   "-dispatch/connection/plugin/socket/useUdpForOneway true");
    if ((conn->ownedUdp = netOpenUdp()) < 0) {
        raiseNoSocket(ends, " (in UDP)", e);
        return false;
    }
    // Asked from the connected TCP socket and not taken from the settings, because with localPort
    // 0 the system has chosen the port. TCP and UDP ports are separate, so the same number can be
    // bound again.
    NetAddress local;
    if (!netLocalAddress(conn->ownedTcp, &local)) {
        // Saved first, because raising the exception may change errno before the log line prints
        // it.
        int error = errno;
        raiseNotConnected(ends, " (in UDP)", e);
        LOG_WARN(conn, "Can't determine the local socket host and port (in UDP), errno=%d", error);
        return false;
    }
    if (!netBind(conn->ownedUdp, &local)) {
        raiseNotConnected(ends, " (in UDP)", e);
        LOG_WARN(conn, "Failed binding local port (in UDP) " LOCAL_OPTIONS,
                 orEmpty(ends->localHost), ends->localPort);
        return false;
    }
    LOG_TRACE(conn, "Bound local UDP port " LOCAL_OPTIONS, orEmpty(ends->localHost),
              ends->localPort);
    // Connecting a UDP socket sends nothing. It fixes the peer, so that writes need no address and
    // datagrams from other sources are not delivered.
    if (!netConnect(conn->ownedUdp, &ends->server)) {
        raiseNotConnected(ends, " (in UDP)", e);
        return false;
    }
    LOG_TRACE(conn, "Connected to quarvel with UDP");
    return true;
}

// Does nothing once it has succeeded. After a failure everything is released and isInitialized
// stays false, so it can be called again.
static bool initConnection(QuarvelConnectionUnparsed *conn, ExceptionStruct *e)
{
    if (!checkArgs(conn, "initConnection", false, e))
        return false;
    if (conn->isInitialized)
        return true;

    Properties *p = conn->properties;
    // May hold the default host name that ends.host points to, so it has to live as long as ends.
    char nameBuf[NET_HOST_NAME_LEN];
    Endpoints ends = {
        .host = CONNECTION_SETTING(p, getString, "hostname", netLocalHostName(nameBuf)),
        .port = CONNECTION_SETTING(p, getString, "port", "7607"),
        .localHost = CONNECTION_SETTING(p, getString, "localHostname", NULL),
        .localPort = CONNECTION_SETTING(p, getInt, "localPort", 0),
    };
    conn->useUdpForOneway = CONNECTION_SETTING(p, getBool, "useUdpForOneway", false);
    // With an empty id beginRequest lets nothing but "connect" through until the server has
    // assigned a session.
    setSessionId(conn, "", 0);

    // The order is required: openUdp needs the server address that openTcp resolved and the local
    // address of its connected socket.
    if (!chooseTransport(conn, e) || !openTcp(conn, &ends, e) ||
        (conn->useUdpForOneway && !openUdp(conn, &ends, e))) {
        releaseTransport(conn);
        return false;
    }
    // The UDP field is set before the TCP one, because isConnected looks at the TCP field; a
    // thread that sees the connection as up then finds both in place.
    ATOMIC_SET(conn->socketToQuarvelUdp, conn->ownedUdp);
    ATOMIC_SET(conn->socketToQuarvel, conn->ownedTcp);
    conn->isInitialized = true;
    return true;
}

// Returns false on every path, whatever the settings, and reports through e that queues are
// unavailable.
static bool initQueue(QuarvelConnectionUnparsed *conn, struct QueueProperties *settings,
                      ExceptionStruct *e)
{
    (void)settings;
    if (!checkArgs(conn, "initQueue", false, e))
        return false;
    RAISE(e, QUARVEL_ERR_USER_ILLEGAL_ARGUMENT,
          "Queue support is not compiled into the library, please recompile with "
          "'-DQUARVEL_PERSISTENT_QUEUE=1 and -DQUARVEL_PERSISTENT_QUEUE_TEST=1");
    LOG_WARN(conn, "%s", e->message);
    return false;
}

// Shuts down before raising, so isConnected is already false when the caller gets to see the
// exception.
static void loseConnection(QuarvelConnectionUnparsed *conn, ExceptionStruct *e)
{
    LOG_WARN(conn, "Lost connection to quarvel server");
    shutdownConnection(conn);
    RAISE(e, QUARVEL_ERR_COMMUNICATION_NO_CONNECTION, "Lost connection to quarvel server");
}

// The message may hold text from the server, including the session id, so it is masked.
// TRACE_MASKED appends it as the last value, which is why the format has one more %s than there
// are arguments here.
static void traceRethrow(QuarvelConnectionUnparsed *conn, const char *source,
                         const ExceptionStruct *e)
{
    TRACE_MASKED(conn, e->message, strlen(e->message),
                 "Re-throw exception from %s errorCode=%s message=%s", source, e->errorCode);
}

/* Gives the request its id and copies out the session id to send with it. */
static bool beginRequest(QuarvelConnectionUnparsed *conn, MsgRequestInfo *info,
                         char sessionId[MAX_SECRETSESSIONID_LEN], size_t dataLen, bool udp,
                         ExceptionStruct *e)
{
    if (!isConnected(conn)) {
        RAISE(e, QUARVEL_ERR_COMMUNICATION_NO_CONNECTION, "No connection to quarvel");
        LOG_TRACE(conn, "%s", e->message);
        return false;
    }
    // Real ids start at 1, so 0 can stand for a refused request once the lock has been released.
    long id = 0;
    // Copying the session id and advancing the counter under one lock gives concurrent requests
    // different ids and keeps a half-written session id from being sent.
    pthread_mutex_lock(&conn->sessionMutex);
    strncpy0(sessionId, conn->secretSessionId, MAX_SECRETSESSIONID_LEN);
    if (sessionId[0] != '\0' || strcmp(info->methodName, "connect") == 0) {
        // The counter holds the last id used. After 1000000000 the next request still gets
        // 1000000001, the counter returns to 0 and the request after that gets 1.
        id = conn->requestId + 1;
        conn->requestId = id > MAX_REQUEST_ID ? 0 : id;
    }
    pthread_mutex_unlock(&conn->sessionMutex);
    if (id == 0) {
        RAISE(e, QUARVEL_ERR_USER_NOT_CONNECTED, "Please call connect() before invoking '%s'",
              info->methodName);
        LOG_TRACE(conn, "%s", e->message);
        return false;
    }
    LOG_TRACE(conn, "sendData(udp=%s) requestId '%ld' increment to '%ld', dataLen=%zu",
              boolText(udp), id - 1, id, dataLen);
    int64ToStr(info->requestId, id);
    return true;
}

/* Atomic because the callback thread may already be delivering to the record. */
static void setHookData(MsgRequestInfo *info, void *userData)
{
    ATOMIC_SET(info->xa, userData);
}

// A hook can refuse a request by filling e or by returning NULL. Apart from the NULL test the
// returned pointer is not used, so a hook must make its changes in the info it was given. On
// failure the blob is freed here, and callers can simply return.
static bool callHook(QuarvelConnectionUnparsed *conn, SendEventFp hook, void *userData,
                     MsgRequestInfo *info, ExceptionStruct *e)
{
    setHookData(info, userData);
    const MsgRequestInfo *result = hook(info, e);
    // Tested before the NULL result, so that a hook's own error is kept and not replaced by the
    // general one.
    if (e->errorCode[0] != '\0' || e->message[0] != '\0')
        traceRethrow(conn, "preSendEvent", e);
    else if (result == NULL)
        RAISE(e, QUARVEL_ERR_USER_ILLEGALARGUMENT,
              "ERROR: returning requestInfo 0 without exception is not supported, please correct "
              "your preSendEvent() function.");
    else
        return true;
    freeBlobHolderContent(&info->blob);
    return false;
}

/* pieces[0] is the header, length the whole message's. */
static bool writeMessage(QuarvelConnectionUnparsed *conn, NetPiece *pieces, size_t count,
                         size_t length, bool udp, ExceptionStruct *e)
{
    LOG_TRACE(conn, "Lowlevel writing data to socket ...");
    // Uses the owned descriptors because the atomic fields may turn to NET_NO_SOCKET at any
    // moment. After a concurrent shutdown these still name the same sockets, and the write just
    // fails.
    int socket = udp ? conn->ownedUdp : conn->ownedTcp;
    int sent;
    // Pieces can be written one after another on a TCP stream. On UDP each write would become a
    // datagram of its own, so the message is joined first.
    if (!udp && conn->writePieces != NULL) {
        sent = conn->writePieces(conn->writeToSocket.userData, socket, pieces, count);
    } else {
        char *message = joinPieces(pieces, count, length);
        if (message == NULL) {
            RAISE_OUT_OF_MEMORY(e);
            return false;
        }
        /* A datagram may get lost, so it cannot take part in the compressed stream. */
        sent = udp && conn->zlibWriteBuf != NULL
                   ? writen(socket, message, length)
                   : conn->writeToSocket.function(conn->writeToSocket.userData, socket, message,
                                                  length);
        free(message);
    }
    if (sent == (int)length) {
        LOG_TRACE(conn, "Lowlevel writing data to socket done.");
        return true;
    }
    /* A refused datagram, too large for instance, says nothing about the TCP connection. */
    if (sent < 0 && !(udp && isConnected(conn))) {
        // Reached when a TCP write fails, or when a UDP write fails and the TCP connection is gone
        // as well.
        loseConnection(conn, e);
        return false;
    }
    // What remains is a refused datagram or a short write. If TCP took 40 of 100 bytes, the
    // connection is shut down below; if it took 0, the stream still stands at a message boundary
    // and stays open.
    LOG_ERROR(conn, "Sent only %d bytes from %zu", sent, length);
    RAISE(e, QUARVEL_ERR_USER_CONNECT, "ERROR Sent only %d bytes from %zu", sent, length);
    if (!udp && sent > 0)
        shutdownConnection(conn); /* the server would take the next message for the rest */
    return false;
}

/* The payload is pieces[1] onwards; pieces[0] is left for the header. */
static bool writeRequest(QuarvelConnectionUnparsed *conn, const MsgRequestInfo *info,
                         const char *sessionId, NetPiece *pieces, size_t count, size_t dataLen,
                         bool udp, ExceptionStruct *e)
{
    // The header is built on the stack, so writeMessage has to be done with the pieces before this
    // method returns.
    char head[MAX_REQUEST_HEAD_LEN];
    size_t length = putSocketHead(head, sizeof head, MSG_TYPE_INVOKE, info->requestId,
                                  info->methodName, sessionId, pieces, count, DUMPING(conn));
    // Nothing has been written at this point, so the connection remains usable and only this
    // request fails.
    if (length == 0) {
        RAISE(e, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY,
              "Can't build a message with %zu bytes of data, the limit of a message is %d", dataLen,
              MAX_MESSAGE_LEN);
        return false;
    }
    return writeMessage(conn, pieces, count, length, udp, e);
}

/* Without a callback thread the sender reads the socket itself, up to its own response. */
static bool readResponse(QuarvelConnectionUnparsed *conn, const char *requestId,
                         SocketMessage *response, ExceptionStruct *e)
{
    // Only one thread at a time may wait here, because messages with another request id are
    // dropped, including answers meant for someone else.
    for (;;) {
        // If reading fails or the message boundaries are lost, nobody can tell where the next
        // message starts, so the connection is given up.
        if (!parseSocketData(conn->ownedTcp, &conn->readFromSocket, response, e, NULL, false,
                             DUMPING(conn)) ||
            isFramingLost(e)) {
            loseConnection(conn, e);
            return false;
        }
        // The message was bad but its end is known, so only this request fails and the connection
        // stays up.
        if (e->errorCode[0] != '\0')
            return false;
        // Matching the id is not enough, since an INVOKE is a call from the server and not an
        // answer. While waiting for request 7, both an INVOKE numbered 7 and a late response to 6
        // are dropped.
        if (response->type != MSG_TYPE_INVOKE && strcmp(response->requestId, requestId) == 0)
            break;
        LOG_ERROR(conn, "Dropping unexpected message type=%c requestId=%s methodName=%s",
                  response->type, response->requestId, response->methodName);
        // The next round parses into the same response, so the payload would leak if it were not
        // released here.
        freeBlobHolderContent(&response->blob);
    }
    // Any other type with the matching id is treated as an exception from the server, whose
    // payload is converted into e.
    if (response->type == MSG_TYPE_RESPONSE)
        return true;
    convertToQuarvelException(&response->blob, e, DUMPING(conn));
    freeBlobHolderContent(&response->blob);
    traceRethrow(conn, "response", e);
    return false;
}

static bool obtainResponse(QuarvelConnectionUnparsed *conn, MsgRequestInfo *info,
                           SocketMessage *response, ExceptionStruct *e)
{
    // Without a postSendEvent hook the answer is read here. Otherwise the hook has to deliver it
    // in info->blob, whose ownership then passes to response.
    if (conn->postSendEvent == NULL)
        return readResponse(conn, info->requestId, response, e);
    if (!callHook(conn, conn->postSendEvent, conn->postSendEventUserData, info, e))
        return false;
    *response = (SocketMessage){.version = MSG_VERSION, .blob = info->blob};
    strncpy0(response->requestId, info->requestId, sizeof response->requestId);
    strncpy0(response->methodName, info->methodName, sizeof response->methodName);
    LOG_TRACE(conn, "requestId '%s' returns dataLen=%zu", info->requestId, info->blob.dataLen);
    return true;
}

/* Sends one request whose payload is pieces[1] onwards, pieces[0] being left for the header, and
 * unless response is NULL waits for the answer. After success the caller owns response->blob. */
static bool sendData(QuarvelConnectionUnparsed *conn, const char *methodName, NetPiece *pieces,
                     size_t count, SocketMessage *response, ExceptionStruct *e, bool udp)
{
    // Starts at 1 because the header in pieces[0] has not been built yet.
    size_t dataLen = 0;
    for (size_t i = 1; i < count; i++)
        dataLen += pieces[i].length;
    MsgRequestInfo info = {.methodName = methodName};
    // A private copy, so that the lock need not be held while the request is written.
    char sessionId[MAX_SECRETSESSIONID_LEN];
    if (!beginRequest(conn, &info, sessionId, dataLen, udp, e))
        return false;

    // Declared outside the block below because pieces may point to it until the request has been
    // written.
    NetPiece replaced[2];
    if (conn->preSendEvent != NULL) {
        // A hook that ignores the payload gets an empty blob, which spares copying large contents.
        // Otherwise it gets one contiguous copy that it may change.
        bool copied = !conn->hooksIgnorePayload;
        if (copied) {
            info.blob = (BlobHolder){dataLen, joinPieces(pieces + 1, count - 1, dataLen)};
            if (info.blob.data == NULL) {
                RAISE_OUT_OF_MEMORY(e);
                return false;
            }
        }
        // No cleanup is needed on failure, as callHook has already freed the copy.
        if (!callHook(conn, conn->preSendEvent, conn->preSendEventUserData, &info, e))
            return false;
        // The hook may have changed the data or its length, so the request is sent from the blob
        // as it is now. replaced[0] is left for the header.
        if (copied) {
            replaced[1] = (NetPiece){info.blob.data, info.blob.dataLen};
            pieces = replaced;
            count = 2;
            dataLen = info.blob.dataLen;
        }
    }
    bool written = writeRequest(conn, &info, sessionId, pieces, count, dataLen, udp, e);
    // Not earlier, because replaced[1] points into this blob during the write.
    freeBlobHolderContent(&info.blob);
    // The preSendEvent hook may already have prepared for an answer that will now never come.
    // Calling postSendEvent with rollback set lets it undo that; its result is ignored, and e
    // already holds the write error.
    if (!written && conn->postSendEvent != NULL) {
        info.rollback = true;
        setHookData(&info, conn->postSendEventUserData);
        conn->postSendEvent(&info, e);
    }
    // A oneway request ends here, so after a successful write its postSendEvent hook is not
    // called.
    if (!written || response == NULL)
        return written;

    if (!obtainResponse(conn, &info, response, e))
        return false;
    // Prints the type as a constant because an answer delivered by the hook leaves response->type
    // at 0.
    TRACE_MASKED(conn, response->blob.data, response->blob.dataLen,
                 "Received response msgLen=%zu type=%c version=%c requestId=%s methodName=%s "
                 "dateLen=%zu data='%.100s ...'",
                 response->msgLen, MSG_TYPE_RESPONSE, response->version, response->requestId,
                 response->methodName, response->blob.dataLen);
    return true;
}

static bool sendQos(QuarvelConnectionUnparsed *conn, const char *methodName, const char *qos,
                    SocketMessage *response, ExceptionStruct *e)
{
    // The QoS is the whole payload and goes without a terminator: "<qos/>" gives 6 bytes. A NULL
    // qos gives an empty payload.
    NetPiece pieces[] = {{0}, {qos, strlen(orEmpty(qos))}};
    return sendData(conn, methodName, pieces, 2, response, e, false);
}

/* The payload is the QoS and the key, each with its terminator. */
static bool sendQuery(QuarvelConnectionUnparsed *conn, const char *methodName, const char *key,
                      const char *qos, SocketMessage *response, ExceptionStruct *e)
{
    // The terminators separate the two texts. A NULL qos and the key "k" give 1 + 2 = 3 bytes, an
    // empty text followed by the key. The key itself must not be NULL, which callers check.
    NetPiece pieces[] = {{0}, {orEmpty(qos), strlen(orEmpty(qos)) + 1}, {key, strlen(key) + 1}};
    return sendData(conn, methodName, pieces, 3, response, e, false);
}

/* Large contents go out from the caller's units, unless a whole message must be made. */
static bool sendUnits(QuarvelConnectionUnparsed *conn, const char *methodName, MsgUnitArr *units,
                      SocketMessage *response, ExceptionStruct *e, bool udp)
{
    // An empty array may come with a NULL pointer; a non-empty one may not.
    if (units->len > 0 && !checkGiven(units->msgUnitArr, methodName, e))
        return false;
    /* Not freed: publishers commonly leave the field uninitialised. */
    for (size_t i = 0; i < units->len; i++)
        units->msgUnitArr[i].returnQos = NULL;
    // The pieces may refer to the caller's contents, so the units have to stay unchanged until
    // sendData returns.
    PayloadPieces payload;
    if (!encodeUnitsInPieces(units->msgUnitArr, units->len, &payload)) {
        RAISE_OUT_OF_MEMORY(e);
        return false;
    }
    bool sent = sendData(conn, methodName, payload.pieces, payload.count, response, e, udp);
    freePayloadPieces(&payload);
    return sent;
}

/* The take functions turn the payload of a response into the caller's result and release it. */

static char *takeText(SocketMessage *response, ExceptionStruct *e)
{
    // The text is a copy that the caller frees. The payload is released whether or not the copy
    // succeeds.
    char *text = strFromBlobAlloc(response->blob.data, response->blob.dataLen);
    if (text == NULL)
        RAISE_OUT_OF_MEMORY(e);
    freeBlobHolderContent(&response->blob);
    return text;
}

static QosArr *takeQosArr(QuarvelConnectionUnparsed *conn, SocketMessage *response,
                          ExceptionStruct *e)
{
    QosArr *result = parseQosArr(response->blob.dataLen, response->blob.data);
    if (result == NULL)
        raiseParseFailure(e, response->methodName);
    // The result is still used below and by the caller, so it must not point into the payload.
    freeBlobHolderContent(&response->blob);
    for (size_t i = 0; result != NULL && i < result->len; i++)
        TRACE_MASKED(conn, result->texts[i], strlen(result->texts[i]), "Got response for %s(): %s",
                     response->methodName);
    return result;
}

/* The whole payload as the one text of the array. */
static QosArr *takeTextAsQosArr(QuarvelConnectionUnparsed *conn, SocketMessage *response,
                                ExceptionStruct *e)
{
    // Traced first, because takeText releases the payload.
    TRACE_MASKED(conn, response->blob.data, response->blob.dataLen, "Got response for %s(): %s",
                 response->methodName);
    char *text = takeText(response, e);
    if (text == NULL)
        return NULL;
    QosArr *result = calloc(1, sizeof *result);
    if (result == NULL || (result->texts = malloc(sizeof *result->texts)) == NULL) {
        free(result);
        free(text);
        RAISE_OUT_OF_MEMORY(e);
        return NULL;
    }
    // From here on the array owns the text; on the failure path above it is still separate and is
    // freed by itself.
    result->texts[0] = text;
    result->len = 1;
    return result;
}

// Cuts the id out of the QoS that connect returned. A QoS without one is accepted and leaves the
// stored id as it was; if that is empty, beginRequest refuses the requests that follow.
static bool keepSessionId(QuarvelConnectionUnparsed *conn, const char *returnQos,
                          ExceptionStruct *e)
{
    static const char marker[] = "sessionId='";
    const char *id = strstr(returnQos, marker);
    if (id == NULL)
        return true;
    id += strlen(marker);
    // Stops at the closing quote or at the end of the text, and the character found there tells
    // which. For sessionId='abc' the length is 3 and id[3] is the quote.
    size_t length = strcspn(id, "'");
    // The longest id accepted has MAX_SECRETSESSIONID_LEN - 2 characters, which leaves room for
    // the terminator.
    if (length + 1 >= MAX_SECRETSESSIONID_LEN) {
        // Gives the length and not the id, because the message is traced below without masking.
        RAISE(e, QUARVEL_ERR_USER_RESPONSE,
              "ERROR Received too long secret sessionId with len=%zu, please change setting "
              "MAX_SECRETSESSIONID_LEN",
              length + 1);
    } else if (id[length] == '\0') {
        RAISE(e, QUARVEL_ERR_USER_RESPONSE, "ERROR Received an unterminated secret sessionId");
    } else {
        setSessionId(conn, id, length);
        return true;
    }
    LOG_TRACE(conn, "%s", e->message);
    return false;
}

// The caller frees the returned QoS. If the session id can't be kept, the result is NULL but the
// sockets stay open, and a further connect goes out over them.
static char *quarvelConnect(QuarvelConnectionUnparsed *conn, const char *qos, ExceptionStruct *e)
{
    SocketMessage response;
    if (!checkArgs(conn, "connect", false, e) || !checkGiven(qos, __func__, e) ||
        !initConnection(conn, e) || !sendQos(conn, "connect", qos, &response, e))
        return NULL;
    char *returnQos = takeText(&response, e);
    if (returnQos == NULL || !keepSessionId(conn, returnQos, e)) {
        free(returnQos);
        return NULL;
    }
    LOG_TRACE(conn, "Got response for connect()");
    return returnQos;
}

// The server has to answer before anything is torn down. If the request fails without losing the
// connection, both the sockets and the session id stay in use. The qos may be NULL.
static bool quarvelDisconnect(QuarvelConnectionUnparsed *conn, const char *qos, ExceptionStruct *e)
{
    SocketMessage response;
    if (!checkArgs(conn, "disconnect", true, e) || !sendQos(conn, "disconnect", qos, &response, e))
        return false;
    freeBlobHolderContent(&response.blob);
    shutdownConnection(conn);
    setSessionId(conn, "", 0);
    return true;
}

static char *quarvelPublish(QuarvelConnectionUnparsed *conn, MsgUnit *unit, ExceptionStruct *e)
{
    // Wraps the caller's unit without copying it, so that sendUnits can clear its returnQos in
    // place.
    MsgUnitArr single = {.len = 1, .msgUnitArr = unit};
    SocketMessage response;
    if (!checkArgs(conn, "publish", true, e) || !checkGiven(unit, __func__, e) ||
        !sendUnits(conn, "publish", &single, &response, e, false))
        return NULL;
    return takeText(&response, e);
}

static QosArr *quarvelPublishArr(QuarvelConnectionUnparsed *conn, MsgUnitArr *units,
                                 ExceptionStruct *e)
{
    SocketMessage response;
    // "publishArr" serves only the messages of checkArgs; the request itself is named "publish",
    // as for a single unit.
    if (!checkArgs(conn, "publishArr", true, e) || !checkGiven(units, __func__, e) ||
        !sendUnits(conn, "publish", units, &response, e, false))
        return NULL;
    /* One unit goes out as a publish, and a server may answer it as one: with the bare return QoS,
     * which unlike an encoded unit holds no NUL. */
    if (units->len == 1 &&
        (response.blob.dataLen == 0 || !memchr(response.blob.data, '\0', response.blob.dataLen)))
        return takeTextAsQosArr(conn, &response, e);
    // Taken for several units, or when the payload of a single one holds a NUL. For one unit,
    // "<qos/>" without a NUL is taken as bare text above, while the same text followed by a NUL is
    // parsed here.
    return takeQosArr(conn, &response, e);
}

static void quarvelPublishOneway(QuarvelConnectionUnparsed *conn, MsgUnitArr *units,
                                 ExceptionStruct *e)
{
    // With NULL for the response sendData returns after writing, so a failure shows only in e and
    // covers sending, not what the server made of it. The last argument picks the UDP socket,
    // which initConnection opened under the same setting.
    if (checkArgs(conn, METHOD_PUBLISH_ONEWAY, true, e) && checkGiven(units, __func__, e))
        sendUnits(conn, METHOD_PUBLISH_ONEWAY, units, NULL, e, conn->useUdpForOneway);
}

// The key is required, but a NULL qos is sent as an empty one. The caller frees the returned text.
static char *quarvelSubscribe(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                              ExceptionStruct *e)
{
    SocketMessage response;
    if (!checkArgs(conn, "subscribe", true, e) || !checkGiven(key, __func__, e) ||
        !sendQuery(conn, "subscribe", key, qos, &response, e))
        return NULL;
    TRACE_MASKED(conn, response.blob.data, response.blob.dataLen,
                 "Got response for subscribe(): %s");
    return takeText(&response, e);
}

static QosArr *quarvelUnSubscribe(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                                  ExceptionStruct *e)
{
    SocketMessage response;
    if (!checkArgs(conn, "unSubscribe", true, e) || !checkGiven(key, __func__, e) ||
        !sendQuery(conn, "unSubscribe", key, qos, &response, e))
        return NULL;
    return takeQosArr(conn, &response, e);
}

static QosArr *quarvelErase(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                            ExceptionStruct *e)
{
    SocketMessage response;
    if (!checkArgs(conn, "erase", true, e) || !checkGiven(key, __func__, e) ||
        !sendQuery(conn, "erase", key, qos, &response, e))
        return NULL;
    return takeQosArr(conn, &response, e);
}

static MsgUnitArr *quarvelGet(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                              ExceptionStruct *e)
{
    SocketMessage response;
    // Passes false for the connection check, so a missing connection is found by beginRequest,
    // which raises the same error code.
    if (!checkArgs(conn, "get", false, e) || !checkGiven(key, __func__, e) ||
        !sendQuery(conn, "get", key, qos, &response, e))
        return NULL;
    MsgUnitArr *units = parseMsgUnitArr(response.blob.dataLen, response.blob.data);
    if (units == NULL)
        raiseParseFailure(e, "get");
    else
        LOG_TRACE(conn, "Returned %zu messages for get()", units->len);
    // The units go to the caller after this, so they must not refer to the payload.
    freeBlobHolderContent(&response.blob);
    return units;
}

static char *quarvelPing(QuarvelConnectionUnparsed *conn, const char *qos, ExceptionStruct *e)
{
    SocketMessage response;
    if (!checkArgs(conn, "ping", true, e) || !sendQos(conn, "ping", qos, &response, e))
        return NULL;
    TRACE_MASKED(conn, response.blob.data, response.blob.dataLen, "Got response for ping '%s'");
    return takeText(&response, e);
}

// Opens no socket; that waits for initConnection or the first connect. argv is kept as a pointer,
// not copied. Fields that are not named start as zero, and the code relies on this for the hooks,
// the zlib buffers and the choice of reader and writer.
QuarvelConnectionUnparsed *getQuarvelConnectionUnparsed(int argc, const char *const *argv)
{
    QuarvelConnectionUnparsed *conn = malloc(sizeof *conn);
    Properties *properties = conn != NULL ? createProperties(argc, argv) : NULL;
    // Covers both failures, as properties is also NULL when conn could not be allocated; free
    // accepts NULL.
    if (properties == NULL) {
        free(conn);
        return NULL;
    }
    *conn = (QuarvelConnectionUnparsed){
        .argc = argc,
        .argv = argv,
        .properties = properties,
        .socketToQuarvel = NET_NO_SOCKET,
        .socketToQuarvelUdp = NET_NO_SOCKET,
        .initConnection = initConnection,
        .initQueue = initQueue,
        .connect = quarvelConnect,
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
        .shutdown = shutdownConnection,
        .logLevel = configuredLogLevel(properties),
        .logFunction = quarvelDefaultLogging,
        .writeToSocket.userData = conn,
        .readFromSocket.userData = conn,
        .ownedTcp = NET_NO_SOCKET,
        .ownedUdp = NET_NO_SOCKET,
    };
    // Has to follow the assignment above, which overwrites the whole struct including the mutex.
    pthread_mutex_init(&conn->sessionMutex, NULL);
    return conn;
}

// No other thread may still be using the connection, since its descriptors, properties and mutex
// all go away here. It need not have been connected or disconnected before.
void freeQuarvelConnectionUnparsed(QuarvelConnectionUnparsed *conn)
{
    if (conn == NULL)
        return;
    LOG_TRACE(conn, "freeQuarvelConnectionUnparsed %p", (void *)conn);
    shutdownConnection(conn);
    releaseTransport(conn);
    freeProperties(conn->properties);
    pthread_mutex_destroy(&conn->sessionMutex);
    free(conn);
}

// The text is static and must not be freed. The assertion counts its terminator, so a buffer of
// MAX_CONNECTION_USAGE_LEN bytes can hold a copy.
const char *quarvelConnectionUnparsedUsage(void)
{
    // clang-format off
    static const char usage[] =
        USAGE_OPTION("dispatch/connection/plugin/socket/hostname [localhost]")
        USAGE_LINE("Where to find quarvel.")
        USAGE_OPTION("dispatch/connection/plugin/socket/port [7607]")
        USAGE_LINE("The port where quarvel listens.")
        USAGE_OPTION("dispatch/connection/plugin/socket/localHostname [NULL]")
        USAGE_LINE("Force the local IP, useful on multi homed computers.")
        USAGE_OPTION("dispatch/connection/plugin/socket/localPort [0]")
        USAGE_LINE("Force the local port, useful to tunnel firewalls.")
        USAGE_OPTION("dispatch/connection/plugin/socket/compress/type []")
        USAGE_LINE("Switch on compression with 'zlib:stream'.")
        USAGE_OPTION("dispatch/connection/plugin/socket/useUdpForOneway [false]")
        USAGE_LINE("Use UDP for publishOneway() calls.");
    // clang-format on
    _Static_assert(sizeof usage <= MAX_CONNECTION_USAGE_LEN, "usage text too long");
    return usage;
}
