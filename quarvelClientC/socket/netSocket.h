/* The platform's sockets in our own terms; IPv4. Not installed.
 * Interrupted calls are retried. A failure gives false or -1 and leaves the reason in errno. */
#ifndef QUARVEL_NET_SOCKET_H
#define QUARVEL_NET_SOCKET_H

#include "quarvelClientC/util/basicDefs.h"

#define NET_NO_SOCKET (-1)
#define NET_MAX_PORT 65535
#define NET_HOST_NAME_LEN 256
#define NET_HOST_TEXT_LEN 16

/* Bytes that are sent together with others in one call. */
typedef struct NetPiece {
    const char *data;
    size_t length;
} NetPiece;

typedef struct NetAddress {
    uint32_t host; /* network byte order; 0 is any address */
    int port;      /* 0 is any port */
} NetAddress;

/* This machine's name in buf, or "localhost". */
const char *netLocalHostName(char buf[NET_HOST_NAME_LEN]);
/* Leaves address alone when the name is unknown. */
bool netResolveHost(const char *name, NetAddress *address);
/* text is a TCP service name or a port number. */
bool netResolvePort(const char *text, NetAddress *address);
/* The dotted form, in buf. */
const char *netHostText(const NetAddress *address, char buf[NET_HOST_TEXT_LEN]);

int netOpenTcp(void);
int netOpenUdp(void);
bool netBind(int socket, const NetAddress *local);
bool netConnect(int socket, const NetAddress *remote);
bool netListen(int socket, int backlog);
int netAccept(int socket, NetAddress *peer);
bool netLocalAddress(int socket, NetAddress *local);

/* One send or receive, which may be partial. A peer that has gone raises no signal. */
long netSend(int socket, const char *buffer, size_t n);
long netReceive(int socket, char *buffer, size_t n);
/* One send of the pieces in order, or of the first NET_PIECES_PER_SEND of them. */
long netSendPieces(int socket, const NetPiece *pieces, size_t count);
#define NET_PIECES_PER_SEND 64
/* The size of one datagram, cut to n. 0 stands for an empty one or a passing network error,
 * -1 for a socket that will deliver no more. */
long netReceiveDatagram(int socket, char *buffer, size_t n);

/* The bytes sent on a TCP socket that its peer has not acknowledged yet, -1 when unknown. A queue
 * that refills to its cap reads the same although bytes went out: it cannot show movement. */
long netUnsentBytes(int socket);

/* What a TCP connection's bytes have come to. */
typedef struct NetTraffic {
    int64_t taken;   /* bytes of ours that the peer has acknowledged: only grows */
    int64_t arrived; /* bytes that came from the peer: only grows */
    int64_t queued;  /* bytes of ours not acknowledged yet */
} NetTraffic;
/* False when the socket cannot tell. */
bool netTraffic(int socket, NetTraffic *traffic);

/* Ends the traffic and wakes every thread blocked on the socket. The descriptor stays valid, so any
 * thread may call this at any time. */
void netShutdown(int socket);
/* For the owner, once no other thread can use the descriptor. Sets it to NET_NO_SOCKET. */
void netClose(int *socket);

#endif
