/* Shorthands for the library's own sources. Not installed. */
#ifndef QUARVEL_INTERNAL_H
#define QUARVEL_INTERNAL_H

#include "quarvelClientC/util/Properties.h"
#include "quarvelClientC/util/errorCodes.h"
#include "quarvelClientC/util/helper.h"

/* The public records are shared with C++ and cannot have _Atomic members; fields that several
 * threads use without a lock go through these. */
#define ATOMIC_GET(field) __atomic_load_n(&(field), __ATOMIC_ACQUIRE)
#define ATOMIC_SET(field, value) __atomic_store_n(&(field), (value), __ATOMIC_RELEASE)
#define ATOMIC_SWAP(field, value) __atomic_exchange_n(&(field), (value), __ATOMIC_ACQ_REL)

/* "owner" is any record with the fields logLevel, logFunction and logData. */
#define TRACING(owner) ((owner)->logLevel >= QUARVEL_LOG_TRACE)
#define DUMPING(owner) ((owner)->logLevel >= QUARVEL_LOG_DUMP)
#define LOG_AT(owner, level, ...)                                                                  \
    do {                                                                                           \
        if ((owner)->logFunction != NULL)                                                          \
            (owner)->logFunction((owner)->logData, (owner)->logLevel, level, __FILE__,             \
                                 __VA_ARGS__);                                                     \
    } while (0)
#define LOG_ERROR(owner, ...) LOG_AT(owner, QUARVEL_LOG_ERROR, __VA_ARGS__)
#define LOG_WARN(owner, ...) LOG_AT(owner, QUARVEL_LOG_WARN, __VA_ARGS__)
#define LOG_INFO(owner, ...) LOG_AT(owner, QUARVEL_LOG_INFO, __VA_ARGS__)
#define LOG_TRACE(owner, ...)                                                                      \
    do {                                                                                           \
        if (TRACING(owner))                                                                        \
            LOG_AT(owner, QUARVEL_LOG_TRACE, __VA_ARGS__);                                         \
    } while (0)

/* Fills e with a local error. */
void setException(ExceptionStruct *e, const char *errorCode, const char *format, ...)
    QUARVEL_PRINTF(3, 4);

/* setException with the source position in front of the message. */
#define RAISE(e, errorCode, format, ...)                                                           \
    setException(e, errorCode, "[%.100s:%d] " format, __FILE__, __LINE__, ##__VA_ARGS__)
#define RAISE_OUT_OF_MEMORY(e) RAISE(e, QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, "Out of memory")

/* An entry of a usage text: the option, then each line of its description. */
#define USAGE_OPTION(text) "\n   -" text
#define USAGE_LINE(text) "\n                       " text

static inline const char *orEmpty(const char *text)
{
    return text != NULL ? text : "";
}

static inline const char *boolText(bool value)
{
    return value ? "true" : "false";
}

/* A connection setting: its long key overrides its short one. getter names a Properties slot. */
#define CONNECTION_SETTING(properties, getter, name, defaultValue)                                 \
    (properties)                                                                                   \
        ->getter(properties, "dispatch/connection/plugin/socket/" name,                            \
                 (properties)->getter(properties, "plugin/socket/" name, defaultValue))

static inline int configuredLogLevel(Properties *p)
{
    return parseLogLevel(p->getString(p, "logLevel", "WARN"));
}

#endif
