/* Memory, string, logging and time helpers of the C API.
 *
 * A heap result belongs to the caller: release it with the function declared beside it, or with
 * quarvelFree() when there is none. NULL comes back when memory runs out. Every free function
 * accepts NULL. */
#ifndef QUARVEL_HELPER_H
#define QUARVEL_HELPER_H

#include "quarvelClientC/util/basicDefs.h"

#include <pthread.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct hostent;

QUARVEL_API void quarvelFree(void *p);

/* Exceptions */

QUARVEL_API ExceptionStruct *initializeQuarvelException(ExceptionStruct *e);
QUARVEL_API ExceptionStruct *initializeExceptionStruct(ExceptionStruct *e);
/* Writes "[errorCode] message". */
QUARVEL_API char *getExceptionStr(char *out, size_t outSize, const ExceptionStruct *e);
/* Gives e a new code and message that name embed as the root cause; embed may be e. */
QUARVEL_API void embedException(ExceptionStruct *e, const char *newErrorCode,
                                const char *newMessage, const ExceptionStruct *embed);

/* Messages. The "Data" and "Internal" forms leave the record itself, emptied, to the caller. */

QUARVEL_API void freeMsgUnitData(MsgUnit *u);
QUARVEL_API void freeMsgUnit(MsgUnit *u);
QUARVEL_API void freeMsgUnitArrInternal(MsgUnitArr *a);
QUARVEL_API void freeMsgUnitArr(MsgUnitArr *a);
QUARVEL_API void freeQosArr(QosArr *a);
/* A heap text for display. A negative limit shows the whole content, 0 none of it. */
QUARVEL_API char *messageUnitToXmlLimited(const MsgUnit *u, int maxContentDumpLen);
QUARVEL_API char *messageUnitToXml(const MsgUnit *u);

/* Blobs */

/* Copies data, plus a NUL, into b (a new heap holder when b is NULL). */
QUARVEL_API BlobHolder *blobcpyAlloc(BlobHolder *b, const char *data, size_t dataLen);
QUARVEL_API BlobHolder *freeBlobHolderContent(BlobHolder *b);
/* A heap text of the bytes with '*' for each NUL. */
QUARVEL_API char *toReadableDump(const char *data, size_t len);
QUARVEL_API char *blobDump(const BlobHolder *b);
QUARVEL_API void freeBlobDump(char *text);
QUARVEL_API char *strFromBlobAlloc(const char *blob, size_t len);

/* Strings */

QUARVEL_API char *strcpyAlloc(const char *s);
/* Appends to the heap text *dest; on a NULL result *dest is unchanged. */
QUARVEL_API char *strcatAlloc(char **dest, const char *src);
QUARVEL_API char *strcpyRealloc(char **dest, const char *src);
/* Copy or append at most maxLen - 1 characters, and terminate. */
QUARVEL_API char *strncpy0(char *to, const char *from, size_t maxLen);
QUARVEL_API char *strncat0(char *to, const char *from, size_t maxLen);
/* Returns the length written; a text that had to be cut is reported on stdout and gives 0. */
QUARVEL_API int snprintf0(char *buf, size_t size, const char *format, ...) QUARVEL_PRINTF(3, 4);
QUARVEL_API void trim(char *s);
QUARVEL_API void trimStart(char *s);
QUARVEL_API void trimEnd(char *s);
/* buf holds at least INT64_STRLEN_MAX bytes. */
QUARVEL_API char *int64ToStr(char *buf, int64_t v);
/* Read the leading decimal number; false when there is none. strToLong and strToInt keep its low
 * 32 bits, whatever the width of long. */
QUARVEL_API bool strToInt64(int64_t *out, const char *s);
QUARVEL_API bool strToLong(long *out, const char *s);
QUARVEL_API bool strToInt(int *out, const char *s);
QUARVEL_API bool strToULong(unsigned long *out, const char *s);
/* Converts by the current locale; a character that it cannot express becomes '?'. */
QUARVEL_API char **convertWcsArgv(wchar_t **argvWcs, int argc);
QUARVEL_API void freeArgv(char **argv, int argc);

/* The entry is valid until this thread's next call; the last three arguments are not touched. */
QUARVEL_API struct hostent *gethostbyname_re(const char *host, struct hostent *he, char **tmpBuf,
                                             size_t *tmpBufLen);

/* Logging */

/* "UNKNOWN" for a number that is no level. */
QUARVEL_API const char *getLogLevelStr(int level);
/* A level name or a number; anything else gives WARN. */
QUARVEL_API int parseLogLevel(const char *text);
/* True when first is not above second. */
QUARVEL_API bool doLog(int first, int second);
/* The default LogFp: one line on stdout. */
QUARVEL_API void quarvelDefaultLogging(void *logData, int currentLevel, int level,
                                       const char *location, const char *format, ...)
    QUARVEL_PRINTF(5, 6);
/* There is no stack walker: always an empty heap text. */
QUARVEL_API char *getStackTrace(int maxNumOfLines);
QUARVEL_API long get_pthread_id(pthread_t t);
QUARVEL_API char *qv_strerror(char *buf, size_t size, int errnum);
QUARVEL_API const char *getQuarvelVersion(void);

/* Time */

/* The local time in ctime() form, without the line end. */
QUARVEL_API char *getCurrentTimeStr(char *buf, size_t size);
/* Nanoseconds since 1970 from a millisecond clock; strictly increasing within the process. */
QUARVEL_API int64_t getTimestamp(void);
/* The wall-clock time relativeMillis from now; false when the clock cannot be read. */
QUARVEL_API bool getAbsoluteTime(long relativeMillis, struct timespec *abstime);
/* Returns at once for 0 or less. */
QUARVEL_API void sleepMillis(long millis);

#ifdef __cplusplus
}
#endif

#endif
