// Measures the C API against the test server on loopback: publish round trips beside the same bytes
// over a bare socket, and the delivery of updates; then the client queue beside bare SQLite.
#include "bench/queueBench.h"
#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"
#include "testserver/TestServer.h"

#include <algorithm>
#include <cstdio>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testserver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 9;
constexpr int tripsPerRound = 3000;
constexpr int updateCount = 20000;
constexpr char key[] = "<key oid='bench'/>";
constexpr char qos[] = "<qos/>";

void require(bool condition, const std::string &what)
{
    if (!condition)
        throw std::runtime_error(what);
}

double perSecond(int count, Clock::time_point start)
{
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

class ApiClient {
public:
    ApiClient(const TestServer &server, bool multiThreaded)
        : port_(std::to_string(server.port())), argv_{"quarvelBench",
                                                      "-plugin/socket/hostname",
                                                      "127.0.0.1",
                                                      "-plugin/socket/port",
                                                      port_.c_str(),
                                                      "-plugin/socket/multiThreaded",
                                                      multiThreaded ? "true" : "false"},
          xa_(getQuarvelAccessUnparsed(static_cast<int>(argv_.size()), argv_.data()),
              freeQuarvelAccessUnparsed)
    {
        require(xa_ != nullptr, "no client handle");
        xa_->callerData = this;
        finish(xa_->connect(xa_.get(), "<qos></qos>", countUpdates, &error_));
    }

    void publish(std::string &content)
    {
        MsgUnit unit{const_cast<char *>(key), content.size(), content.data(),
                     const_cast<char *>(qos), nullptr};
        finish(xa_->publish(xa_.get(), &unit, &error_));
    }

    int updates() const { return updates_; }

private:
    static bool countUpdates(MsgUnitArr *, void *handle, ExceptionStruct *)
    {
        void *self = static_cast<QuarvelAccessUnparsed *>(handle)->callerData;
        static_cast<ApiClient *>(self)->updates_++;
        return true;
    }

    void finish(char *result)
    {
        if (result == nullptr)
            throw std::runtime_error(error_.message);
        quarvelFree(result);
    }

    std::string port_;
    std::vector<const char *> argv_;
    std::atomic<int> updates_{0};
    ExceptionStruct error_{};
    std::unique_ptr<QuarvelAccessUnparsed, void (*)(QuarvelAccessUnparsed *)> xa_;
};

// The floor: one send of a prepared frame, one receive of the reply.
class RawClient {
public:
    RawClient(const TestServer &server, const std::string &content)
        : socket_(socket(AF_INET, SOCK_STREAM, 0))
    {
        int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address = loopback(server.port());
        require(connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0,
                "connect failed");
        request_ = encodeFrame({'I', "1", "connect", "", "<qos></qos>"});
        write();
        std::string connectReply = readFrame();
        size_t id = connectReply.find("sessionId='") + 11;
        std::string sessionId = connectReply.substr(id, connectReply.find('\'', id) - id);

        request_ =
            encodeFrame({'I', "10000", "publish", sessionId, encodeUnits({{qos, key, content}})});
        write();
        reply_ = readFrame();
    }
    ~RawClient() { close(socket_); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    void publish()
    {
        write();
        read(reply_);
    }

private:
    void write()
    {
        if (send(socket_, request_.data(), request_.size(), MSG_NOSIGNAL) !=
            ssize_t(request_.size()))
            throw std::runtime_error("send failed");
    }

    void read(std::string &bytes)
    {
        if (recv(socket_, bytes.data(), bytes.size(), MSG_WAITALL) != ssize_t(bytes.size()))
            throw std::runtime_error("recv failed");
    }

    std::string readFrame()
    {
        std::string field(lengthFieldSize, '\0');
        read(field);
        std::string rest(decodeLengthField(field) - lengthFieldSize, '\0');
        read(rest);
        return field + rest;
    }

    int socket_;
    std::string request_;
    std::string reply_;
};

template <typename Trip>
double tripsPerSecond(Trip trip)
{
    auto start = Clock::now();
    for (int i = 0; i < tripsPerRound; i++)
        trip();
    return perSecond(tripsPerRound, start);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Options serverOptions()
{
    Options options;
    options.record = false;
    return options;
}

// The two take turns, so that a change in the machine's load hits both.
void measureRoundTrips(size_t contentSize)
{
    TestServer server(serverOptions());
    std::string content(contentSize, 'x');
    ApiClient api(server, true);
    RawClient raw(server, content);
    std::vector<double> apiRates, rawRates;
    for (int i = 0; i < rounds; i++) {
        apiRates.push_back(tripsPerSecond([&] { api.publish(content); }));
        rawRates.push_back(tripsPerSecond([&] { raw.publish(); }));
    }
    double apiRate = median(apiRates), rawRate = median(rawRates);
    std::printf("publish %5zu bytes: C API %7.0f/s, raw socket %7.0f/s, time ratio %.2f\n",
                contentSize, apiRate, rawRate, rawRate / apiRate);
}

void measureUpdates(bool multiThreaded)
{
    TestServer server(serverOptions());
    ApiClient api(server, multiThreaded);
    Peer &peer = server.peer();
    const std::vector<Unit> units{{qos, key, std::string(100, 'x')}};
    auto start = Clock::now();
    for (int i = 0; i < updateCount; i++)
        peer.invoke("update", units);
    while (api.updates() < updateCount) {
        require(Clock::now() - start < std::chrono::seconds(30), "updates got lost");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("updates   100 bytes: %7.0f/s %s\n", perSecond(updateCount, start),
                multiThreaded ? "on a thread each" : "on the callback thread");
}

} // namespace

int main()
{
    try {
        measureRoundTrips(100);
        measureRoundTrips(10240);
        measureUpdates(true);
        measureUpdates(false);
        measureQueues();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quarvelBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
