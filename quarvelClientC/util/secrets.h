/* Keeps passwords and session ids out of logs and dumps. Not installed. */
#ifndef QUARVEL_SECRETS_H
#define QUARVEL_SECRETS_H

#include "quarvelClientC/util/basicDefs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SECRET_MASK "[hidden]"

/* True for the name of a setting whose value must not be shown. */
bool isSecretKey(const char *key);

/* Like toReadableDump(), with SECRET_MASK for the content of securityService and passwd elements,
 * for the values of session id attributes and for every occurrence of sessionId (which may be
 * NULL). Release the text with free(). */
char *toMaskedDump(const char *data, size_t len, const char *sessionId);

#ifdef __cplusplus
}
#endif

#endif
