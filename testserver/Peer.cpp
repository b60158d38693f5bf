/*
 * Carries frames over a connected TCP socket and, for those marked viaUdp, over a borrowed
 * datagram socket. Receiving collects bytes in input_ until the length field and then the whole
 * frame are there; bytes behind it stay for the next call. Sending encodes a frame, compresses it
 * if zlib is on, and writes it under sendMutex_, so that frames of several threads do not mix. A
 * failed write closes the connection, after which sends answer false.
 */
#include "testserver/Peer.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testserver {
namespace {

// Runs inflate or deflate until a chunk is left partly empty. Output of exactly 16384 bytes takes
// a second round that yields nothing and reports Z_BUF_ERROR, which is therefore no failure. Other
// results, the end of the zlib stream included, are thrown.
std::string pump(z_stream &stream, int (*step)(z_streamp, int), const char *bytes, size_t size)
{
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
    stream.avail_in = static_cast<uInt>(size);
    std::string output;
    do {
        char chunk[16384];
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        int result = step(&stream, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw ProtocolError(std::string("zlib: ") + zError(result));
        output.append(chunk, sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
    return output;
}

} // namespace

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

Peer::Peer(int tcpSocket, bool zlib, int udpSocket, size_t readStep, size_t sendStep)
    : tcp_(tcpSocket), udp_(udpSocket), zlib_(zlib), readStep_(readStep), sendStep_(sendStep)
{
    // The TCP address of the other end is also where datagrams go, so a client has to use the same
    // port number for both.
    socklen_t size = sizeof address_;
    getpeername(tcp_, reinterpret_cast<sockaddr *>(&address_), &size);
    int on = 1;
    setsockopt(tcp_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Without a limit, a client that stops reading would block the sender, and with it all who
    // wait for sendMutex_.
    timeval limit{30, 0};
    setsockopt(tcp_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (zlib_) {
        inflateInit(&inflater_);
        deflateInit(&deflater_, Z_DEFAULT_COMPRESSION);
    }
}

Peer::~Peer()
{
    if (zlib_) {
        inflateEnd(&inflater_);
        deflateEnd(&deflater_);
    }
    ::close(tcp_);
}

// Makes input_ hold at least size bytes, perhaps more. On false, at end of stream or on an error,
// what came so far stays there.
bool Peer::fill(size_t size)
{
    while (input_.size() < size) {
        char chunk[65536];
        const size_t step = readStep_ > 0 ? std::min(readStep_, sizeof chunk) : sizeof chunk;
        ssize_t received = TEMP_FAILURE_RETRY(recv(tcp_, chunk, step, 0));
        if (received <= 0)
            return false;
        if (zlib_)
            input_ += pump(inflater_, inflate, chunk, static_cast<size_t>(received));
        else
            input_.append(chunk, static_cast<size_t>(received));
        // Only inside a message: however little a receive got, the rest of it waits.
        if (readStep_ > 0 && input_.size() < size)
            std::this_thread::sleep_for(readPause);
    }
    return true;
}

std::optional<Frame> Peer::receive()
{
    if (!fill(lengthFieldSize))
        return std::nullopt;
    // The length counts the length field too, which stays in input_ as part of the frame.
    size_t length = decodeLengthField(input_.substr(0, lengthFieldSize));
    // A large frame goes into one buffer, not into one that grows by copies.
    input_.reserve(std::min(length, largestReserve));
    if (!fill(length))
        return std::nullopt;
    std::string bytes;
    // A buffer with exactly one frame is handed on without a copy.
    if (input_.size() == length) {
        bytes.swap(input_);
    } else {
        bytes = input_.substr(0, length);
        input_.erase(0, length);
    }
    return decodeFrame(std::move(bytes));
}

// The caller holds sendMutex_. With a sendStep of 10, 25 bytes go out as 10, 10 and 5, with a
// pause after each of the first two.
bool Peer::writeAll(const char *bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const size_t step = sendStep_ > 0 ? std::min(sendStep_, size - done) : size - done;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // process.
        ssize_t sent = TEMP_FAILURE_RETRY(::send(tcp_, bytes + done, step, MSG_NOSIGNAL));
        if (sent <= 0) {
            close();
            return false;
        }
        done += static_cast<size_t>(sent);
        if (sendStep_ > 0 && static_cast<size_t>(sent) == sendStep_ && done < size)
            std::this_thread::sleep_for(sendPause);
    }
    return true;
}

bool Peer::sendBytes(const std::string &bytes)
{
    // The lock spans compression and writing, because the other end must inflate the bytes in the
    // order they were deflated.
    std::lock_guard lock(sendMutex_);
    if (closed_)
        return false;
    if (!zlib_)
        return writeAll(bytes.data(), bytes.size());
    std::string compressed = pump(deflater_, deflate, bytes.data(), bytes.size());
    return writeAll(compressed.data(), compressed.size());
}

bool Peer::send(const Frame &frame)
{
    if (!frame.viaUdp)
        return sendBytes(encodeFrame(frame));
    sendDatagram(encodeFrame(frame));
    // For a datagram, true says only that the connection is open, not that anything arrived.
    return !closed_;
}

void Peer::sendDatagram(const std::string &bytes)
{
    sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&address_),
           sizeof address_);
}

bool Peer::reply(const Frame &request, const std::string &payload)
{
    return send({'R', request.requestId, request.method, request.sessionId, payload});
}

bool Peer::replyException(const Frame &request, const std::string &errorCode,
                          const std::string &message)
{
    return send({'E', request.requestId, request.method, request.sessionId,
                 encodeUnits({{errorCode, message, ""}})});
}

std::string Peer::invoke(const std::string &method, const std::vector<Unit> &units, bool udp,
                         const std::string &requestId)
{
    Frame frame{'I', requestId, method, "", encodeUnits(units), udp};
    {
        // Released before the send, so that a slow client does not hold up setCallbackSessionId.
        std::lock_guard lock(invokeMutex_);
        if (frame.requestId.empty())
            frame.requestId = "server:" + std::to_string(++lastRequestId_);
        frame.sessionId = callbackSessionId_;
    }
    send(frame);
    return frame.requestId;
}

std::string Peer::address() const
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address_.sin_addr, text, sizeof text);
    return text;
}

void Peer::setCallbackSessionId(const std::string &id)
{
    std::lock_guard lock(invokeMutex_);
    callbackSessionId_ = id;
}

std::string Peer::callbackSessionId()
{
    std::lock_guard lock(invokeMutex_);
    return callbackSessionId_;
}

void Peer::close()
{
    // Takes no sendMutex_, since writeAll calls this while holding it. The descriptor stays open
    // until the destructor, as another thread may still be in recv on it; shutdown wakes that
    // thread.
    closed_ = true;
    shutdown(tcp_, SHUT_RDWR);
}

} // namespace testserver
