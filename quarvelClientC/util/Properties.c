#include "quarvelClientC/util/Properties.h"

#include "quarvelClientC/util/internal.h"
#include "quarvelClientC/util/secrets.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *getString(Properties *p, const char *key, const char *defaultValue)
{
    if (key == NULL)
        return defaultValue;
    for (int i = 0; i + 1 < p->argc; i++) {
        if (strcmp(p->argv[i], key) == 0)
            return p->argv[i + 1];
    }
    const char *value = getenv(key);
    return value != NULL ? value : defaultValue;
}

static bool getBool(Properties *p, const char *key, bool defaultValue)
{
    const char *text = getString(p, key, NULL);
    if (text == NULL)
        return defaultValue;
    return strcmp(text, "false") != 0 && strcmp(text, "FALSE") != 0 && strcmp(text, "0") != 0;
}

static int getInt(Properties *p, const char *key, int defaultValue)
{
    int value;
    return strToInt(&value, getString(p, key, NULL)) ? value : defaultValue;
}

static long getLong(Properties *p, const char *key, long defaultValue)
{
    long value;
    return strToLong(&value, getString(p, key, NULL)) ? value : defaultValue;
}

static int64_t getInt64(Properties *p, const char *key, int64_t defaultValue)
{
    int64_t value;
    return strToInt64(&value, getString(p, key, NULL)) ? value : defaultValue;
}

Properties *createProperties(int argc, const char *const *argv)
{
    bool hasVector = argv != NULL && argc > 0;
    int count = hasVector ? argc - 1 : 0;
    Properties *p = malloc(sizeof *p);
    const char **stored = calloc((size_t)count + 1, sizeof *stored);
    if (p == NULL || stored == NULL) {
        free(p);
        free(stored);
        return NULL;
    }
    for (int i = 0; i < count; i++) {
        const char *argument = orEmpty(argv[i + 1]);
        bool isOption = i % 2 == 0;
        stored[i] = isOption && argument[0] == '-' ? argument + 1 : argument;
    }
    *p = (Properties){.argc = count,
                      .argv = stored,
                      .execName = hasVector ? argv[0] : __FILE__,
                      .getString = getString,
                      .getBool = getBool,
                      .getInt = getInt,
                      .getLong = getLong,
                      .getInt64 = getInt64};
    return p;
}

void freeProperties(Properties *p)
{
    if (p != NULL)
        free(p->argv);
    free(p);
}

/* Also for the option column: after an option without a value the pairs are shifted by one. */
static const char *shownArgument(const Properties *p, int i)
{
    if (i == 0)
        return p->argv[0];
    const char *previous = p->argv[i - 1];
    bool followsOption = i % 2 == 1 || previous[0] == '-';
    return followsOption && isSecretKey(previous) ? SECRET_MASK : p->argv[i];
}

void dumpProperties(const Properties *p)
{
    for (int i = 0; p != NULL && i + 1 < p->argc; i += 2) {
        const char *value = shownArgument(p, i + 1);
        char *masked = toMaskedDump(value, strlen(value), NULL); /* a value may be a whole QoS */
        printf("#%d, %s=%s\n", i, shownArgument(p, i), orEmpty(masked));
        free(masked);
    }
}
