/*
 * Gives the rest of the client IPv4 sockets in its own terms: plain descriptors, NetAddress values
 * and errno. Two converters translate addresses at the border to the system calls, and the host
 * and service lookups share one resolver call. A descriptor is opened or accepted, bound or
 * connected, used for sends and receives, then shut down and finally closed by its owner. The only
 * state kept here is the per-thread storage behind gethostbyname_re().
 */
#include "quarvelClientC/socket/netSocket.h"

#include "quarvelClientC/util/helper.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/sockios.h>
#include <linux/tcp.h> /* the kernel's tcp_info, with its counters of bytes */
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

/* Only the port is swapped, as host is already in network byte order. The cast keeps 16 bits, so
   the port must lie within 0 to NET_MAX_PORT beforehand. */
static struct sockaddr_in toNative(const NetAddress *address)
{
    return (struct sockaddr_in){.sin_family = AF_INET,
                                .sin_port = htons((uint16_t)address->port),
                                .sin_addr.s_addr = address->host};
}

static NetAddress fromNative(const struct sockaddr_in *native)
{
    return (NetAddress){native->sin_addr.s_addr, ntohs(native->sin_port)};
}

/* Either host or service may be NULL, but not both. The hints allow only IPv4, so the first result
   has the size of a sockaddr_in, and only stream services, so names are looked up for TCP. */
static bool lookUp(const char *host, const char *service, NetAddress *found)
{
    const struct addrinfo hints = {.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
    struct addrinfo *list;
    if (getaddrinfo(host, service, &hints, &list) != 0)
        return false;
    /* The address belongs to the list and has to be copied out before the list is freed. */
    struct sockaddr_in native;
    memcpy(&native, list->ai_addr, sizeof native);
    freeaddrinfo(list);
    *found = fromNative(&native);
    return true;
}

/* The result is dropped: where an option is refused, the socket is used without it. */
static void switchOn(int socket, int level, int option)
{
    int on = 1;
    setsockopt(socket, level, option, &on, sizeof on);
}

/* Messages are written whole, so waiting for more bytes to send along would only delay them. */
static int withoutDelay(int socket)
{
    /* A failed open or accept passes through untouched, with its errno. */
    if (socket >= 0)
        switchOn(socket, IPPROTO_TCP, TCP_NODELAY);
    return socket;
}

struct hostent *gethostbyname_re(const char *host, struct hostent *he, char **tmpBuf,
                                 size_t *tmpBufLen)
{
    (void)he, (void)tmpBuf, (void)tmpBufLen;
    /* The result points into storage of the calling thread. It holds until that thread's next call
       and must not be freed; the last three parameters are not used. */
    static _Thread_local struct hostent entry;
    static _Thread_local char storage[2048];
    struct hostent *found = NULL;
    int error;
    if (host == NULL || gethostbyname_r(host, &entry, storage, sizeof storage, &found, &error) != 0)
        return NULL;
    return found;
}

const char *netLocalHostName(char buf[NET_HOST_NAME_LEN])
{
    /* The fallback is a static text and does not touch buf, so use the result, not buf. */
    return gethostname(buf, NET_HOST_NAME_LEN) == 0 ? buf : "localhost";
}

bool netResolveHost(const char *name, NetAddress *address)
{
    NetAddress found;
    if (!lookUp(name, NULL, &found))
        return false;
    address->host = found.host;
    return true;
}

bool netResolvePort(const char *text, NetAddress *address)
{
    /* getaddrinfo() would wrap a number that is out of range. */
    int64_t port = 0;
    /* A text with any other character is tried as a service first: "http" gives 80. "70000" goes
       straight to the number and fails the range check below. */
    bool isNumber = text[strspn(text, " +-0123456789")] == '\0';
    NetAddress service;
    if (!isNumber && lookUp(NULL, text, &service))
        port = service.port;
    else
        strToInt64(&port, text);
    if (port < 1 || port > NET_MAX_PORT) {
        errno = EINVAL;
        return false;
    }
    address->port = (int)port;
    return true;
}

const char *netHostText(const NetAddress *address, char buf[NET_HOST_TEXT_LEN])
{
    return inet_ntop(AF_INET, &address->host, buf, NET_HOST_TEXT_LEN);
}

int netOpenTcp(void)
{
    /* SOCK_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise
       hold the connection open. */
    return withoutDelay(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

int netOpenUdp(void)
{
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool netBind(int socket, const NetAddress *local)
{
    if (local->port < 0 || local->port > NET_MAX_PORT) {
        errno = EINVAL;
        return false;
    }
    /* A fixed TCP port must be usable again while its last connection lingers in TIME_WAIT. */
    int type;
    socklen_t size = sizeof type;
    /* UDP sockets are left out: on Linux the option would let a second socket bind the same port. */
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM)
        switchOn(socket, SOL_SOCKET, SO_REUSEADDR);
    struct sockaddr_in native = toNative(local);
    return bind(socket, (struct sockaddr *)&native, sizeof native) == 0;
}

bool netConnect(int socket, const NetAddress *remote)
{
    struct sockaddr_in native = toNative(remote);
    if (connect(socket, (struct sockaddr *)&native, sizeof native) == 0)
        return true;
    if (errno != EINTR)
        return false;

    /* An interrupted connect goes on in the background. */
    struct pollfd pending = {.fd = socket, .events = POLLOUT};
    /* Being writable only means that the attempt has ended. SO_ERROR tells how, and putting it
       into errno makes the failure look like that of a direct connect. */
    int error;
    socklen_t size = sizeof error;
    if (TEMP_FAILURE_RETRY(poll(&pending, 1, -1)) < 0 ||
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return false;
    errno = error;
    return error == 0;
}

bool netListen(int socket, int backlog)
{
    return listen(socket, backlog) == 0;
}

int netAccept(int socket, NetAddress *peer)
{
    /* Zeroed so that a failed accept gives a peer with host 0 and port 0. */
    struct sockaddr_in native = {0};
    socklen_t size = sizeof native;
    int accepted =
        (int)TEMP_FAILURE_RETRY(accept4(socket, (struct sockaddr *)&native, &size, SOCK_CLOEXEC));
    *peer = fromNative(&native);
    return withoutDelay(accepted);
}

bool netLocalAddress(int socket, NetAddress *local)
{
    /* After a bind to port 0 this is how the caller learns the port that the kernel chose. */
    struct sockaddr_in native = {0};
    socklen_t size = sizeof native;
    if (getsockname(socket, (struct sockaddr *)&native, &size) != 0)
        return false;
    *local = fromNative(&native);
    return true;
}

long netSend(int socket, const char *buffer, size_t n)
{
    /* Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE, which ends the process by
       default. */
    return TEMP_FAILURE_RETRY(send(socket, buffer, n, MSG_NOSIGNAL));
}

long netSendPieces(int socket, const NetPiece *pieces, size_t count)
{
    struct iovec vector[NET_PIECES_PER_SEND];
    struct msghdr message = {
        .msg_iov = vector, .msg_iovlen = count < NET_PIECES_PER_SEND ? count : NET_PIECES_PER_SEND};
    /* The cast only drops const, since an iovec serves reads as well; sendmsg() does not write to
       the data. */
    for (size_t i = 0; i < message.msg_iovlen; i++)
        vector[i] = (struct iovec){(void *)pieces[i].data, pieces[i].length};
    return TEMP_FAILURE_RETRY(sendmsg(socket, &message, MSG_NOSIGNAL));
}

long netReceive(int socket, char *buffer, size_t n)
{
    return TEMP_FAILURE_RETRY(recv(socket, buffer, n, 0));
}

long netReceiveDatagram(int socket, char *buffer, size_t n)
{
    long size = netReceive(socket, buffer, n);
    if (size > 0)
        return size;
    if (size < 0) {
        /* What ICMP reports about an earlier send says nothing about the next datagram. */
        bool passing = errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH ||
                       errno == EMSGSIZE;
        return passing ? 0 : -1;
    }
    /* recv() gives 0 both for an empty datagram and after a shutdown. */
    struct pollfd state = {.fd = socket, .events = POLLRDHUP};
    /* The poll does not wait. After a shutdown it reports the ended reading side and the result is
       -1; an empty datagram on an open socket gives 0, and the receiver can go on. */
    bool ended = TEMP_FAILURE_RETRY(poll(&state, 1, 0)) < 0 ||
                 (state.revents & (POLLRDHUP | POLLHUP | POLLNVAL)) != 0;
    return ended ? -1 : 0;
}

long netUnsentBytes(int socket)
{
    int unsent = 0;
    return socket >= 0 && ioctl(socket, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}

bool netTraffic(int socket, NetTraffic *traffic)
{
    struct tcp_info info;
    socklen_t size = sizeof info;
    int queued = 0;
    /* A kernel may fill in less of tcp_info than the header declares. The size must reach to the
       end of tcpi_bytes_received, behind tcpi_bytes_acked, or the counters would be uninitialised
       memory. */
    if (socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received ||
        ioctl(socket, SIOCOUTQ, &queued) != 0)
        return false;
    *traffic =
        (NetTraffic){(int64_t)info.tcpi_bytes_acked, (int64_t)info.tcpi_bytes_received, queued};
    return true;
}

void netShutdown(int socket)
{
    if (socket >= 0)
        shutdown(socket, SHUT_RDWR);
}

void netClose(int *socket)
{
    if (*socket < 0)
        return;
    /* close() alone does not wake a thread blocked on the socket, nor end a connection that a
       duplicate descriptor still holds. The descriptor is then set to NET_NO_SOCKET, which makes a
       second call do nothing. */
    netShutdown(*socket);
    close(*socket);
    *socket = NET_NO_SOCKET;
}
