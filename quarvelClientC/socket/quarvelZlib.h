/* A TCP connection as one zlib stream per direction. Not installed.
 * A record serves one thread at a time. Errors are printed on stderr. */
#ifndef QUARVEL_ZLIB_H
#define QUARVEL_ZLIB_H

#include "quarvelClientC/socket/quarvelSocket.h"

#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZLIB_BUFFER_LEN 20000

typedef struct QuarvelZlibWriteBuffers {
    bool debug;
    z_stream stream;
    Bytef compBuffer[ZLIB_BUFFER_LEN];
} QuarvelZlibWriteBuffers;

typedef struct QuarvelZlibReadBuffers {
    bool debug;
    z_stream stream;
    Bytef compBuffer[ZLIB_BUFFER_LEN];
    Bytef *currCompBuffer; /* received, not yet inflated: may belong to the next message */
    uInt currCompBytes;
} QuarvelZlibReadBuffers;

/* Init and End return 0 on success. */

int zlibWriteInit(QuarvelZlibWriteBuffers *w);
/* Writes and flushes n bytes, so that the peer can decode them at once. Returns n or -1. */
int zlibWriten(QuarvelZlibWriteBuffers *w, int socket, const char *buffer, size_t n);
int zlibWriteEnd(QuarvelZlibWriteBuffers *w);

int zlibReadInit(QuarvelZlibReadBuffers *r);
/* Delivers exactly n bytes and returns n, or -1 at end of stream or for corrupt input. */
int zlibReadn(QuarvelZlibReadBuffers *r, int socket, char *buffer, size_t n,
              ProgressFp progressFunction, void *progressData);
int zlibReadEnd(QuarvelZlibReadBuffers *r);

#ifdef __cplusplus
}
#endif

#endif
