#include "testserver/TestServer.h"

#include <algorithm>
#include <system_error>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace testserver {
namespace {

constexpr size_t maxRecorded = 100000;

// The value of the first attribute of that name at or behind "from".
std::string attribute(const std::string &xml, const std::string &name, size_t from = 0)
{
    size_t at = xml.find(" " + name + "=", from);
    if (at == xml.npos)
        return "";
    size_t quote = at + name.size() + 2;
    if (quote >= xml.size())
        return "";
    return xml.substr(quote + 1, xml.find(xml[quote], quote + 1) - quote - 1);
}

std::string statusQos(const std::string &elements = "")
{
    return "<qos><state id='OK'/>" + elements + "</qos>";
}

std::string topicStatus(const std::string &oid)
{
    return statusQos("<key oid='" + oid + "'/>");
}

std::string subscribeElement(const std::string &id)
{
    return "<subscribe id='" + id + "'/>";
}

void act(Fault fault, TestServer &server, Peer &peer, const Frame &request)
{
    std::string reply =
        encodeFrame({'R', request.requestId, request.method, request.sessionId, statusQos()});
    switch (fault) {
    case Fault::withholdReply:
        break;
    case Fault::delayReply:
        std::this_thread::sleep_for(300ms);
        server.serve(peer, request);
        break;
    case Fault::exceptionReply:
        peer.replyException(request, "user.security.authorization", "Not allowed");
        break;
    case Fault::closeMidFrame:
        peer.sendBytes(reply.substr(0, reply.size() / 2));
        peer.close();
        break;
    case Fault::badLengthField:
        // A client that reads on behind the bad field finds a perfect reply.
        peer.sendBytes("not a size" + reply);
        break;
    }
}

} // namespace

TestServer::TestServer(Options options) : options_(std::move(options))
{
    openSockets();
    thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer()
{
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    waitUntilStopped();
    close(listener_);
    close(udp_);
}

void TestServer::waitUntilStopped()
{
    if (thread_.joinable())
        thread_.join();
}

// The port that is free for TCP may be taken for UDP.
void TestServer::openSockets()
{
    for (int attempt = 0; attempt < 50; attempt++) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        auto *generic = reinterpret_cast<sockaddr *>(&address);
        socklen_t size = sizeof address;
        if (bind(listener_, generic, size) == 0 && getsockname(listener_, generic, &size) == 0 &&
            bind(udp_, generic, size) == 0 && listen(listener_, 64) == 0) {
            port_ = ntohs(address.sin_port);
            return;
        }
        close(listener_);
        close(udp_);
    }
    throw std::system_error(errno, std::generic_category(), "no port on 127.0.0.1");
}

void TestServer::run()
{
    auto deadline = std::chrono::steady_clock::now() + options_.lifetime;
    auto allServed = [this] {
        std::lock_guard lock(mutex_);
        return closed_ >= options_.maxConnections;
    };
    while (!stopping_ && !allServed() && std::chrono::steady_clock::now() < deadline) {
        bool accepting = readers_.size() < options_.maxConnections;
        pollfd sockets[] = {{accepting ? listener_ : -1, POLLIN, 0}, {udp_, POLLIN, 0}};
        if (poll(sockets, 2, 50) <= 0)
            continue;
        if (sockets[0].revents & POLLIN)
            acceptConnection();
        if (sockets[1].revents)
            receiveDatagram();
    }
    shutdown(listener_, SHUT_RDWR);
    for (auto &peer : peers_)
        peer->close();
    for (std::thread &reader : readers_)
        reader.join();
}

void TestServer::acceptConnection()
{
    int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    std::lock_guard lock(mutex_);
    Peer &peer = *peers_.emplace_back(std::make_unique<Peer>(socket, options_.zlib, udp_));
    readers_.emplace_back([this, &peer] { readConnection(peer); });
    changed_.notify_all();
}

void TestServer::receiveDatagram()
{
    std::string bytes(65536, '\0');
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t received = recvfrom(udp_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                reinterpret_cast<sockaddr *>(&from), &size);
    if (received < 0)
        return;
    bytes.resize(static_cast<size_t>(received));
    auto peer = std::find_if(peers_.rbegin(), peers_.rend(), [&](const auto &candidate) {
        return candidate->port() == ntohs(from.sin_port);
    });
    try {
        if (peer == peers_.rend())
            throw ProtocolError("datagram from a port without a TCP connection");
        Frame frame = decodeFrame(bytes);
        frame.viaUdp = true;
        (*peer)->usesUdp = true;
        handle(**peer, frame);
    } catch (const ProtocolError &error) {
        noteViolation(error.what());
    }
}

void TestServer::readConnection(Peer &peer)
{
    try {
        while (std::optional<Frame> frame = peer.receive())
            handle(peer, *frame);
    } catch (const ProtocolError &error) {
        noteViolation(error.what());
    }
    peer.close();
    std::lock_guard lock(mutex_);
    closed_++;
    changed_.notify_all();
}

void TestServer::handle(Peer &peer, const Frame &frame)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (auto found = handlers_.find(frame.method); found != handlers_.end())
            handler = found->second;
        if (options_.record && frames_.size() < maxRecorded) {
            frames_.push_back(frame);
            changed_.notify_all();
        }
    }
    if (frame.type != 'I')
        return;
    if (handler)
        handler(peer, frame);
    else
        serve(peer, frame);
}

void TestServer::serve(Peer &peer, const Frame &request)
{
    const std::string &method = request.method;
    if (method == "connect")
        return connect(peer, request);
    if (request.sessionId != options_.sessionId)
        throw ProtocolError(method + " without the session id");

    if (method == "publish" || method == "publishOneway") {
        publish(peer, request);
    } else if (method == "subscribe") {
        peer.reply(request, subscribe(peer, decodeQuery(request.payload)));
    } else if (method == "unSubscribe") {
        peer.reply(request, encodeUnits(unSubscribe(peer, decodeQuery(request.payload))));
    } else if (method == "get") {
        peer.reply(request, encodeUnits(get(decodeQuery(request.payload))));
    } else if (method == "erase") {
        peer.reply(request, encodeUnits(erase(decodeQuery(request.payload))));
    } else if (method == "ping") {
        peer.reply(request, statusQos());
    } else if (method == "disconnect") {
        peer.reply(request, "");
        peer.close();
    } else {
        throw ProtocolError("unknown method " + method);
    }
}

void TestServer::connect(Peer &peer, const Frame &request)
{
    const std::string &qos = request.payload;
    peer.setCallbackSessionId(attribute(qos, "sessionId", qos.find("<callback")));
    peer.reply(request, "<qos><session name='/node/test/client/guest/-1' sessionId='" +
                            options_.sessionId + "'/></qos>");
}

void TestServer::publish(Peer &peer, const Frame &request)
{
    std::vector<Unit> statuses;
    std::vector<std::pair<Subscription, Unit>> updates;
    for (Unit &unit : decodeUnits(request.payload)) {
        std::string oid = attribute(unit.key, "oid");
        statuses.push_back({topicStatus(oid), "", ""});
        std::lock_guard lock(mutex_);
        for (const Subscription &subscription : subscriptions_) {
            if (subscription.oid == oid)
                updates.emplace_back(
                    subscription,
                    Unit{statusQos(subscribeElement(subscription.id)), unit.key, unit.content});
        }
        topics_[oid] = std::move(unit);
    }
    // On the wire, publish and a publishArr of one unit look alike: both get the plain text.
    if (request.method == "publish")
        peer.reply(request, statuses.size() == 1 ? statuses[0].qos : encodeUnits(statuses));
    for (const auto &[to, unit] : updates)
        to.peer->invoke(to.oneway ? "updateOneway" : "update", {unit},
                        to.oneway && to.peer->usesUdp);
}

std::string TestServer::subscribe(Peer &peer, const Unit &query)
{
    std::lock_guard lock(mutex_);
    std::string id = "__subId:" + std::to_string(++lastSubscriptionId_);
    bool oneway = query.qos.find("<updateOneway/>") != query.qos.npos;
    subscriptions_.push_back({&peer, id, attribute(query.key, "oid"), oneway});
    return statusQos(subscribeElement(id));
}

std::vector<Unit> TestServer::unSubscribe(Peer &peer, const Unit &query)
{
    std::string oid = attribute(query.key, "oid");
    std::vector<Unit> statuses;
    std::lock_guard lock(mutex_);
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        if (it->peer == &peer && (it->oid == oid || it->id == oid)) {
            statuses.push_back({statusQos(subscribeElement(it->id)), "", ""});
            it = subscriptions_.erase(it);
        } else {
            ++it;
        }
    }
    return statuses;
}

std::vector<Unit> TestServer::get(const Unit &query)
{
    std::lock_guard lock(mutex_);
    auto topic = topics_.find(attribute(query.key, "oid"));
    if (topic == topics_.end())
        return {};
    return {topic->second};
}

std::vector<Unit> TestServer::erase(const Unit &query)
{
    std::string oid = attribute(query.key, "oid");
    std::lock_guard lock(mutex_);
    if (topics_.erase(oid) == 0)
        return {};
    return {{topicStatus(oid), "", ""}};
}

void TestServer::intercept(const std::string &method, Handler handler)
{
    std::lock_guard lock(mutex_);
    handlers_[method] = std::move(handler);
}

void TestServer::setFault(const std::string &method, Fault fault)
{
    intercept(method, [this, fault](Peer &peer, const Frame &request) {
        act(fault, *this, peer, request);
    });
}

void TestServer::noteViolation(const std::string &text)
{
    std::lock_guard lock(mutex_);
    if (violations_.size() < maxRecorded)
        violations_.push_back(text);
}

std::vector<std::string> TestServer::violations()
{
    std::lock_guard lock(mutex_);
    return violations_;
}

void TestServer::await(std::unique_lock<std::mutex> &lock, const char *what,
                       std::function<bool()> done)
{
    if (!changed_.wait_for(lock, 10s, std::move(done)))
        throw std::runtime_error(std::string("the test server waited in vain for ") + what);
}

Peer &TestServer::peer(size_t index)
{
    std::unique_lock lock(mutex_);
    await(lock, "a connection", [&] { return index < peers_.size(); });
    return *peers_[index];
}

void TestServer::waitForClosed(size_t connections)
{
    std::unique_lock lock(mutex_);
    await(lock, "the end of a connection", [&] { return closed_ >= connections; });
}

std::vector<Frame> TestServer::matching(const Filter &filter) const
{
    std::vector<Frame> found;
    std::copy_if(frames_.begin(), frames_.end(), std::back_inserter(found), filter);
    return found;
}

std::vector<Frame> TestServer::received(const Filter &filter)
{
    std::lock_guard lock(mutex_);
    return matching(filter);
}

std::vector<Frame> TestServer::waitFor(const Filter &filter, size_t count)
{
    std::unique_lock lock(mutex_);
    await(lock, "a frame", [&] {
        return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(), filter)) >= count;
    });
    return matching(filter);
}

std::vector<Frame> TestServer::waitForRequests(const std::string &method, size_t count)
{
    return waitFor([&](const Frame &f) { return f.type == 'I' && f.method == method; }, count);
}

Frame TestServer::waitForReply(const std::string &requestId)
{
    return waitFor([&](const Frame &f) { return f.type != 'I' && f.requestId == requestId; })[0];
}

} // namespace testserver
