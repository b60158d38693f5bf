/*
 * Turns requests and responses into length-prefixed messages and back. On the way out, message
 * units are encoded into one buffer, or into pieces that leave large contents where they are; a
 * head goes in front, and the write loops repeat until all bytes are sent. On the way in,
 * parseSocketData() reads the head, then the rest into a buffer that becomes the payload, which
 * the unit, QoS and exception parsers take apart. Nothing is shared between calls: each works on
 * its caller's buffers and hands over heap results to be freed there.
 */
#include "quarvelClientC/socket/quarvelSocket.h"

#include "quarvelClientC/socket/netSocket.h"
#include "quarvelClientC/socket/socketInternal.h"
#include "quarvelClientC/util/internal.h"
#include "quarvelClientC/util/secrets.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Layout of the fixed part: bytes 0 to 9 hold the message length in decimal, byte 12 the type,
   byte 15 the version, and the texts start at 16. The bytes between are written as 0 and not
   checked on reading. */
#define LENGTH_FIELD_LEN 10
#define TYPE_OFFSET 12
#define VERSION_OFFSET 15
#define TEXTS_OFFSET 16
/* Also the size of the head buffer in parseSocketData(), so it must be at least MAX_HEAD_LEN +
   LENGTH_FIELD_LEN, for TCP too. */
#define MAX_DATAGRAM_LEN 10240
/* The fixed part and the longest texts that a valid header can have. */
#define MAX_HEAD_LEN                                                                               \
    (TEXTS_OFFSET + MAX_REQUESTID_LEN + MAX_METHODNAME_LEN + MAX_SECRETSESSIONID_LEN +             \
     MAX_PAYLOAD_LENGTH_TEXT)
/* This limit and the next include the terminator: a content length may have 55 characters. */
#define MAX_PAYLOAD_LENGTH_TEXT 256
#define MAX_CONTENT_LENGTH_TEXT 56
/* A smaller content costs less to copy than to send as a piece of its own. */
#define APART_CONTENT_LEN 8192

/* isFramingLost() goes by this code alone, so within this protocol it is kept for length fields
   that cannot be used. */
#define FRAMING_ERROR QUARVEL_ERR_USER_CONNECT
#define MESSAGE_ERROR QUARVEL_ERR_USER_RESPONSE

/* The unread rest of some received bytes. Wire input is only ever read through one of these. */
typedef struct Cursor {
    /* May be NULL when left is 0; the helpers below do not touch it then. */
    const char *next;
    size_t left;
} Cursor;

/* Takes all n bytes or none. Comparing n with what is left, before any pointer moves, keeps a huge
   length from the wire from overflowing the pointer: with 5 bytes left, a request for 6 gives NULL
   and leaves all 5. */
static const char *takeBytes(Cursor *in, size_t n)
{
    if (n > in->left)
        return NULL;
    const char *bytes = in->next;
    in->next += n;
    in->left -= n;
    return bytes;
}

/* NULL unless a terminator comes within maxSize bytes. */
static const char *takeText(Cursor *in, size_t maxSize)
{
    /* The search ends at maxSize or at the end of the data, whichever comes first. The terminator
       is taken along, so "abc" moves the cursor by 4. With nothing left, memchr() is not called,
       as next may be NULL. */
    size_t limit = maxSize < in->left ? maxSize : in->left;
    const char *end = limit > 0 ? memchr(in->next, '\0', limit) : NULL;
    return end != NULL ? takeBytes(in, (size_t)(end - in->next) + 1) : NULL;
}

static bool copyText(Cursor *in, char *out, size_t outSize)
{
    /* The limit passed on is the size of out, so a text that is too long is refused, not cut, and
       out stays as it was. */
    const char *text = takeText(in, outSize);
    if (text != NULL)
        strncpy0(out, text, outSize);
    return text != NULL;
}

/* Returns the place behind the terminator, where the next text goes. There is no bounds check:
   planHead() and measureUnits() have counted the same texts beforehand, so they and this must
   change together. */
static char *putText(char *out, const char *text)
{
    return stpcpy(out, orEmpty(text)) + 1;
}

static char *putBytes(char *out, const char *bytes, size_t n)
{
    /* bytes may be NULL when n is 0, which mempcpy() does not allow. */
    return n > 0 ? mempcpy(out, bytes, n) : out;
}

/* A masked heap text of a message, which may be malformed. */
static char *dumpMessage(const char *message, size_t length)
{
    /* The session id is the third text, behind the request id and the method name. It is cut out
       first because toMaskedDump() needs it for the masking; if there is no memory for it, there
       is no dump at all. In a message too short to have one, it stays NULL. */
    Cursor in = {message, length};
    char *sessionId = NULL;
    if (takeBytes(&in, TEXTS_OFFSET) && takeText(&in, SIZE_MAX) && takeText(&in, SIZE_MAX) &&
        (sessionId = strndup(in.next, in.left)) == NULL)
        return NULL;
    char *dump = toMaskedDump(message, length, sessionId);
    free(sessionId);
    return dump;
}

int writen(int socket, const char *buffer, size_t n)
{
    /* Returns n, or the 0 or -1 of the send that failed. How much went out before is not told, so
       after a failure the message cannot be resumed. Of 100 bytes with 60 taken by the first send,
       the second starts at offset 60 with 40. */
    for (size_t done = 0; done < n;) {
        long sent = netSend(socket, buffer + done, n - done);
        if (sent <= 0)
            return (int)sent;
        done += (size_t)sent;
    }
    return (int)n;
}

int writenPieces(int socket, NetPiece *pieces, size_t count)
{
    /* Summed up before sending, because the loop counts the lengths down to 0. The caller's array
       is used up by this and cannot be sent again. */
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += pieces[i].length;
    size_t next = 0;
    for (;;) {
        /* Empty pieces are passed over: a send of nothing would return 0 and be taken for a
           failure. */
        while (next < count && pieces[next].length == 0)
            next++;
        if (next == count)
            return (int)total;
        long sent = netSendPieces(socket, pieces + next, count - next);
        if (sent <= 0)
            return (int)sent;
        /* A short send may end inside a piece: the rest of it goes first next time. */
        for (size_t left = (size_t)sent; left > 0;) {
            /* With pieces of 30 and 50 bytes and 40 sent, the first round uses up the 30 and steps
               on; the second takes 10 and leaves 40 bytes of the second piece for the next send. */
            size_t taken = left < pieces[next].length ? left : pieces[next].length;
            pieces[next].data += taken;
            pieces[next].length -= taken;
            left -= taken;
            if (pieces[next].length == 0)
                next++;
        }
    }
}

int readn(int socket, char *buffer, size_t n, ProgressFp progressFunction, void *progressData)
{
    if (progressFunction != NULL)
        progressFunction(progressData, 0, n);
    /* An error and the end of the stream both just end the loop, so the result is never negative:
       a count below n, perhaps 0, is the only sign. The progress function hears of 0 bytes first
       and then of each receive. */
    size_t done = 0;
    while (done < n) {
        long received = netReceive(socket, buffer + done, n - done);
        if (received <= 0)
            break;
        done += (size_t)received;
        if (progressFunction != NULL)
            progressFunction(progressData, done, n);
    }
    return (int)done;
}

/* The fixed part and the four texts in front of a payload. */
typedef struct Head {
    /* In wire order. The last one is the payload length, written into number of the same Head, so
       a filled Head must not be copied by value. */
    const char *texts[4];
    char number[INT64_STRLEN_MAX];
    size_t length;
    size_t messageLength;
} Head;

/* False when a text is NULL or the message would exceed MAX_MESSAGE_LEN. */
static bool planHead(Head *head, const char *requestId, const char *methodName,
                     const char *secretSessionId, size_t dataLen)
{
    static const char *const names[] = {"requestId", "methodName", "secretSessionId", "dataLen"};
    const char *texts[] = {requestId, methodName, secretSessionId,
                           int64ToStr(head->number, (int64_t)dataLen)};
    memcpy(head->texts, texts, sizeof texts);
    head->length = TEXTS_OFFSET;
    for (size_t i = 0; i < sizeof head->texts / sizeof *head->texts; i++) {
        if (head->texts[i] == NULL) {
            printf("*** assert: quarvelSocket.c %s is NULL!\n", names[i]);
            return false;
        }
        /* One more for the terminator. The texts "7", "get", "s1" and "5" take 2 + 4 + 3 + 2
           bytes, so the head has 27 and the message with its 5 data bytes 32. */
        head->length += strlen(head->texts[i]) + 1;
    }
    head->messageLength = head->length + dataLen;
    /* dataLen is checked on its own as well, since a huge one could wrap the sum to a small number
       that would pass. */
    return dataLen <= MAX_MESSAGE_LEN && head->messageLength <= MAX_MESSAGE_LEN;
}

static char *putHead(char *out, char type, const Head *head)
{
    memset(out, 0, TEXTS_OFFSET);
    /* Right-aligned in ten places: 32 becomes eight blanks and "32". The terminator falls on byte
       10, which stays 0. */
    snprintf(out, LENGTH_FIELD_LEN + 1, "%*zu", LENGTH_FIELD_LEN, head->messageLength);
    out[TYPE_OFFSET] = type;
    out[VERSION_OFFSET] = MSG_VERSION;
    out += TEXTS_OFFSET;
    for (size_t i = 0; i < sizeof head->texts / sizeof *head->texts; i++)
        out = putText(out, head->texts[i]);
    return out;
}

static void printSending(const char *message, size_t length)
{
    char *dump = dumpMessage(message, length);
    printf("[quarvelSocket] Sending now %zu bytes -> '%s'\n", length, orEmpty(dump));
    free(dump);
}

char *buildSocketMessage(char type, const char *requestId, const char *methodName,
                         const char *secretSessionId, const char *data, size_t dataLen, bool debug,
                         size_t *rawMsgLen)
{
    /* NULL data means an empty payload, whatever dataLen says. */
    if (data == NULL)
        dataLen = 0;
    Head head;
    /* The block is sized exactly and has no terminator, as a payload may contain zero bytes: only
       rawMsgLen tells its end. When NULL is returned, rawMsgLen has not been set. */
    char *message = planHead(&head, requestId, methodName, secretSessionId, dataLen)
                        ? malloc(head.messageLength)
                        : NULL;
    if (message == NULL)
        return NULL;
    putBytes(putHead(message, type, &head), data, dataLen);
    if (debug)
        printSending(message, head.messageLength);
    *rawMsgLen = head.messageLength;
    return message;
}

char *joinPieces(const NetPiece *pieces, size_t count, size_t length)
{
    /* length must cover the sum of the pieces. The extra byte ends the text and makes even an
       empty join a real block, so NULL only means that memory ran out. */
    char *joined = malloc(length + 1);
    char *out = joined;
    for (size_t i = 0; out != NULL && i < count; i++)
        out = putBytes(out, pieces[i].data, pieces[i].length);
    if (out != NULL)
        *out = '\0';
    return joined;
}

size_t putSocketHead(char *head, size_t headSize, char type, const char *requestId,
                     const char *methodName, const char *secretSessionId, NetPiece *pieces,
                     size_t count, bool debug)
{
    /* pieces[0] is kept free by the caller for the head, so the payload starts at 1 and count must
       be at least 1. On failure the result is 0 and the pieces are unchanged. */
    size_t dataLen = 0;
    for (size_t i = 1; i < count; i++) {
        /* A wrapped sum would announce a message shorter than the pieces that follow it. */
        if (__builtin_add_overflow(dataLen, pieces[i].length, &dataLen))
            return 0;
    }
    Head planned;
    if (!planHead(&planned, requestId, methodName, secretSessionId, dataLen) ||
        planned.length > headSize)
        return 0;
    putHead(head, type, &planned);
    /* The piece only points to the caller's head buffer, which must therefore live until the
       message is sent. */
    pieces[0] = (NetPiece){head, planned.length};
    if (debug) {
        /* Joined only for the dump; without memory for it the message is still sent, just not
           printed. */
        char *message = joinPieces(pieces, count, planned.messageLength);
        if (message != NULL)
            printSending(message, planned.messageLength);
        free(message);
    }
    return planned.messageLength;
}

/* The length that the numRead bytes at head announce; 0 with e set when they announce none. */
static size_t parseLengthField(const char *head, long numRead, ExceptionStruct *e)
{
    if (numRead < LENGTH_FIELD_LEN) {
        setException(e, FRAMING_ERROR,
                     "[quarvelSocket] ERROR Received numRead=%ld header bytes but expected %d",
                     numRead, LENGTH_FIELD_LEN);
        return 0;
    }
    /* The field has no terminator of its own on the wire, so it is copied into a text before it is
       trimmed and converted. */
    char text[LENGTH_FIELD_LEN + 1] = "";
    memcpy(text, head, LENGTH_FIELD_LEN);
    trim(text);
    unsigned long length;
    if (!strToULong(&length, text)) {
        setException(e, FRAMING_ERROR,
                     "[quarvelSocket] ERROR Received numRead=%ld header bytes with invalid message "
                     "length='%s'",
                     numRead, text);
        return 0;
    }
    /* The length counts its own field, so 10 or less cannot be true. 11 passes here and is refused
       by parseHeader(), after the message has been taken off the stream. The upper limit is
       checked before any buffer is allocated by this number. */
    if (length <= LENGTH_FIELD_LEN || length > MAX_MESSAGE_LEN) {
        setException(e, FRAMING_ERROR,
                     "[quarvelSocket] ERROR Received numRead=%ld header bytes with invalid message "
                     "length='%s' parsed to '%ld'",
                     numRead, text, (long)length);
        return 0;
    }
    return length;
}

/* Fills the holder, all but its blob, and leaves the cursor at the payload. */
static bool parseHeader(Cursor *in, SocketMessage *holder, ExceptionStruct *e)
{
    holder->msgLen = in->left;
    const char *fixed = takeBytes(in, TEXTS_OFFSET);
    if (fixed == NULL) {
        /* A failed takeBytes() leaves the cursor alone, so left is still the size of all that
           came. */
        setException(e, MESSAGE_ERROR,
                     "[quarvelSocket] ERROR Received response message of only %zu bytes", in->left);
        return false;
    }
    holder->type = fixed[TYPE_OFFSET];
    holder->version = fixed[VERSION_OFFSET];
    if (holder->type != MSG_TYPE_INVOKE && holder->type != MSG_TYPE_RESPONSE &&
        holder->type != MSG_TYPE_EXCEPTION) {
        setException(e, MESSAGE_ERROR, "[quarvelSocket] ERROR Received response message of type=%c",
                     holder->type);
        return false;
    }
    if (holder->version != MSG_VERSION) {
        setException(e, MESSAGE_ERROR,
                     "[quarvelSocket] ERROR Received response message of unsupported version=%c",
                     holder->version);
        return false;
    }

    char lengthText[MAX_PAYLOAD_LENGTH_TEXT];
    /* The order is that of the texts in Head. Each array's size is the limit for its text, so a
       longer one fails the whole header and is not shortened. */
    if (!copyText(in, holder->requestId, sizeof holder->requestId) ||
        !copyText(in, holder->methodName, sizeof holder->methodName) ||
        !copyText(in, holder->secretSessionId, sizeof holder->secretSessionId) ||
        !copyText(in, lengthText, sizeof lengthText)) {
        setException(e, MESSAGE_ERROR,
                     "[quarvelSocket] ERROR Received response message with an unterminated or too "
                     "long header text");
        return false;
    }
    trim(lengthText);
    /* This number does not decide how much is read: the payload is whatever follows the header. An
       invalid one therefore only gives a warning, and an empty text passes silently as 0. */
    unsigned long claimed = 0;
    if (lengthText[0] != '\0' && !strToULong(&claimed, lengthText))
        printf("[quarvelSocket] WARN uncompressed data length '%s' is invalid, we continue "
               "nevertheless\n",
               lengthText);
    holder->dataLenUncompressed = claimed;
    return true;
}

/* A length field: its progress is no progress of a message. */
static int readLengthField(int socket, const SocketReader *reader, char *buffer)
{
    return reader->function(reader->userData, socket, buffer, LENGTH_FIELD_LEN, NULL, NULL);
}

static bool isStopped(const int *stopFlag)
{
    /* Asked after each read that may have blocked, as another thread can set the flag meanwhile.
       NULL means that the caller cannot stop the reading. */
    return stopFlag != NULL && ATOMIC_GET(*stopFlag) == 1;
}

/* Progress of a part of a message body, reported as progress of the whole body. */
typedef struct PartProgress {
    ProgressFp function;
    void *data;
    /* Both this and total leave out the length field, so the progress of a body runs from 0 to its
       full size. */
    size_t before;
    size_t total;
} PartProgress;

static void reportOfWhole(void *progressData, size_t bytesRead, size_t bytesExpected)
{
    (void)bytesExpected;
    /* With 300 bytes read before this part and a body of 1000, 50 bytes of the part are reported
       as 350 of 1000. */
    const PartProgress *part = progressData;
    part->function(part->data, part->before + bytesRead, part->total);
}

/* n bytes of a body of total bytes, from before on. A read no longer than a length field is not
 * told. */
static long readPart(int socket, const SocketReader *reader, char *buffer, size_t n, size_t before,
                     size_t total)
{
    /* Fetched once per part, so a function that another thread replaces meanwhile takes effect
       with the next part. The record lives on this stack, which is enough because it is only used
       during the read. */
    PartProgress part = {ATOMIC_GET(reader->progressFunction), ATOMIC_GET(reader->progressData),
                         before, total};
    bool told = part.function != NULL && n > LENGTH_FIELD_LEN;
    return reader->function(reader->userData, socket, buffer, n, told ? reportOfWhole : NULL,
                            &part);
}

/* A message as it comes off the socket: its first bytes, which hold any header that is valid,
 * and the bytes behind them in a buffer of their own. */
typedef struct Arrival {
    char *head; /* MAX_DATAGRAM_LEN bytes */
    size_t headLen;
    size_t length; /* of the whole message */
    char *rest;    /* heap, or NULL */
    /* The payload bytes that came with the head and those read later. */
    size_t restLen;
} Arrival;

static void reportShortRead(ExceptionStruct *e, long numRead, size_t expected)
{
    /* Both numbers leave out the length field. */
    setException(e, MESSAGE_ERROR,
                 "[quarvelSocket] ERROR Received numRead=%ld message bytes but expected %zu",
                 numRead, expected);
}

/* Takes the first bytes of one message off the socket and announces its length; returns false at
 * end of stream. Nothing is announced when e is set. */
static bool receiveHead(int socket, const SocketReader *reader, Arrival *arrival,
                        ExceptionStruct *e, const int *stopFlag, bool udp, bool debug)
{
    /* A datagram must be taken whole in one call, as the system drops what does not fit; a stream
       can be asked for its length field first. */
    long headLen = udp ? netReceiveDatagram(socket, arrival->head, MAX_DATAGRAM_LEN)
                       : readLengthField(socket, reader, arrival->head);
    /* For TCP 0 is the end of the stream. For UDP 0 is an empty datagram or a passing error: it
       goes on to parseLengthField(), which sets e, and the socket stays in use. */
    if (headLen < (udp ? 0 : 1) || isStopped(stopFlag))
        return false;
    size_t length = parseLengthField(arrival->head, headLen, e);
    if (length == 0)
        return true;
    if (debug)
        printf("[quarvelSocket] Receiving message of size %zu ...\n", length);

    size_t expected = length - LENGTH_FIELD_LEN;
    if (udp) {
        /* No second read can complete a datagram. One that announces 12000 bytes is cut to 10240
           by the buffer and refused here. */
        if ((size_t)headLen != length) {
            reportShortRead(e, headLen - LENGTH_FIELD_LEN, expected);
            return true;
        }
    } else {
        /* A valid header fits in the first part. A rest no longer than a length field comes along:
         * reads that short report no progress. */
        size_t part = expected <= MAX_HEAD_LEN ? expected : MAX_HEAD_LEN - LENGTH_FIELD_LEN;
        long numRead =
            readPart(socket, reader, arrival->head + LENGTH_FIELD_LEN, part, 0, expected);
        if (numRead < 1 || isStopped(stopFlag))
            return false;
        if ((size_t)numRead != part) {
            reportShortRead(e, numRead, expected);
            return true;
        }
        headLen = LENGTH_FIELD_LEN + numRead;
    }
    arrival->headLen = (size_t)headLen;
    arrival->length = length;
    return true;
}

/* Reads the rest of the message into a buffer that keeps the given bytes of the head in front. */
static bool receiveRest(int socket, const SocketReader *reader, Arrival *arrival, size_t keep,
                        ExceptionStruct *e, const int *stopFlag)
{
    /* Of a message of 5000 bytes, let 900 have come with the head, 100 of them header. Then keep
       is 800, unread 4100, and the buffer gets 4900 bytes: exactly the payload. After a bad header
       keep is 0, and the unread bytes are still fetched to reach the next message. */
    size_t unread = arrival->length - arrival->headLen;
    arrival->restLen = keep + unread;
    /* A message without payload ends here, and rest stays NULL. */
    if (arrival->restLen == 0)
        return true;
    arrival->rest = malloc(arrival->restLen);
    if (arrival->rest == NULL) {
        setException(e, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY,
                     "[quarvelSocket] ERROR No memory for a message of %zu bytes", arrival->length);
        return unread == 0; /* a stream cannot go on behind a message that was not read */
    }
    /* The payload bytes that came along are the last ones in the head buffer. */
    memcpy(arrival->rest, arrival->head + arrival->headLen - keep, keep);
    if (unread == 0)
        return true;
    size_t before = arrival->headLen - LENGTH_FIELD_LEN;
    long numRead = readPart(socket, reader, arrival->rest + keep, unread, before,
                            arrival->length - LENGTH_FIELD_LEN);
    if (numRead < 0 || isStopped(stopFlag))
        return false;
    /* The bytes of the first part are added, so the message speaks of the whole body. */
    if ((size_t)numRead != unread)
        reportShortRead(e, (long)before + numRead, arrival->length - LENGTH_FIELD_LEN);
    return true;
}

static void printArrival(const Arrival *arrival, size_t keep)
{
    /* The first keep bytes of rest are already in the head and would be printed twice. */
    const NetPiece pieces[] = {
        {arrival->head, arrival->headLen},
        {arrival->restLen > keep ? arrival->rest + keep : NULL, arrival->restLen - keep}};
    char *message = joinPieces(pieces, 2, arrival->length);
    char *dump = message != NULL ? dumpMessage(message, arrival->length) : NULL;
    printf("[quarvelSocket] Read %zu bytes from socket -> '%s'\n", arrival->length, orEmpty(dump));
    free(dump);
    free(message);
}

/* The payload goes straight into a buffer of its own length; only what came with the header is
 * copied into it. */
bool parseSocketData(int socket, const SocketReader *reader, SocketMessage *holder,
                     ExceptionStruct *e, int *stopFlag, bool udp, bool debug)
{
    *holder = (SocketMessage){0};
    /* Must come first: below, an empty error code is what tells that nothing went wrong. */
    initializeQuarvelException(e);
    if (debug)
        printf("[quarvelSocket] Blocking now for %s callback messages ...\n", udp ? "udp" : "tcp");

    /* On the stack, because nothing refers to it after the return: the texts are copied into the
       holder and the payload has its own buffer. */
    char head[MAX_DATAGRAM_LEN];
    Arrival arrival = {.head = head};
    /* The result says whether the connection can deliver more. True with e set means that only
       this message failed, unless isFramingLost() says otherwise. */
    bool open = receiveHead(socket, reader, &arrival, e, stopFlag, udp, debug);
    if (open && arrival.length > 0) {
        /* A bad header is told only once the whole message is off the stream. */
        ExceptionStruct headError;
        /* Kept apart from e, so that a failure while reading the rest takes precedence over the
           bad header. */
        initializeQuarvelException(&headError);
        Cursor in = {arrival.head, arrival.headLen};
        size_t keep = parseHeader(&in, holder, &headError) ? in.left : 0;
        open = receiveRest(socket, reader, &arrival, keep, e, stopFlag);
        if (!open || e->errorCode[0] != '\0') {
            *holder = (SocketMessage){0};
        } else {
            /* parseHeader() saw only the bytes in the head buffer and set their number. */
            holder->msgLen = arrival.length;
            if (debug)
                printArrival(&arrival, keep);
            if (headError.errorCode[0] != '\0') {
                *e = headError;
            } else if (arrival.restLen > 0) {
                /* The payload now belongs to the holder. Clearing rest keeps the free() below from
                   releasing it; in the other cases that call disposes of a buffer nobody gets. */
                holder->blob = (BlobHolder){arrival.restLen, arrival.rest};
                arrival.rest = NULL;
            }
        }
        free(arrival.rest);
    }
    if (debug && e->errorCode[0] != '\0')
        printf("%s\n", e->message);
    return open;
}

bool isFramingLost(const ExceptionStruct *e)
{
    /* After this error the start of the next message is unknown, so the stream cannot be read on. */
    return strcmp(e->errorCode, FRAMING_ERROR) == 0;
}

/* The size of the units' encoding, and how much of it is contents that can stay apart. */
typedef struct UnitsSize {
    /* Includes apart; the difference is what a buffer for the rest must hold. */
    size_t length;
    size_t apart;
    size_t apartCount;
} UnitsSize;

/* False when the size does not fit in a size_t. */
static bool measureUnits(MsgUnit *units, size_t count, UnitsSize *size)
{
    char number[INT64_STRLEN_MAX];
    *size = (UnitsSize){0};
    for (size_t i = 0; i < count; i++) {
        MsgUnit *u = &units[i];
        /* Changes the caller's unit. putUnits() relies on it, since it copies contentLength bytes
           without looking for NULL. */
        if (u->content == NULL)
            u->contentLength = 0;
        /* The 3 are the terminators of QoS, key and length text; a content has none. An empty QoS,
           the key "k" and 5 bytes of content give 0 + 1 + 1 + 3, and with the content 10. */
        size_t texts = strlen(orEmpty(u->qos)) + strlen(orEmpty(u->key)) +
                       strlen(int64ToStr(number, (int64_t)u->contentLength)) + 3;
        if (__builtin_add_overflow(size->length, texts, &size->length) ||
            __builtin_add_overflow(size->length, u->contentLength, &size->length))
            return false;
        /* The same condition as in putUnits(). The buffers are sized by what is counted here, so
           the two must agree. */
        if (u->contentLength >= APART_CONTENT_LEN) {
            size->apart += u->contentLength;
            size->apartCount++;
        }
    }
    return true;
}

static void addPiece(PayloadPieces *payload, const char *data, size_t length)
{
    /* Does not check for room: encodeUnitsInPieces() has allocated for the largest number of
       pieces, and leaving out empty ones only makes them fewer. */
    if (length > 0)
        payload->pieces[payload->count++] = (NetPiece){data, length};
}

/* Puts the encoding of the units from out on. With a payload, each content that can stay apart
 * becomes a piece of its own between pieces of what is put. */
static char *putUnits(char *out, const MsgUnit *units, size_t count, PayloadPieces *payload)
{
    char number[INT64_STRLEN_MAX];
    /* Start of the bytes put so far that no piece covers yet. */
    const char *from = out;
    for (size_t i = 0; i < count; i++) {
        const MsgUnit *u = &units[i];
        out = putText(out, u->qos);
        out = putText(out, u->key);
        out = putText(out, int64ToStr(number, (int64_t)u->contentLength));
        if (payload == NULL || u->contentLength < APART_CONTENT_LEN) {
            out = putBytes(out, u->content, u->contentLength);
            continue;
        }
        /* A unit with 10000 bytes of content followed by one with 5 gives three pieces: the first
           unit's texts, its content, and everything of the second unit. The large content is only
           pointed to, so the units must stay unchanged until the message is sent. */
        addPiece(payload, from, (size_t)(out - from));
        addPiece(payload, u->content, u->contentLength);
        from = out;
    }
    if (payload != NULL)
        addPiece(payload, from, (size_t)(out - from));
    return out;
}

static BlobHolder encodeUnits(MsgUnit *units, size_t count)
{
    /* An empty blob stands for both a size that overflows and a lack of memory. */
    UnitsSize size;
    char *data = measureUnits(units, count, &size) ? malloc(size.length) : NULL;
    if (data == NULL)
        return (BlobHolder){0};
    putUnits(data, units, count, NULL);
    return (BlobHolder){size.length, data};
}

bool encodeUnitsInPieces(MsgUnit *units, size_t count, PayloadPieces *payload)
{
    *payload = (PayloadPieces){0};
    UnitsSize size;
    if (!measureUnits(units, count, &size))
        return false;
    /* The header's piece, and around each content apart a piece of the rest. */
    payload->pieces = malloc((2 * size.apartCount + 2) * sizeof *payload->pieces);
    /* The extra byte avoids malloc(0), which may return NULL and would look like a failure. */
    payload->own = malloc(size.length - size.apart + 1);
    if (payload->pieces == NULL || payload->own == NULL) {
        freePayloadPieces(payload);
        return false;
    }
    /* Slot 0 is left for putSocketHead(). */
    payload->count = 1;
    putUnits(payload->own, units, count, payload);
    return true;
}

void freePayloadPieces(PayloadPieces *payload)
{
    /* Contents that stayed apart belong to the units and are not freed. The record is cleared
       afterwards, so a second call does nothing. */
    free(payload->pieces);
    free(payload->own);
    *payload = (PayloadPieces){0};
}

BlobHolder encodeMsgUnit(MsgUnit *u, bool debug)
{
    if (u != NULL)
        return encodeUnits(u, 1);
    if (debug)
        printf("[quarvelSocket] ERROR Invalid msgUnit=NULL in encodeMsgUnit()\n");
    return (BlobHolder){0};
}

BlobHolder encodeMsgUnitArr(MsgUnitArr *a, bool debug)
{
    if (a != NULL && a->len > 0 && a->msgUnitArr != NULL)
        return encodeUnits(a->msgUnitArr, a->len);
    /* An empty array gives an empty blob as well, but only NULL is reported. */
    if (a == NULL && debug)
        printf("[quarvelSocket] ERROR Invalid msgUnitArr=NULL in encodeMsgUnitArr()\n");
    return (BlobHolder){0};
}

/* Returns 0 or an errno value. The data may end behind the QoS or behind the key. */
static int parseUnit(Cursor *in, MsgUnit *u)
{
    /* On failure the fields allocated so far stay in the unit, and the caller releases them with
       the array. So u must be zeroed before the call. */
    const char *qos = takeText(in, SIZE_MAX);
    if (qos == NULL)
        return EBADMSG;
    if ((u->qos = strcpyAlloc(qos)) == NULL)
        return ENOMEM;
    /* A response of bare QoS texts may end this way, which is what lets parseQosArr() share this
       parser. */
    if (in->left == 0)
        return 0;

    const char *key = takeText(in, SIZE_MAX);
    if (key == NULL)
        return EBADMSG;
    /* An empty key stays NULL, while an empty QoS becomes an allocated empty text. */
    if (key[0] != '\0' && (u->key = strcpyAlloc(key)) == NULL)
        return ENOMEM;
    if (in->left == 0)
        return 0;

    char lengthText[MAX_CONTENT_LENGTH_TEXT];
    if (!copyText(in, lengthText, sizeof lengthText))
        return EBADMSG;
    trim(lengthText);
    unsigned long length = 0;
    if (!strToULong(&length, lengthText))
        printf("[quarvelSocket] WARN MsgUnit content length '%s' is invalid, we continue "
               "nevertheless\n",
               lengthText);
    /* A length beyond the end of the data fails here, before memory is asked for by that number. */
    const char *content = takeBytes(in, length);
    if (content == NULL)
        return EBADMSG;
    if ((u->content = strFromBlobAlloc(content, length)) == NULL)
        return ENOMEM;
    /* Set last, so that a unit without content has the length 0. */
    u->contentLength = length;
    return 0;
}

static bool resizeUnits(MsgUnitArr *a, size_t capacity)
{
    /* reallocarray() refuses a product that overflows, and on failure the old array stays valid
       and in place. */
    MsgUnit *units = reallocarray(a->msgUnitArr, capacity, sizeof *units);
    if (units != NULL)
        a->msgUnitArr = units;
    return units != NULL;
}

MsgUnitArr *parseMsgUnitArr(size_t dataLen, const char *data)
{
    MsgUnitArr *a = calloc(1, sizeof *a);
    if (a == NULL)
        return NULL;
    /* NULL data is an empty array with len 0, not an error. Failures give NULL with errno ENOMEM
       or EBADMSG. */
    Cursor in = {data, data != NULL ? dataLen : 0};
    size_t capacity = 0;
    while (in.left > 0) {
        int error = ENOMEM;
        /* The capacity grows 1, 3, 7, 15 and so on, so few reallocations are needed for many
           units. */
        if (a->len < capacity || resizeUnits(a, capacity = 2 * capacity + 1)) {
            /* Counted before it is parsed, so that freeMsgUnitArr() also reaches a unit that is
               only half filled. */
            MsgUnit *u = &a->msgUnitArr[a->len++];
            *u = (MsgUnit){0};
            error = parseUnit(&in, u);
        }
        if (error != 0) {
            freeMsgUnitArr(a);
            /* Set after the freeing, because raiseParseFailure() reads it. */
            errno = error;
            return NULL;
        }
    }
    /* Gives back the unused end. If that fails, the larger array simply stays. */
    if (a->len < capacity)
        resizeUnits(a, a->len);
    return a;
}

QosArr *parseQosArr(size_t dataLen, const char *data)
{
    MsgUnitArr *units = parseMsgUnitArr(dataLen, data);
    if (units == NULL)
        return NULL;
    QosArr *a = calloc(1, sizeof *a);
    /* An empty result keeps texts NULL: calloc() of no elements may return NULL, which would be
       taken for a lack of memory. */
    if (a == NULL || (units->len > 0 && (a->texts = calloc(units->len, sizeof(char *))) == NULL)) {
        free(a);
        freeMsgUnitArr(units);
        errno = ENOMEM;
        return NULL;
    }
    for (; a->len < units->len; a->len++) {
        /* The text is moved, not copied, and the unit's pointer is cleared so that freeing the
           units leaves it alone. Keys and contents are released with them. */
        a->texts[a->len] = units->msgUnitArr[a->len].qos;
        units->msgUnitArr[a->len].qos = NULL;
    }
    freeMsgUnitArr(units);
    return a;
}

void raiseParseFailure(ExceptionStruct *e, const char *methodName)
{
    /* Relies on the errno of the failed parser, so it must be called before anything else can
       change that. */
    if (errno == ENOMEM)
        RAISE_OUT_OF_MEMORY(e);
    else
        setException(e, MESSAGE_ERROR,
                     "[quarvelSocket] ERROR Received malformed message units for %s()", methodName);
}

void encodeQuarvelException(BlobHolder *out, const ExceptionStruct *e, bool debug)
{
    /* An exception travels as a unit with the code in place of the QoS and the message in place of
       the key. The code "a.b" and the message "bad" take 4 + 4 bytes, and the length text "0" adds
       2. The casts only drop const, as the texts are not changed. */
    MsgUnit unit = {.qos = (char *)e->errorCode, .key = (char *)e->message};
    *out = encodeUnits(&unit, 1);
    if (debug)
        printf("[quarvelSocket] Converted QuarvelException to SOCKET blob\n");
}

/* Takes one text, whose terminator may be missing, and cuts it to outSize. */
static void copyLenient(Cursor *in, char *out, size_t outSize)
{
    /* With an outSize of 4, "abcdef" is stored as "abc", yet the cursor passes the whole text, so
       the next one is read from its proper start. */
    size_t length = in->left > 0 ? strnlen(in->next, in->left) : 0;
    *putBytes(out, in->next, length < outSize ? length : outSize - 1) = '\0';
    /* Without a terminator this was the last text; emptying the cursor makes the next call give an
       empty one. */
    if (takeText(in, SIZE_MAX) == NULL)
        in->left = 0;
}

void convertToQuarvelException(const BlobHolder *blob, ExceptionStruct *e, bool debug)
{
    /* A NULL or empty blob gives empty texts, and the code is then replaced below. Whatever
       follows the message, such as the length text of encodeQuarvelException(), is not read. */
    Cursor in = {blob->data, blob->data != NULL ? blob->dataLen : 0};
    /* Marks the error as one received in a message, not raised on this side. */
    e->remote = 1;
    copyLenient(&in, e->errorCode, sizeof e->errorCode);
    copyLenient(&in, e->message, sizeof e->message);
    trim(e->message);
    /* Callers take an empty code for success. */
    if (e->errorCode[0] == '\0')
        strncpy0(e->errorCode, MESSAGE_ERROR, sizeof e->errorCode);
    if (debug)
        printf("[quarvelSocket] Converted to QuarvelException\n");
}
