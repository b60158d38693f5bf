/* Settings from an argument vector of option and value pairs, with the environment as fallback. */
#ifndef QUARVEL_C_PROPERTIES_H
#define QUARVEL_C_PROPERTIES_H

#include "quarvelClientC/util/basicDefs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PropertiesStruct Properties;

struct PropertiesStruct {
    int argc;          /* without the program name */
    const char **argv; /* the caller's texts; options have lost one leading '-' */
    const char *execName;
    const char *(*getString)(Properties *p, const char *key, const char *defaultValue);
    /* Only "false", "FALSE" and "0" are false. */
    bool (*getBool)(Properties *p, const char *key, bool defaultValue);
    /* getInt and getLong both keep the low 32 bits. */
    int (*getInt)(Properties *p, const char *key, int defaultValue);
    long (*getLong)(Properties *p, const char *key, long defaultValue);
    int64_t (*getInt64)(Properties *p, const char *key, int64_t defaultValue);
};

/* The texts of argv must outlive the store. NULL when memory runs out. */
QUARVEL_API Properties *createProperties(int argc, const char *const *argv);
QUARVEL_API void freeProperties(Properties *p);

/* Prints every pair on stdout, with passwords and session ids masked. */
QUARVEL_API void dumpProperties(const Properties *p);

#ifdef __cplusplus
}
#endif

#endif
