/*
 * Sends and receives bytes over a socket as zlib streams, one per direction. Each stream keeps its
 * state in its buffers struct from one call to the next, so init comes first, then the reads or
 * writes in order, then end. Writing compresses into a fixed buffer and sends it round by round;
 * reading uses up compressed bytes left from earlier calls before it receives more.
 */
#include "quarvelClientC/socket/quarvelZlib.h"

#include "quarvelClientC/socket/netSocket.h"
#include "quarvelClientC/socket/socketInternal.h"

#include <stdio.h>
#include <string.h>

#define REPORT(format, ...)                                                                        \
    fprintf(stderr, "[%s:%d] " format "\n", __FILE__, __LINE__, ##__VA_ARGS__)

static void dumpState(bool debug, const char *when, const z_stream *stream)
{
    if (debug)
        REPORT("%s: avail_in=%u total_in=%lu avail_out=%u total_out=%lu", when, stream->avail_in,
               stream->total_in, stream->avail_out, stream->total_out);
}

int zlibWriteInit(QuarvelZlibWriteBuffers *w)
{
    if (w == NULL)
        return Z_BUF_ERROR;
    /* Zeroed allocator fields make zlib use its default allocator. This also clears debug, so set
       that flag after the init. */
    memset(w, 0, sizeof *w);
    int result = deflateInit(&w->stream, Z_DEFAULT_COMPRESSION);
    if (result != Z_OK)
        REPORT("deflateInit error: %s", zError(result));
    return result;
}

/* Returns n, the uncompressed count, not the bytes sent. The sync flush pushes out all pending
   output, so the peer can unpack this data without waiting for the next call. */
int zlibWriten(QuarvelZlibWriteBuffers *w, int socket, const char *buffer, size_t n)
{
    if (w == NULL) {
        REPORT("Internal error: QuarvelZlibWriteBuffers is NULL");
        return -1;
    }
    z_stream *stream = &w->stream;
    uLong totalBefore = stream->total_out;
    stream->next_in = (Bytef *)buffer;
    stream->avail_in = (uInt)n;
    dumpState(w->debug, "before deflate", stream);

    /* A full output buffer may mean that more is pending. If the output is one and a half buffers
       long, the first round sends a full buffer with avail_out 0 and the second sends the rest and
       stops. With n 0 nothing is sent. */
    for (bool more = n > 0; more; more = stream->avail_in > 0 || stream->avail_out == 0) {
        stream->next_out = w->compBuffer;
        stream->avail_out = ZLIB_BUFFER_LEN;
        /* Z_BUF_ERROR: the previous round filled the buffer exactly and nothing was left. */
        int result = deflate(stream, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR) {
            REPORT("deflate error during sending of %zu bytes: %s", n, zError(result));
            return -1;
        }
        dumpState(w->debug, "during deflate", stream);
        int produced = ZLIB_BUFFER_LEN - (int)stream->avail_out;
        if (writen(socket, (const char *)w->compBuffer, (size_t)produced) != produced)
            return -1;
    }

    dumpState(w->debug, "after deflate", stream);
    if (w->debug)
        REPORT("deflate - compressed %zu bytes to %lu", n, stream->total_out - totalBefore);
    return (int)n;
}

int zlibWriteEnd(QuarvelZlibWriteBuffers *w)
{
    if (w == NULL)
        return Z_BUF_ERROR;
    /* Z_DATA_ERROR only says that the stream was not finished, and ours never is. */
    int result = deflateEnd(&w->stream);
    return result == Z_OK || result == Z_DATA_ERROR ? 0 : -1;
}

int zlibReadInit(QuarvelZlibReadBuffers *r)
{
    if (r == NULL)
        return Z_BUF_ERROR;
    memset(r, 0, sizeof *r);
    r->currCompBuffer = r->compBuffer;
    int result = inflateInit(&r->stream);
    if (result != Z_OK)
        REPORT("inflateInit error: %s", zError(result));
    return result;
}

/* One receive can bring more than n bytes' worth of data. The compressed remainder stays in r, so
   later reads must use the same struct. */
int zlibReadn(QuarvelZlibReadBuffers *r, int socket, char *buffer, size_t n,
              ProgressFp progressFunction, void *progressData)
{
    if (r == NULL) {
        REPORT("Internal error: QuarvelZlibReadBuffers is NULL");
        return -1;
    }
    z_stream *stream = &r->stream;
    stream->next_out = (Bytef *)buffer;
    stream->avail_out = (uInt)n;

    while (stream->avail_out > 0) {
        if (progressFunction != NULL)
            progressFunction(progressData, n - stream->avail_out, n);

        /* Inflate before receiving, even without input: zlib may still hold output. */
        stream->next_in = r->currCompBuffer;
        stream->avail_in = r->currCompBytes;
        int result = inflate(stream, Z_SYNC_FLUSH);
        r->currCompBuffer = stream->next_in;
        r->currCompBytes = stream->avail_in;
        dumpState(r->debug, "after inflate", stream);

        bool complete = stream->avail_out == 0;
        /* Z_BUF_ERROR is normal here: a fresh stream starts without input and then goes on to
           receive. The end of the stream is accepted only if it also fills the request. */
        if (result != Z_OK && result != Z_BUF_ERROR && !(result == Z_STREAM_END && complete)) {
            REPORT("inflate error during reading of %zu bytes: %s", n, zError(result));
            return -1;
        }
        if (complete || r->currCompBytes > 0)
            continue;

        /* Reached only when the compressed input is used up, so compBuffer can be overwritten. */
        long received = netReceive(socket, (char *)r->compBuffer, ZLIB_BUFFER_LEN);
        if (received <= 0) {
            if (r->debug)
                REPORT("EOF during reading of %zu bytes", n);
            return -1;
        }
        r->currCompBuffer = r->compBuffer;
        r->currCompBytes = (uInt)received;
    }

    /* The loop reports before it inflates, so the full count is told only here. */
    if (progressFunction != NULL)
        progressFunction(progressData, n, n);
    return (int)n;
}

int zlibReadEnd(QuarvelZlibReadBuffers *r)
{
    if (r == NULL)
        return Z_BUF_ERROR;
    int result = inflateEnd(&r->stream);
    if (result != Z_OK)
        REPORT("inflateEnd error: %s", zError(result));
    return result == Z_OK ? 0 : -1;
}
