#pragma once

#include "testserver/Wire.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include <netinet/in.h>
#include <zlib.h>

namespace testserver {

sockaddr_in loopback(int port);

// One end of a TCP connection, plain or as zlib streams. One thread receives; any may send.
// Sending to a peer that has gone does nothing; the send functions then answer false.
class Peer {
public:
    // Takes over tcpSocket. Datagrams leave through udpSocket, which stays the caller's. With a
    // readStep above 0 a receive takes at most that many bytes and, while the message it reads
    // is not complete, pauses for readPause before the next one; with a sendStep above 0 a send
    // that sent that many bytes pauses for sendPause before the rest.
    explicit Peer(int tcpSocket, bool zlib = false, int udpSocket = -1, size_t readStep = 0,
                  size_t sendStep = 0);

    static constexpr std::chrono::milliseconds readPause{10};
    static constexpr std::chrono::milliseconds sendPause{10};
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // Nothing at end of stream.
    std::optional<Frame> receive();

    bool send(const Frame &frame);
    bool sendBytes(const std::string &bytes);
    void sendDatagram(const std::string &bytes);
    bool reply(const Frame &request, const std::string &payload);
    bool replyException(const Frame &request, const std::string &errorCode,
                        const std::string &message);
    // Sends a request of the server's own and returns its id: the given one, or a new one.
    std::string invoke(const std::string &method, const std::vector<Unit> &units, bool udp = false,
                       const std::string &requestId = "");
    // Ends the connection for both sides; later sends do nothing.
    void close();
    bool isClosed() const { return closed_; }

    // The other end's address and port.
    std::string address() const;
    int port() const { return ntohs(address_.sin_port); }
    // The session id that the server's requests carry: the one of the client's callback element.
    void setCallbackSessionId(const std::string &id);
    std::string callbackSessionId();

    std::atomic<bool> usesUdp{false};

private:
    // What a length field may make the receive buffer reserve at most.
    static constexpr size_t largestReserve = 64 << 20;

    bool fill(size_t size);
    bool writeAll(const char *bytes, size_t size);

    const int tcp_;
    const int udp_;
    const bool zlib_;
    const size_t readStep_;
    const size_t sendStep_;
    sockaddr_in address_{};
    std::atomic<bool> closed_{false};
    z_stream inflater_{};
    std::string input_;

    std::mutex sendMutex_;
    z_stream deflater_{};

    std::mutex invokeMutex_;
    std::string callbackSessionId_;
    long lastRequestId_ = 0;
};

} // namespace testserver
