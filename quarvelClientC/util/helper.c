#include "quarvelClientC/util/helper.h"

#include "quarvelClientC/util/internal.h"

#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define NANOS_PER_MILLI 1000000L
#define NANOS_PER_SECOND 1000000000L

static const char *const levelNames[] = {"NOLOG", "ERROR", "WARN", "INFO", "CALL",
                                         "TIME",  "TRACE", "DUMP", "PLAIN"};

static int formatBounded(char *buf, size_t size, const char *format, va_list args)
{
    int length = vsnprintf(buf, size, format, args);
    if (length >= 0 && (size_t)length < size)
        return length;
    if (length < 0 && size > 0)
        buf[0] = '\0';
    printf("truncation occurred %s!\n", format);
    return 0;
}

void quarvelFree(void *p)
{
    free(p);
}

ExceptionStruct *initializeQuarvelException(ExceptionStruct *e)
{
    if (e != NULL) {
        e->remote = 0;
        e->errorCode[0] = '\0';
        e->message[0] = '\0';
    }
    return e;
}

ExceptionStruct *initializeExceptionStruct(ExceptionStruct *e)
{
    return initializeQuarvelException(e);
}

void setException(ExceptionStruct *e, const char *errorCode, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    e->remote = 0;
    strncpy0(e->errorCode, errorCode, sizeof e->errorCode);
    formatBounded(e->message, sizeof e->message, format, args);
    va_end(args);
}

char *getExceptionStr(char *out, size_t outSize, const ExceptionStruct *e)
{
    snprintf0(out, outSize, "[%s] %s", e->errorCode, e->message);
    return out;
}

void embedException(ExceptionStruct *e, const char *newErrorCode, const char *newMessage,
                    const ExceptionStruct *embed)
{
    ExceptionStruct composed = {.remote = e->remote};
    strncpy0(composed.errorCode, newErrorCode, sizeof composed.errorCode);
    if (embed != NULL && embed->errorCode[0] != '\0')
        snprintf0(composed.message, sizeof composed.message, "%s {Root cause: [%s] %s}",
                  orEmpty(newMessage), embed->errorCode, embed->message);
    else
        strncpy0(composed.message, newMessage, sizeof composed.message);
    *e = composed;
}

void freeMsgUnitData(MsgUnit *u)
{
    if (u == NULL)
        return;
    free(u->key);
    free(u->content);
    free(u->qos);
    free(u->returnQos);
    *u = (MsgUnit){0};
}

void freeMsgUnit(MsgUnit *u)
{
    freeMsgUnitData(u);
    free(u);
}

void freeMsgUnitArrInternal(MsgUnitArr *a)
{
    if (a == NULL)
        return;
    for (size_t i = 0; a->msgUnitArr != NULL && i < a->len; i++)
        freeMsgUnitData(&a->msgUnitArr[i]);
    free(a->msgUnitArr);
    a->msgUnitArr = NULL;
    a->len = 0;
}

void freeMsgUnitArr(MsgUnitArr *a)
{
    freeMsgUnitArrInternal(a);
    free(a);
}

void freeQosArr(QosArr *a)
{
    if (a == NULL)
        return;
    for (size_t i = 0; a->texts != NULL && i < a->len; i++)
        free(a->texts[i]);
    free(a->texts);
    free(a);
}

char *messageUnitToXmlLimited(const MsgUnit *u, int maxContentDumpLen)
{
    if (u == NULL)
        return NULL;
    const char *key = orEmpty(u->key);
    const char *qos = orEmpty(u->qos);
    char *xml;
    if (u->contentLength == 0)
        return asprintf(&xml, "%s%s", key, qos) < 0 ? NULL : xml;

    bool cut = maxContentDumpLen > 0 && (size_t)maxContentDumpLen + 5 < u->contentLength;
    size_t shown = cut || maxContentDumpLen == 0 ? (size_t)maxContentDumpLen : u->contentLength;
    char *content = strFromBlobAlloc(u->content, shown);
    if (content == NULL)
        return NULL;
    int length = asprintf(&xml, "%s\n <content size='%zu'><![CDATA[%s%s]]></content>%s", key,
                          u->contentLength, content, cut ? " ..." : "", qos);
    free(content);
    return length < 0 ? NULL : xml;
}

char *messageUnitToXml(const MsgUnit *u)
{
    return messageUnitToXmlLimited(u, -1);
}

BlobHolder *blobcpyAlloc(BlobHolder *b, const char *data, size_t dataLen)
{
    char *copy = strFromBlobAlloc(data, dataLen);
    if (copy == NULL)
        return NULL;
    if (b == NULL && (b = malloc(sizeof *b)) == NULL) {
        free(copy);
        return NULL;
    }
    b->data = copy;
    b->dataLen = data != NULL ? dataLen : 0;
    return b;
}

BlobHolder *freeBlobHolderContent(BlobHolder *b)
{
    if (b != NULL && b->data != NULL) {
        free(b->data);
        *b = (BlobHolder){0};
    }
    return b;
}

char *toReadableDump(const char *data, size_t len)
{
    char *text = data != NULL ? strFromBlobAlloc(data, len) : NULL;
    for (size_t i = 0; text != NULL && i < len; i++) {
        if (text[i] == '\0')
            text[i] = '*';
    }
    return text;
}

char *blobDump(const BlobHolder *b)
{
    return b != NULL ? toReadableDump(b->data, b->dataLen) : NULL;
}

void freeBlobDump(char *text)
{
    free(text);
}

char *strFromBlobAlloc(const char *blob, size_t len)
{
    if (blob == NULL)
        len = 0;
    char *text = len < SIZE_MAX ? malloc(len + 1) : NULL;
    if (text == NULL)
        return NULL;
    if (len > 0)
        memcpy(text, blob, len);
    text[len] = '\0';
    return text;
}

char *strcpyAlloc(const char *s)
{
    return s != NULL ? strdup(s) : NULL;
}

char *strcatAlloc(char **dest, const char *src)
{
    assert(dest != 0);
    char *joined;
    if (src == NULL || asprintf(&joined, "%s%s", orEmpty(*dest), src) < 0)
        return NULL;
    free(*dest);
    return *dest = joined;
}

char *strcpyRealloc(char **dest, const char *src)
{
    char *copy = strcpyAlloc(src); /* first: src may point into *dest */
    free(*dest);
    return *dest = copy;
}

char *strncpy0(char *to, const char *from, size_t maxLen)
{
    if (maxLen == 0)
        return to;
    from = orEmpty(from);
    size_t length = 0;
    while (length < maxLen - 1 && from[length] != '\0')
        length++;
    memmove(to, from, length);
    to[length] = '\0';
    return to;
}

char *strncat0(char *to, const char *from, size_t maxLen)
{
    strncpy0(to + strlen(to), from, maxLen);
    return to;
}

int snprintf0(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = formatBounded(buf, size, format, args);
    va_end(args);
    return length;
}

void trim(char *s)
{
    trimEnd(s);
    trimStart(s);
}

void trimStart(char *s)
{
    if (s == NULL)
        return;
    const char *first = s;
    while (isspace((unsigned char)*first))
        first++;
    memmove(s, first, strlen(first) + 1);
}

void trimEnd(char *s)
{
    if (s == NULL)
        return;
    size_t length = strlen(s);
    while (length > 0 && isspace((unsigned char)s[length - 1]))
        s[--length] = '\0';
}

char *int64ToStr(char *buf, int64_t v)
{
    if (buf != NULL)
        snprintf(buf, INT64_STRLEN_MAX, "%" PRId64, v);
    return buf;
}

bool strToInt64(int64_t *out, const char *s)
{
    if (out == NULL || s == NULL)
        return false;
    char *end;
    long long value = strtoll(s, &end, 10);
    if (end != s)
        *out = value;
    return end != s;
}

bool strToInt(int *out, const char *s)
{
    int64_t value;
    if (out == NULL || !strToInt64(&value, s))
        return false;
    *out = (int32_t)(uint32_t)value;
    return true;
}

bool strToLong(long *out, const char *s)
{
    int value;
    if (out == NULL || !strToInt(&value, s))
        return false;
    *out = value;
    return true;
}

bool strToULong(unsigned long *out, const char *s)
{
    if (out == NULL || s == NULL)
        return false;
    char *end;
    unsigned long value = strtoul(s, &end, 10);
    if (end != s)
        *out = value;
    return end != s;
}

static char *narrow(const wchar_t *wide)
{
    size_t count = wide != NULL ? wcslen(wide) : 0;
    char *text = calloc(count + 1, MB_LEN_MAX);
    if (text == NULL)
        return NULL;
    mbstate_t state = {0};
    char *next = text;
    for (size_t i = 0; i < count; i++) {
        size_t bytes = wcrtomb(next, wide[i], &state);
        if (bytes == (size_t)-1) {
            state = (mbstate_t){0};
            *next++ = '?';
        } else {
            next += bytes;
        }
    }
    return text;
}

char **convertWcsArgv(wchar_t **argvWcs, int argc)
{
    char **argv = argvWcs != NULL && argc >= 0 ? calloc((size_t)argc + 1, sizeof *argv) : NULL;
    for (int i = 0; argv != NULL && i < argc; i++) {
        if ((argv[i] = narrow(argvWcs[i])) == NULL) {
            freeArgv(argv, i);
            return NULL;
        }
    }
    return argv;
}

void freeArgv(char **argv, int argc)
{
    for (int i = 0; argv != NULL && i < argc; i++)
        free(argv[i]);
    free(argv);
}

const char *getLogLevelStr(int level)
{
    return level >= QUARVEL_LOG_NOLOG && level <= QUARVEL_LOG_PLAIN ? levelNames[level] : "UNKNOWN";
}

int parseLogLevel(const char *text)
{
    for (int level = QUARVEL_LOG_NOLOG; level <= QUARVEL_LOG_PLAIN; level++) {
        if (strcmp(orEmpty(text), levelNames[level]) == 0)
            return level;
    }
    int number;
    return strToInt(&number, text) ? number : QUARVEL_LOG_WARN;
}

bool doLog(int first, int second)
{
    return first <= second;
}

void quarvelDefaultLogging(void *logData, int currentLevel, int level, const char *location,
                           const char *format, ...)
{
    (void)logData;
    if (!doLog(level, currentLevel))
        return;

    char *message;
    va_list args;
    va_start(args, format);
    int length = vasprintf(&message, format, args);
    va_end(args);
    if (length < 0)
        return;

    char *stack = level <= QUARVEL_LOG_ERROR ? getStackTrace(10) : NULL;
    char now[128];
    printf("[%s %s %s thread0x%lx] %s %s\n", getCurrentTimeStr(now, sizeof now),
           getLogLevelStr(level), orEmpty(location), get_pthread_id(pthread_self()), message,
           orEmpty(stack));
    fflush(stdout);
    free(stack);
    free(message);
}

char *getStackTrace(int maxNumOfLines)
{
    (void)maxNumOfLines;
    return strcpyAlloc("");
}

long get_pthread_id(pthread_t t)
{
    return (long)t;
}

char *qv_strerror(char *buf, size_t size, int errnum)
{
    const char *text = strerrordesc_np(errnum);
    char number[INT64_STRLEN_MAX];
    return strncpy0(buf, text != NULL ? text : int64ToStr(number, errnum), size);
}

const char *getQuarvelVersion(void)
{
    const char *full = QUARVEL_FULL_VERSION;
    bool unexpanded = strchr(full, '@') != NULL || strstr(full, "${") != NULL;
    return unexpanded ? QUARVEL_VERSION : full;
}

char *getCurrentTimeStr(char *buf, size_t size)
{
    char text[32] = "";
    time_t now = time(NULL);
    struct tm local;
    if (localtime_r(&now, &local) != NULL && asctime_r(&local, text) != NULL)
        trimEnd(text);
    return strncpy0(buf, text, size);
}

int64_t getTimestamp(void)
{
    static _Atomic int64_t last;
    struct timespec time = {0};
    clock_gettime(CLOCK_REALTIME, &time);
    int64_t now =
        (int64_t)time.tv_sec * NANOS_PER_SECOND + time.tv_nsec / NANOS_PER_MILLI * NANOS_PER_MILLI;

    int64_t previous = atomic_load(&last);
    int64_t next;
    do {
        next = now > previous ? now : previous + 1;
    } while (!atomic_compare_exchange_weak(&last, &previous, next));
    return next;
}

bool getAbsoluteTime(long relativeMillis, struct timespec *abstime)
{
    if (abstime == NULL || clock_gettime(CLOCK_REALTIME, abstime) != 0)
        return false;
    if (relativeMillis > 0) {
        long nanos = abstime->tv_nsec + relativeMillis % 1000 * NANOS_PER_MILLI;
        abstime->tv_sec += relativeMillis / 1000 + nanos / NANOS_PER_SECOND;
        abstime->tv_nsec = nanos % NANOS_PER_SECOND;
    }
    return true;
}

void sleepMillis(long millis)
{
    if (millis <= 0)
        return;
    struct timespec rest = {millis / 1000, millis % 1000 * NANOS_PER_MILLI};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR)
        continue;
}
