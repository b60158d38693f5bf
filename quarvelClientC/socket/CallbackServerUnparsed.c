/* Lock order: listenMutex, then stateMutex. Nothing is called while stateMutex is held. */
#include "quarvelClientC/socket/CallbackServerUnparsed.h"

#include "quarvelClientC/socket/netSocket.h"
#include "quarvelClientC/socket/socketInternal.h"
#include "quarvelClientC/util/internal.h"
#include "quarvelClientC/util/secrets.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define DEFAULT_CALLBACK_PORT 7611
#define LISTEN_BACKLOG 5
#define RETURN_QOS_EMPTY "<qos/>"
#define LISTENER_OPTIONS                                                                           \
    "-dispatch/callback/plugin/socket/hostname %s -dispatch/callback/plugin/socket/port %d"

static bool isStopped(CallbackServerUnparsed *cb)
{
    return ATOMIC_GET(cb->stopListenLoop) != 0;
}

static bool isListening(CallbackServerUnparsed *cb)
{
    return ATOMIC_GET(cb->listenSocket) >= 0;
}

static int writePlain(void *userData, int socket, const char *buffer, size_t n)
{
    (void)userData;
    return writen(socket, buffer, n);
}

static int readPlain(void *userData, int socket, char *buffer, size_t n,
                     ProgressFp progressFunction, void *progressData)
{
    (void)userData;
    return readn(socket, buffer, n, progressFunction, progressData);
}

static bool addResponseListener(CallbackServerUnparsed *cb, MsgRequestInfo *info,
                                ResponseHandlerFp function)
{
    if (info == NULL || function == NULL)
        return false;
    int slot = 0;
    pthread_mutex_lock(&cb->stateMutex);
    while (slot < MAX_RESPONSE_LISTENER_SIZE && cb->responseListeners[slot].info != NULL)
        slot++;
    if (slot < MAX_RESPONSE_LISTENER_SIZE)
        cb->responseListeners[slot] = (ResponseListener){info, function};
    pthread_mutex_unlock(&cb->stateMutex);

    if (slot == MAX_RESPONSE_LISTENER_SIZE) {
        LOG_ERROR(cb,
                  "PANIC too many requests (%d) are waiting for a response, you are not registered",
                  MAX_RESPONSE_LISTENER_SIZE);
        return false;
    }
    LOG_TRACE(cb, "addResponseListener(i=%d, requestId=%s)", slot, info->requestId);
    return true;
}

/* Moves the entry of requestId (NULL: any entry) to *taken and returns its slot. Whoever takes an
 * entry decides the request's fate, which is what keeps a late response from a sender that left. */
static ResponseListener *takeListener(CallbackServerUnparsed *cb, const char *requestId,
                                      ResponseListener *taken)
{
    ResponseListener *found = NULL;
    pthread_mutex_lock(&cb->stateMutex);
    for (int i = 0; i < MAX_RESPONSE_LISTENER_SIZE && found == NULL; i++) {
        ResponseListener *slot = &cb->responseListeners[i];
        if (slot->info != NULL &&
            (requestId == NULL || strcmp(slot->info->requestId, requestId) == 0)) {
            *taken = *slot;
            *slot = (ResponseListener){0};
            found = slot;
        }
    }
    pthread_mutex_unlock(&cb->stateMutex);
    return found;
}

static ResponseListener *removeResponseListener(CallbackServerUnparsed *cb, const char *requestId)
{
    ResponseListener taken;
    ResponseListener *slot = takeListener(cb, orEmpty(requestId), &taken);
    if (slot == NULL)
        LOG_ERROR(cb, "Can't remove requestId '%s', requestId is not registered",
                  orEmpty(requestId));
    return slot;
}

void failWaitingRequests(CallbackServerUnparsed *cb, const char *why)
{
    ExceptionStruct lost;
    RAISE(&lost, QUARVEL_ERR_COMMUNICATION_NO_CONNECTION, "%s", why);
    ResponseListener waiting;
    while (takeListener(cb, NULL, &waiting) != NULL) {
        SocketMessage failure = {.type = MSG_TYPE_EXCEPTION};
        strncpy0(failure.requestId, waiting.info->requestId, sizeof failure.requestId);
        strncpy0(failure.methodName, waiting.info->methodName, sizeof failure.methodName);
        encodeQuarvelException(&failure.blob, &lost, false);
        waiting.function(waiting.info, &failure);
        freeBlobHolderContent(&failure.blob);
        LOG_TRACE(cb, "Notified pending requestId '%s' about lost socket connection",
                  failure.requestId);
    }
}

static void reportUnsentReply(CallbackServerUnparsed *cb, const SocketMessage *request)
{
    LOG_ERROR(cb, "Can't build the reply to requestId '%s'", request->requestId);
}

static void sendReply(CallbackServerUnparsed *cb, char type, const SocketMessage *request,
                      MsgUnitArr *units)
{
    BlobHolder payload = encodeMsgUnitArr(units, DUMPING(cb));
    size_t length;
    char *message = NULL;
    if (payload.data != NULL || units->len == 0)
        message = buildSocketMessage(type, request->requestId, request->methodName,
                                     request->secretSessionId, payload.data, payload.dataLen,
                                     DUMPING(cb), &length);
    freeBlobHolderContent(&payload);
    if (message == NULL) {
        reportUnsentReply(cb, request);
        return;
    }
    /* A broken connection is the reader's to report. */
    int socket = ATOMIC_GET(cb->acceptSocket);
    if (socket < 0 || cb->writeToSocket.function(cb->writeToSocket.userData, socket, message,
                                                 length) != (int)length)
        LOG_TRACE(cb, "The reply to requestId '%s' was not sent, the connection has ended",
                  request->requestId);
    free(message);
}

/* A text of the application for a TRACE line; NULL when there will be no such line. */
static char *maskedForTrace(CallbackServerUnparsed *cb, const SocketMessage *request,
                            const char *text)
{
    return TRACING(cb) ? toMaskedDump(text, strlen(text), request->secretSessionId) : NULL;
}

static void sendResponse(CallbackServerUnparsed *cb, SocketMessage *request, MsgUnitArr *units)
{
    MsgUnitArr reply = {.len = units->len, .msgUnitArr = calloc(units->len + 1, sizeof(MsgUnit))};
    if (reply.msgUnitArr == NULL) {
        reportUnsentReply(cb, request);
        return;
    }
    for (size_t i = 0; i < units->len; i++) {
        char *returnQos = units->msgUnitArr[i].returnQos;
        reply.msgUnitArr[i].qos = returnQos != NULL ? returnQos : RETURN_QOS_EMPTY;
        char *shown = maskedForTrace(cb, request, reply.msgUnitArr[i].qos);
        LOG_TRACE(cb, "Returning the UpdateReturnQos '%s' to the server.", orEmpty(shown));
        free(shown);
    }
    sendReply(cb, MSG_TYPE_RESPONSE, request, &reply);
    free(reply.msgUnitArr);
}

/* The server expects the error id and the message inside the content, padded like this. */
static void sendExceptionReply(CallbackServerUnparsed *cb, SocketMessage *request,
                               ExceptionStruct *e)
{
    enum { GAP = 4, PADDING = 11 };
    char content[sizeof e->errorCode + sizeof e->message + PADDING] = "";
    size_t idLength = strlen(e->errorCode);
    size_t messageLength = strlen(e->message);
    memcpy(content, e->errorCode, idLength);
    memcpy(content + idLength + GAP, e->message, messageLength);
    MsgUnit unit = {.qos = e->errorCode,
                    .content = content,
                    .contentLength = idLength + messageLength + PADDING};
    sendReply(cb, MSG_TYPE_EXCEPTION, request, &(MsgUnitArr){.len = 1, .msgUnitArr = &unit});
}

static bool isOneway(const SocketMessage *request)
{
    return strcmp(request->methodName, "updateOneway") == 0;
}

static void sendUpdateReply(bool success, CallbackServerUnparsed *cb, SocketMessage *request,
                            MsgUnitArr *units, ExceptionStruct *e)
{
    if (isOneway(request)) {
        /* never answered */
    } else if (success) {
        LOG_TRACE(cb, "update(): Sending response for requestId '%s'", request->requestId);
        cb->sendResponse(cb, request, units);
    } else if (e->errorCode[0] != '\0') {
        /* The application may have filled the fields to the brim. */
        e->errorCode[sizeof e->errorCode - 1] = e->message[sizeof e->message - 1] = '\0';
        char *shown = maskedForTrace(cb, request, e->message);
        LOG_TRACE(cb, "update(): Throwing the QuarvelException '%s' back to the server:\n%s",
                  e->errorCode, orEmpty(shown));
        free(shown);
        cb->sendExceptionReply(cb, request, e);
    } else {
        LOG_TRACE(cb,
                  "update(): We don't return anything for requestId '%s', the return message will "
                  "come later by the client update dispatcher thread",
                  request->requestId);
    }
    freeMsgUnitArr(units);
}

static void reportUnreadable(CallbackServerUnparsed *cb, const ExceptionStruct *e)
{
    LOG_ERROR(cb, "Couldn't read message from quarvel: errorCode=%s message=%s", e->errorCode,
              e->message);
}

static void dispatchResponse(CallbackServerUnparsed *cb, SocketMessage *response)
{
    ResponseListener waiting;
    if (takeListener(cb, response->requestId, &waiting) == NULL) {
        LOG_ERROR(cb, "RequestId '%s' is not registered", response->requestId);
        LOG_ERROR(cb, "PANIC: Did not expect an INVOCATION '%c'='%d' as a callback", response->type,
                  response->type);
        return;
    }
    waiting.function(waiting.info, response);
    LOG_TRACE(cb, "Forwarded message with requestId '%s' to response listener",
              response->requestId);
}

static void dispatchUpdate(CallbackServerUnparsed *cb, SocketMessage *request, MsgUnitArr *units,
                           ExceptionStruct *e)
{
    if (cb->updateCb != NULL) {
        LOG_TRACE(cb, "Calling client %s() for requestId '%s' ...", request->methodName,
                  request->requestId);
        strncpy0(units->secretSessionId, request->secretSessionId, sizeof units->secretSessionId);
        units->oneway = isOneway(request);
        cb->updateCb(units, cb, e, request);
        return;
    }
    for (size_t i = 0; i < units->len; i++) {
        units->msgUnitArr[i].returnQos = strcpyAlloc(RETURN_QOS_OK);
        LOG_ERROR(cb,
                  "Ignoring unexpected %s() message as client has not registered a callback, "
                  "requestId is '%s' ...",
                  request->methodName, request->requestId);
    }
    cb->sendUpdateReply(true, cb, request, units, e);
}

static void dispatchCallback(CallbackServerUnparsed *cb, SocketMessage *request, ExceptionStruct *e)
{
    LOG_TRACE(cb, "Received requestId '%s' callback %s()", request->requestId, request->methodName);
    bool ping = strcmp(request->methodName, "ping") == 0;
    if (!ping && strcmp(request->methodName, "update") != 0 && !isOneway(request)) {
        LOG_ERROR(cb, "Received unknown callback methodName=%s", request->methodName);
        return;
    }
    MsgUnitArr *units = parseMsgUnitArr(request->blob.dataLen, request->blob.data);
    if (units == NULL) {
        raiseParseFailure(e, request->methodName);
        reportUnreadable(cb, e);
        cb->sendUpdateReply(false, cb, request, NULL, e); /* or the server would go on waiting */
        return;
    }
    freeBlobHolderContent(&request->blob);
    if (ping) {
        cb->sendResponse(cb, request, units);
        freeMsgUnitArr(units);
    } else {
        dispatchUpdate(cb, request, units, e);
    }
}

static void dispatch(CallbackServerUnparsed *cb, SocketMessage *message, ExceptionStruct *e,
                     bool udp)
{
    if (message->type == MSG_TYPE_INVOKE)
        dispatchCallback(cb, message, e);
    else if (!udp)
        dispatchResponse(cb, message);
    else
        LOG_ERROR(cb, "Dropping message of type=%c with requestId '%s', it arrived by UDP",
                  message->type, message->requestId);
}

static void listenLoop(CallbackServerUnparsed *cb, bool udp)
{
    int socket = udp ? cb->socketUdp : ATOMIC_GET(cb->acceptSocket);
    bool open = true;
    while (open && !isStopped(cb)) {
        SocketMessage message;
        ExceptionStruct e;
        LOG_TRACE(cb, "Going to block on socket read until a new message arrives ...");
        open = parseSocketData(socket, &cb->readFromSocket, &message, &e, &cb->stopListenLoop, udp,
                               DUMPING(cb));
        if (!isStopped(cb)) {
            LOG_TRACE(cb, "%s arrived, success=%s", udp ? "UDP" : "TCP",
                      open ? "true" : "false -> EOF");
            if (e.errorCode[0] != '\0') {
                reportUnreadable(cb, &e);
                open = open && (udp || !isFramingLost(&e));
            } else if (open) {
                pthread_mutex_lock(&cb->listenMutex);
                dispatch(cb, &message, &e, udp);
                pthread_mutex_unlock(&cb->listenMutex);
            }
        }
        freeBlobHolderContent(&message.blob);
    }
}

/* However the TCP reader ends, no response can arrive afterwards. The connection is ended first,
 * so that a request which enters the table too late for the sweep fails in its write. */
static void endStream(CallbackServerUnparsed *cb)
{
    int socket = ATOMIC_SWAP(cb->acceptSocket, NET_NO_SOCKET);
    if (socket >= 0 && !cb->reusingConnectionSocket && !isStopped(cb))
        LOG_WARN(cb, "Lost callback socket connection to quarvel (EOF)");
    if (cb->streamEnded != NULL)
        cb->streamEnded(cb->updateCbUserData);
    netShutdown(socket);
    netShutdown(cb->socketUdp);
    if (socket >= 0)
        LOG_TRACE(cb, "Closed accept socket");
    failWaitingRequests(cb, "Lost connection to quarvel with server side EOF");
}

static void *readTcp(void *cb)
{
    listenLoop(cb, false);
    endStream(cb);
    return NULL;
}

static void *readUdp(void *cb)
{
    listenLoop(cb, true);
    return NULL;
}

static void readTcpAndUdp(CallbackServerUnparsed *cb)
{
    pthread_t tcpListenThread, udpListenThread;
    int udpError = pthread_create(&udpListenThread, NULL, readUdp, cb);
    if (udpError != 0)
        LOG_ERROR(cb, "Creating udpListenThread failed with error number %d", udpError);

    if (pthread_create(&tcpListenThread, NULL, readTcp, cb) == 0) {
        LOG_TRACE(cb, "Waiting to join tcpListenThread ...");
        pthread_join(tcpListenThread, NULL);
    } else {
        readTcp(cb);
    }
    if (udpError == 0) {
        LOG_TRACE(cb, "Waiting to join udpListenThread ...");
        pthread_join(udpListenThread, NULL);
    }
}

/* Makes a socket of our own known, unless shutdown has come first and would never wake it. */
static bool keepSocket(CallbackServerUnparsed *cb, int socket, int *owned, int *published)
{
    pthread_mutex_lock(&cb->stateMutex);
    bool keep = !isStopped(cb);
    if (keep) {
        *owned = socket;
        ATOMIC_SET(*published, socket);
    }
    pthread_mutex_unlock(&cb->stateMutex);
    if (!keep)
        netClose(&socket);
    return keep;
}

static bool openListener(CallbackServerUnparsed *cb)
{
    char host[NET_HOST_NAME_LEN];
    const char *localName = netLocalHostName(host);
    pthread_mutex_lock(&cb->stateMutex);
    strncpy0(host, cb->callbackHost != NULL ? cb->callbackHost : localName, sizeof host);
    if (cb->callbackHost == NULL && !isStopped(cb))
        cb->callbackHost = strcpyAlloc(host);
    pthread_mutex_unlock(&cb->stateMutex);
    LOG_INFO(cb, "Starting callback server " LISTENER_OPTIONS " ...", host, cb->callbackPort);

    NetAddress local = {.port = cb->callbackPort};
    netResolveHost(host, &local);
    int socket = netOpenTcp();
    const char *failed = socket < 0                           ? "creating socket"
                         : !netBind(socket, &local)           ? "binding port"
                         : !netListen(socket, LISTEN_BACKLOG) ? "creating listener"
                                                              : NULL;
    if (failed != NULL) {
        LOG_WARN(cb, "Failed %s for callback server " LISTENER_OPTIONS, failed, host,
                 cb->callbackPort);
        netClose(&socket);
        return false;
    }
    return keepSocket(cb, socket, &cb->ownedListener, &cb->listenSocket);
}

static bool acceptServer(CallbackServerUnparsed *cb)
{
    LOG_TRACE(cb, "[CallbackServerUnparsed] Waiting for quarvel to connect ...");
    NetAddress peer;
    int socket = netAccept(cb->ownedListener, &peer);
    if (socket < 0) {
        if (!isStopped(cb))
            LOG_ERROR(cb, "[CallbackServerUnparsed] accept failed");
        return false;
    }
    char host[NET_HOST_TEXT_LEN];
    LOG_INFO(cb, "[CallbackServerUnparsed] Quarvel connected from %s:%d", netHostText(&peer, host),
             peer.port);
    return keepSocket(cb, socket, &cb->ownedAccepted, &cb->acceptSocket);
}

static int runCallbackThread(CallbackServerUnparsed *cb)
{
    ATOMIC_SET(cb->callbackThreadEnded, false);
    if (cb->reusingConnectionSocket)
        LOG_TRACE(cb, "Reusing connection socket to tunnel callback messages");
    bool ready = cb->reusingConnectionSocket || (openListener(cb) && acceptServer(cb));
    if (!ready)
        endStream(cb);
    else if (cb->socketUdp >= 0)
        readTcpAndUdp(cb);
    else
        readTcp(cb);
    LOG_TRACE(cb, "Callbackserver thread is dying now ...");
    ATOMIC_SET(cb->callbackThreadEnded, true);
    return ready ? 0 : 1;
}

static bool adoptConnectionSocket(CallbackServerUnparsed *cb, int socket, int socketUdp)
{
    NetAddress local;
    if (!netLocalAddress(socket, &local)) {
        LOG_WARN(cb, "Can't determine the local socket host and port, errno=%d", errno);
        return false;
    }
    char host[NET_HOST_TEXT_LEN];
    strcpyRealloc(&cb->callbackHost, netHostText(&local, host));
    cb->callbackPort = local.port;
    cb->listenSocket = cb->acceptSocket = socket;
    cb->socketUdp = socketUdp;
    cb->reusingConnectionSocket = true;
    LOG_INFO(cb,
             "Forced callback server to reuse socket descriptor '%d' on localHostname=%s "
             "localPort=%d",
             socket, host, local.port);
    return true;
}

static void shutdownCallbackServer(CallbackServerUnparsed *cb)
{
    if (cb == NULL)
        return;
    LOG_TRACE(cb,
              "Shutdown callback server stopListenLoop=%s (changes now to true), "
              "reusingConnectionSocket=%s",
              boolText(isStopped(cb)), boolText(cb->reusingConnectionSocket));
    pthread_mutex_lock(&cb->stateMutex);
    ATOMIC_SET(cb->stopListenLoop, 1);
    strcpyRealloc(&cb->callbackHost, NULL);
    pthread_mutex_unlock(&cb->stateMutex);
    if (cb->reusingConnectionSocket)
        return;

    int accepted = ATOMIC_SWAP(cb->acceptSocket, NET_NO_SOCKET);
    if (accepted >= 0) {
        netShutdown(accepted);
        LOG_TRACE(cb, "Closed accept socket");
    }
    int listener = ATOMIC_SWAP(cb->listenSocket, NET_NO_SOCKET);
    if (listener >= 0) {
        netShutdown(listener);
        LOG_TRACE(cb, "Closed listener socket");
    }
    ATOMIC_SET(cb->readFromSocket.progressFunction, NULL);
}

CallbackServerUnparsed *getCallbackServerUnparsed(int argc, const char *const *argv,
                                                  UpdateCbFp updateCb, void *updateCbUserData)
{
    CallbackServerUnparsed *cb = malloc(sizeof *cb);
    Properties *p = cb != NULL ? createProperties(argc, argv) : NULL;
    if (p == NULL) {
        free(cb);
        return NULL;
    }
    *cb = (CallbackServerUnparsed){
        .properties = p,
        .listenSocket = NET_NO_SOCKET,
        .acceptSocket = NET_NO_SOCKET,
        .socketUdp = NET_NO_SOCKET,
        .callbackHost =
            strcpyAlloc(p->getString(p, "dispatch/callback/plugin/socket/hostname", NULL)),
        .callbackPort = p->getInt(p, "dispatch/callback/plugin/socket/port", DEFAULT_CALLBACK_PORT),
        .logLevel = configuredLogLevel(p),
        .logFunction = quarvelDefaultLogging,
        .runCallbackThread = runCallbackThread,
        .isListening = isListening,
        .shutdown = shutdownCallbackServer,
        .updateCb = updateCb,
        .updateCbUserData = updateCbUserData,
        .adoptConnectionSocket = adoptConnectionSocket,
        .addResponseListener = addResponseListener,
        .removeResponseListener = removeResponseListener,
        .sendResponse = sendResponse,
        .sendExceptionReply = sendExceptionReply,
        .sendUpdateReply = sendUpdateReply,
        .writeToSocket = {.function = writePlain, .userData = cb},
        .readFromSocket = {.function = readPlain, .userData = cb},
        .ownedListener = NET_NO_SOCKET,
        .ownedAccepted = NET_NO_SOCKET,
    };
    pthread_mutex_init(&cb->listenMutex, NULL);
    pthread_mutex_init(&cb->stateMutex, NULL);
    return cb;
}

void freeCallbackServerUnparsed(CallbackServerUnparsed *cb)
{
    if (cb == NULL)
        return;
    shutdownCallbackServer(cb);
    netClose(&cb->ownedAccepted);
    netClose(&cb->ownedListener);
    freeProperties(cb->properties);
    pthread_mutex_destroy(&cb->listenMutex);
    pthread_mutex_destroy(&cb->stateMutex);
    free(cb);
}

const char *callbackServerUsage(void)
{
    // clang-format off
    static const char usage[] =
        USAGE_OPTION("dispatch/callback/plugin/socket/hostname [localhost]")
        USAGE_LINE("The IP where to establish the callback server.")
        USAGE_LINE("Can be useful on multi homed hosts.")
        USAGE_OPTION("dispatch/callback/plugin/socket/port [7611]")
        USAGE_LINE("The port of the callback server.");
    // clang-format on
    _Static_assert(sizeof usage <= MAX_CALLBACK_USAGE_LEN, "usage text too long");
    return usage;
}
