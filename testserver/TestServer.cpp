/*
 * Runs a server on the loopback address that keeps sessions, topics and subscriptions in memory
 * and can misbehave on demand. One thread accepts connections, reads datagrams and carries out
 * restarts, while each connection has a reader thread. Every frame goes through handle, which
 * picks a planned exception, an installed handler or the normal service. Updates go out through
 * deliver, or wait in their session until attach sends them to a connection. mutex_ guards the
 * shared state and is released before anything is sent; changed_ wakes the waiting calls when that
 * state changes.
 */
#include "testserver/TestServer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <regex>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace testserver {
namespace {

// Bounds frames_ and violations_ separately; what comes beyond it is still handled, only no longer
// recorded.
constexpr size_t maxRecorded = 100000;

// The five predefined entities and character references.
std::string unescape(const std::string &text)
{
    static const std::pair<const char *, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    std::string out;
    for (size_t at = 0; at < text.size(); at++) {
        // An ampersand with no semicolon behind it is copied like any other character.
        size_t end = text[at] == '&' ? text.find(';', at) : text.npos;
        if (end == text.npos) {
            out += text[at];
            continue;
        }
        std::string entity = text.substr(at, end - at + 1);
        auto known = std::find_if(std::begin(entities), std::end(entities),
                                  [&](const auto &e) { return entity == e.first; });
        // Numbers may be decimal or hexadecimal: 65 and x41 both give the letter A. An unknown
        // entity is kept as it stands, ampersand and semicolon included.
        if (known != std::end(entities))
            out += known->second;
        else if (entity.size() > 3 && entity[1] == '#')
            out +=
                static_cast<char>(entity[2] == 'x' ? std::strtol(entity.c_str() + 3, nullptr, 16)
                                                   : std::strtol(entity.c_str() + 2, nullptr, 10));
        else
            out += entity;
        at = end;
    }
    return out;
}

// The value of the first attribute of that name at or behind "from".
std::string attribute(const std::string &xml, const std::string &name, size_t from = 0)
{
    // The leading space keeps a search for id from matching the end of oid. A from of npos finds
    // nothing, so callers can pass the result of a failed find and get "".
    size_t at = xml.find(" " + name + "=", from);
    if (at == xml.npos)
        return "";
    size_t quote = at + name.size() + 2;
    if (quote >= xml.size())
        return "";
    // The value ends at the same kind of quote that opened it and may therefore contain the other
    // kind. Without a closing quote it runs to the end of the text.
    return unescape(xml.substr(quote + 1, xml.find(xml[quote], quote + 1) - quote - 1));
}

// Where the first start tag of that name at or behind "from" begins, or npos.
size_t findStartTag(const std::string &xml, const std::string &name, size_t from = 0)
{
    for (size_t at = xml.find("<" + name, from); at != xml.npos;
         at = xml.find("<" + name, at + 1)) {
        size_t behind = at + name.size() + 1;
        // The character behind the name decides whether the name is complete: a search for key
        // passes over a tag called keys.
        if (behind < xml.size() && std::string(" \t\r\n/>").find(xml[behind]) != xml.npos)
            return at;
    }
    return xml.npos;
}

// The first start tag of that name, "<name ...>", or "".
std::string startTag(const std::string &xml, const std::string &name)
{
    size_t at = findStartTag(xml, name);
    if (at == xml.npos)
        return "";
    return xml.substr(at, xml.find('>', at) - at + 1);
}

// The text without the elements of that name.
std::string withoutElements(std::string xml, const std::string &name)
{
    // After an erase the following text has moved up to at, so the search goes on from the same
    // place.
    for (size_t at = findStartTag(xml, name); at != xml.npos; at = findStartTag(xml, name, at)) {
        size_t end = xml.find('>', at);
        // A self-closed tag ends at its own bracket. Otherwise the element reaches to its closing
        // tag, and if that is missing, everything from the start tag on is dropped.
        if (end != xml.npos && xml[end - 1] != '/')
            end = xml.find("</" + name + ">", end);
        xml.erase(at, end == xml.npos ? xml.npos : xml.find('>', end) + 1 - at);
    }
    return xml;
}

// What stands inside the qos element.
std::string innerOfQos(const std::string &qos)
{
    size_t start = findStartTag(qos, "qos");
    size_t tagEnd = start == qos.npos ? qos.npos : qos.find('>', start);
    // A missing, unfinished or self-closed qos element has no inside.
    if (tagEnd == qos.npos || qos[tagEnd - 1] == '/')
        return "";
    // The last closing tag counts, so that whatever stands before it belongs to the content.
    size_t end = qos.rfind("</qos>");
    return end == qos.npos || end < tagEnd ? "" : qos.substr(tagEnd + 1, end - tagEnd - 1);
}

// The text content of the key element, CDATA sections taken as they are.
std::string keyText(const std::string &key)
{
    // Without a key element the search starts at npos and finds nothing, which leads to "" below.
    size_t tagEnd = key.find('>', findStartTag(key, "key"));
    if (tagEnd == key.npos || key[tagEnd - 1] == '/')
        return "";
    std::string text = key.substr(tagEnd + 1, key.find("</key>", tagEnd) - tagEnd - 1);
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t cdata = text.find("<![CDATA[", at);
        // Only text outside CDATA is unescaped. An ampersand sequence inside a section reaches the
        // result unchanged.
        out += unescape(text.substr(at, cdata - at));
        if (cdata == text.npos)
            break;
        size_t end = text.find("]]>", cdata);
        // 9 is the length of the mark that opens a section and 3 that of the one that closes it. A
        // section without an end takes the rest of the text.
        out += text.substr(cdata + 9, end - cdata - 9);
        at = end == text.npos ? text.size() : end + 3;
    }
    return out;
}

// The text without white space outside quotes.
std::string compact(const std::string &text)
{
    std::string out;
    char quote = '\0';
    for (char c : text) {
        // For example, //key[ @oid = 'a b' ] becomes //key[@oid='a b'], so that queries differing
        // only in layout compare equal.
        if (quote == '\0' && std::isspace(static_cast<unsigned char>(c)))
            continue;
        // The kind of quote that opened a string closes it; the other kind inside is ordinary text
        // and leaves the state alone.
        if (c == '\'' || c == '"')
            quote = quote == c ? '\0' : quote == '\0' ? c : quote;
        out += c;
    }
    return out;
}

// The text between <name> and </name> behind "from", trimmed.
std::string elementText(const std::string &xml, const std::string &name, size_t from)
{
    // Matches a start tag without attributes only. As in attribute, a from of npos gives "".
    size_t start = xml.find("<" + name + ">", from);
    if (start == xml.npos)
        return "";
    start += name.size() + 2;
    std::string text = xml.substr(start, xml.find("</" + name + ">", start) - start);
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == text.npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Login name and public session id of a session name such as "client/joe/3" or
// "/node/x/client/joe/session/3"; 0 when it has no id.
std::pair<std::string, long> parseSessionName(const std::string &name)
{
    // A leading slash yields an empty first piece: "/node/x/client/joe/session/3" becomes "",
    // node, x, client, joe, session, 3.
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= name.size();) {
        size_t end = std::min(name.find('/', at), name.size());
        pieces.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    size_t first = 0;
    // An absolute name has its client part at piece 3. Any other name with a leading slash puts
    // first behind the last piece, which makes the result empty.
    if (!name.empty() && name[0] == '/')
        first = pieces.size() > 4 && pieces[1] == "node" ? 3 : pieces.size();
    if (first < pieces.size() && pieces[first] == "client")
        first++;
    if (first >= pieces.size())
        return {"", 0};
    // In the absolute example first is now 4 (joe), id goes from 5 to 6 past "session", and the
    // result is joe and 3. Plain "joe" has no piece left for an id and gives 0.
    size_t id = first + 1;
    if (id < pieces.size() && pieces[id] == "session")
        id++;
    return {pieces[first], id < pieces.size() ? std::atol(pieces[id].c_str()) : 0};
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

std::string updateQos(const std::string &state, const std::string &subscriptionId,
                      const std::string &published = "")
{
    // The publisher's own state and subscribe elements are dropped, so that the client finds just
    // the ones set here; the rest of its QoS travels on.
    std::string rest =
        withoutElements(withoutElements(innerOfQos(published), "state"), "subscribe");
    return "<qos><state id='" + state + "'/>" + subscribeElement(subscriptionId) + rest + "</qos>";
}

constexpr char adminPrefix[] = "__cmd:";

bool isAdministrative(const std::string &oid)
{
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    return oid.rfind(adminPrefix, 0) == 0;
}

// What an administrative oid asks for: "?exit=N", or a session name followed by
// "/?dispatcherActive=" and "true" or "false". Other commands are refused.
struct Command {
    // Set for an exit command only. The other two fields then mean nothing, and publish tells the
    // two kinds of command apart by this one.
    std::optional<int> exit;
    std::string session;
    bool dispatcherActive = true;
};

Command parseCommand(const std::string &oid)
{
    static const std::string exit = std::string(adminPrefix) + "?exit=",
                             dispatcher = "/?dispatcherActive=";
    const auto refuse = [&] {
        return std::invalid_argument("the test server knows no command " + oid);
    };
    if (oid.rfind(exit, 0) == 0) {
        // One to three digits are accepted, which also keeps stoi from overflowing or meeting an
        // empty string.
        if (oid.size() == exit.size() ||
            oid.find_first_not_of("0123456789", exit.size()) != oid.npos ||
            oid.size() > exit.size() + 3)
            throw refuse();
        return {std::stoi(oid.substr(exit.size())), "", true};
    }
    // "__cmd:client/joe/3/?dispatcherActive=false" gives the session client/joe/3 and false. The
    // last occurrence counts, so the flag is whatever stands behind it to the end.
    size_t at = oid.rfind(dispatcher);
    std::string flag = at == oid.npos ? "" : oid.substr(at + dispatcher.size());
    // When at is directly behind the prefix, the command names no session and is refused like an
    // unknown one.
    if (at == oid.npos || at == sizeof adminPrefix - 1 || (flag != "true" && flag != "false"))
        throw refuse();
    return {std::nullopt, oid.substr(sizeof adminPrefix - 1, at - (sizeof adminPrefix - 1)),
            flag == "true"};
}

// The message of a client's exception reply: behind the error code and four NULs, or, in the
// form the server itself sends, the key.
std::string exceptionMessage(const Unit &unit)
{
    if (!unit.key.empty())
        return unit.key;
    // Content too short to hold the code and the four NULs has no message to offer.
    if (unit.content.size() < unit.qos.size() + 4)
        return "";
    std::string rest = unit.content.substr(unit.qos.size() + 4);
    // The message ends at the next NUL, or at the end of the content if there is none.
    return rest.substr(0, rest.find('\0'));
}

// Runs as a handler, in place of the normal service. Except for delayReply, the request has no
// effect on sessions or topics: the client gets a prepared answer or none.
void act(Fault fault, TestServer &server, Peer &peer, const Frame &request)
{
    std::string reply =
        encodeFrame({'R', request.requestId, request.method, request.sessionId, statusQos()});
    switch (fault) {
    case Fault::withholdReply:
        break;
    case Fault::delayReply:
        // The sleep blocks the thread that reads this connection, so later requests on it wait
        // too, while other connections go on.
        std::this_thread::sleep_for(300ms);
        server.serve(peer, request);
        break;
    case Fault::exceptionReply:
        peer.replyException(request, "user.security.authorization", "Not allowed");
        break;
    case Fault::closeMidFrame:
        // Half a frame followed by the end of the stream leaves the client waiting for bytes that
        // cannot come.
        peer.sendBytes(reply.substr(0, reply.size() / 2));
        peer.close();
        break;
    case Fault::badLengthField:
        // A client that reads on behind the bad field finds a perfect reply.
        peer.sendBytes("not a size" + reply);
        break;
    }
}

std::string randomSalt()
{
    // Part of every secret session id, so that an id from one server instance is not expected to
    // match a session of another.
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
}

} // namespace

TestServer::TestServer(Options options) : options_(std::move(options)), sessionSalt_(randomSalt())
{
    // The sockets are opened before the thread starts: the port is known once the constructor
    // returns, and a failure reaches the caller as an exception.
    openSockets();
    thread_ = std::thread([this] { cpu_.run([this] { run(); }); });
}

TestServer::~TestServer()
{
    // The server thread sees the flag after its current poll, at most 50 ms long. The descriptors
    // are closed only after the join, because that thread and the peers still use them.
    stopping_ = true;
    waitUntilStopped();
    if (listener_ >= 0)
        close(listener_);
    close(udp_);
}

void TestServer::waitUntilStopped()
{
    // Joins once and returns at once when called again, as the destructor does after an explicit
    // wait. On its own it does not ask the server to stop; it waits until run ends.
    if (thread_.joinable())
        thread_.join();
}

namespace {

std::chrono::nanoseconds cpuTimeOf(clockid_t clock)
{
    timespec used{};
    clock_gettime(clock, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace

// A thread's clock can be read only while it runs: it leaves the map before it ends.
void TestServer::CpuAccount::run(const std::function<void()> &body)
{
    // The clock id is taken by the thread itself and stored, so that total can read the clock from
    // another thread.
    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    {
        std::lock_guard lock(mutex_);
        running_.emplace(std::this_thread::get_id(), clock);
    }
    body();
    // Leaving the map and adding to ended_ happen under one lock, so total counts a thread either
    // as running or as ended, never twice and never not at all.
    std::lock_guard lock(mutex_);
    running_.erase(std::this_thread::get_id());
    ended_ += cpuTimeOf(CLOCK_THREAD_CPUTIME_ID);
}

std::chrono::nanoseconds TestServer::CpuAccount::total() const
{
    // Held while the clocks are read: a thread needs the same lock to leave the map, so every
    // clock found there belongs to a thread that still runs.
    std::lock_guard lock(mutex_);
    std::chrono::nanoseconds total = ended_;
    for (const auto &[thread, clock] : running_)
        total += cpuTimeOf(clock);
    return total;
}

std::chrono::nanoseconds TestServer::cpuTime() const
{
    return cpu_.total();
}

// Set before listen, so that the accepted connections get it from the start.
void TestServer::sizeReceiveBuffer(int listener) const
{
    if (options_.readStep == 0)
        return;
    // The socket option takes an int, hence the cap. A small buffer lets unread data back up to
    // the client soon, as a slow reader should.
    int size = static_cast<int>(std::min<size_t>(options_.readStep, INT_MAX));
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// The port that is free for TCP may be taken for UDP.
void TestServer::openSockets()
{
    // With port 0 the system picks a new port in each attempt, so a clash with UDP can be got over
    // by trying again. A given port leaves nothing else to try.
    for (int attempt = 0; attempt < (options_.port == 0 ? 50 : 1); attempt++) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A restart binds the port again while its old connections wait out TIME_WAIT.
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sizeReceiveBuffer(listener_);
        sockaddr_in address = loopback(options_.port);
        auto *generic = reinterpret_cast<sockaddr *>(&address);
        socklen_t size = sizeof address;
        // getsockname writes the port actually chosen into address, and the UDP bind that follows
        // then asks for the same number. The order of these calls matters.
        if (bind(listener_, generic, size) == 0 && getsockname(listener_, generic, &size) == 0 &&
            bind(udp_, generic, size) == 0 && listen(listener_, 64) == 0) {
            port_ = ntohs(address.sin_port);
            return;
        }
        close(listener_);
        close(udp_);
    }
    throw std::system_error(errno, std::generic_category(),
                            options_.port == 0
                                ? "no port on 127.0.0.1"
                                : "port " + std::to_string(options_.port) + " on 127.0.0.1");
}

// Opens the known port again after a restart; the UDP socket has stayed open all along. On false
// nothing has changed, and managePort tries again in the next round.
bool TestServer::openListener()
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sizeReceiveBuffer(listener);
    sockaddr_in address = loopback(port_);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        close(listener);
        return false;
    }
    // Set only once the socket listens, so that the loop never polls one that is half set up.
    listener_ = listener;
    return true;
}

// The loop ends on a stop request, at the end of the lifetime or when maxConnections connections
// have ended. It alone adds to peers_ and readers_, which is why it may read them here without the
// lock.
void TestServer::run()
{
    auto deadline = std::chrono::steady_clock::now() + options_.lifetime;
    auto allServed = [this] {
        std::lock_guard lock(mutex_);
        return closed_ >= options_.maxConnections;
    };
    while (!stopping_ && !allServed() && std::chrono::steady_clock::now() < deadline) {
        managePort();
        // Counts all connections accepted so far, not just the open ones. Once the limit is
        // reached, or while the port is closed, poll gets -1 and ignores that entry.
        bool accepting = listener_ >= 0 && readers_.size() < options_.maxConnections;
        pollfd sockets[] = {{accepting ? listener_ : -1, POLLIN, 0}, {udp_, POLLIN, 0}};
        // The 50 ms limit is what makes the loop notice a stop, a restart or the deadline while no
        // client does anything.
        if (poll(sockets, 2, 50) <= 0)
            continue;
        if (sockets[0].revents & POLLIN)
            acceptConnection();
        if (sockets[1].revents)
            receiveDatagram();
    }
    // Must come before the joins: a frozen reader waits on changed_ and would not see that its
    // connection was closed.
    thaw();
    if (listener_ >= 0)
        shutdown(listener_, SHUT_RDWR);
    // Closing wakes the readers that block in receive, so that the joins can finish.
    for (auto &peer : peers_)
        peer->close();
    for (std::thread &reader : readers_)
        reader.join();
}

// Carries out a restart that was asked for, and opens the port when it is time.
void TestServer::managePort()
{
    std::lock_guard lock(mutex_);
    // The old listener and the old connections end together, under one lock. Peers stay in peers_
    // although closed, since readers and tests hold references to them.
    if (restartRequested_) {
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
        listening_ = false;
        for (auto &peer : peers_)
            peer->close();
        // Without a peer, updates for the session are held until its client connects again.
        for (auto &[id, session] : sessions_)
            session.peer = nullptr;
        restartRequested_ = false;
        changed_.notify_all();
    }
    // Also reached in the same call as the restart: with a refuseFor of 0 the port is open again
    // before the lock is released and restart can return. A reopenAt_ of max keeps it closed until
    // acceptAgain.
    if (!listening_ && std::chrono::steady_clock::now() >= reopenAt_ && openListener()) {
        listening_ = true;
        changed_.notify_all();
    }
}

void TestServer::acceptConnection()
{
    int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    std::lock_guard lock(mutex_);
    // Each Peer is allocated on its own, so the reference given to the reader stays valid when
    // peers_ grows. udp_ is shared by all peers and remains the server's.
    Peer &peer = *peers_.emplace_back(
        std::make_unique<Peer>(socket, options_.zlib, udp_, options_.readStep, options_.sendStep));
    // Added under the same lock as the peer, so that both lists have the same index for a
    // connection; indexOf depends on that.
    connections_.push_back({peer.address(), peer.port(), "", "", ""});
    readers_.emplace_back([this, &peer] { cpu_.run([this, &peer] { readConnection(peer); }); });
    changed_.notify_all();
}

void TestServer::receiveDatagram()
{
    // Larger than any UDP payload over IPv4, so no datagram is cut off.
    std::string bytes(65536, '\0');
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // poll may report an error or a datagram that is then discarded. Without MSG_DONTWAIT the call
    // could block, and with it accepting and restarting.
    ssize_t received = recvfrom(udp_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                reinterpret_cast<sockaddr *>(&from), &size);
    if (received < 0)
        return;
    bytes.resize(static_cast<size_t>(received));
    // Searched from the newest connection back, because the system may give the port of an ended
    // connection to a later one. Comparing ports is enough on the loopback address.
    auto peer = std::find_if(peers_.rbegin(), peers_.rend(), [&](const auto &candidate) {
        return candidate->port() == ntohs(from.sin_port);
    });
    try {
        if (peer == peers_.rend())
            throw ProtocolError("datagram from a port without a TCP connection");
        Frame frame = decodeFrame(bytes);
        // Noted once the frame has been decoded; from then on deliver sends this client's oneway
        // updates as datagrams. The frame is handled on the server thread, not on the connection's
        // reader.
        frame.viaUdp = true;
        (*peer)->usesUdp = true;
        handle(**peer, frame);
    } catch (const ProtocolError &error) {
        // A bad datagram is recorded and dropped. Unlike a bad frame on TCP, it does not end the
        // connection.
        noteViolation(error.what());
    }
}

void TestServer::readConnection(Peer &peer)
{
    try {
        const auto awaitThaw = [this] {
            if (!frozen_)
                return;
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !frozen_; });
        };
        for (;;) {
            // While frozen, nothing is read, so the client's data stays in the socket buffers.
            awaitThaw();
            std::optional<Frame> frame = peer.receive();
            if (!frame)
                break;
            // A freeze may have come while receive was waiting. The frame is then kept back here
            // and is not recorded until the thaw.
            awaitThaw();
            handle(peer, *frame);
        }
    } catch (const ProtocolError &error) {
        // Bad frames and requests that break the protocol both end up here, and both end the
        // connection.
        noteViolation(error.what());
    }
    peer.close();
    std::lock_guard lock(mutex_);
    // Only sessions still bound to this peer lose it; one that has moved to a newer connection is
    // left alone. The session itself stays, and its updates are held.
    for (auto &[id, session] : sessions_) {
        if (session.peer == &peer)
            session.peer = nullptr;
    }
    // Counted last, so that whoever waits for the end of the connection finds the sessions already
    // updated.
    closed_++;
    changed_.notify_all();
}

void TestServer::handle(Peer &peer, const Frame &frame)
{
    // Copied under the lock and called after it is released, because handlers call back into
    // methods that take mutex_.
    Handler handler;
    std::optional<Exception> told;
    // Copied outside the lock, which the tests' waits take: a large frame would hold them up.
    std::optional<Frame> recorded;
    if (options_.record)
        recorded = frame;
    {
        std::lock_guard lock(mutex_);
        if (recorded && frames_.size() < maxRecorded) {
            frames_.push_back(std::move(*recorded));
            changed_.notify_all();
        }
        // Replies and exceptions from the client are only recorded, for the waiting functions to
        // find.
        if (frame.type != 'I')
            return;
        // A planned exception goes before a handler for the same method. With a count of 2, two
        // requests are refused and the second removes the entry; a count of 0 is never lowered and
        // lasts until clearThrow.
        if (auto found = exceptions_.find(frame.method); found != exceptions_.end()) {
            told = found->second;
            if (found->second.remaining > 0 && --found->second.remaining == 0)
                exceptions_.erase(found);
        } else if (auto found = handlers_.find(frame.method); found != handlers_.end()) {
            handler = found->second;
        }
    }
    if (told)
        peer.replyException(frame, told->errorCode, told->message);
    else if (handler)
        handler(peer, frame);
    else
        serve(peer, frame);
}

size_t TestServer::indexOf(const Peer &peer) const
{
    // The caller holds mutex_. For a peer that is not in the list the result is the size of the
    // list, which makes at() throw in the callers.
    auto found = std::find_if(peers_.begin(), peers_.end(),
                              [&](const auto &candidate) { return candidate.get() == &peer; });
    return static_cast<size_t>(found - peers_.begin());
}

std::string TestServer::nextRequestId()
{
    // The caller holds mutex_. One counter serves all sessions, so an id such as update:7 names
    // one update in the whole server.
    return "update:" + std::to_string(++lastRequestId_);
}

// The normal service, also called by handlers that only want to delay a request. Requests that
// break the protocol throw ProtocolError and cost the client its connection; those with content
// the server refuses are answered with an exception and the connection goes on.
void TestServer::serve(Peer &peer, const Frame &request)
{
    const std::string &method = request.method;
    if (method == "connect")
        return connect(peer, request);
    std::string session;
    {
        std::lock_guard lock(mutex_);
        session = connections_.at(indexOf(peer)).sessionId;
    }
    // Checked against the session of this connection: the id of another session does not do, and
    // neither does a request before connect.
    if (session.empty() || request.sessionId != session)
        throw ProtocolError(method + " without the session id");

    try {
        if (method == "publish" || method == "publishOneway") {
            publish(peer, request);
        } else if (method == "subscribe") {
            peer.reply(request, subscribe(session, decodeQuery(request.payload)));
        } else if (method == "unSubscribe") {
            peer.reply(request, encodeUnits(unSubscribe(session, decodeQuery(request.payload))));
        } else if (method == "get") {
            peer.reply(request, encodeUnits(get(decodeQuery(request.payload))));
        } else if (method == "erase") {
            peer.reply(request, encodeUnits(erase(decodeQuery(request.payload))));
        } else if (method == "ping") {
            peer.reply(request, statusQos());
        } else if (method == "disconnect") {
            // The session goes first, then the reply, then the connection, since after close the
            // reply could no longer be sent.
            disconnect(session);
            peer.reply(request, "");
            peer.close();
        } else {
            throw ProtocolError("unknown method " + method);
        }
    } catch (const std::invalid_argument &refused) {
        // A oneway publish expects no answer, so its refusal goes unreported.
        if (method != "publishOneway")
            peer.replyException(request, "user.illegalArgument", refused.what());
    }
}

void TestServer::connect(Peer &peer, const Frame &request)
{
    const std::string &qos = request.payload;
    // Set before attach below, because the held updates it sends carry this id. Without a callback
    // element the id is "".
    peer.setCallbackSessionId(attribute(qos, "sessionId", qos.find("<callback")));
    bool resumed = false;
    std::string sessionId, name;
    {
        std::lock_guard lock(mutex_);
        sessionId = login(qos, resumed);
        // Read under the same lock as the login, while the session is sure to exist.
        name = sessions_.at(sessionId).name;
        ConnectionInfo &connection = connections_.at(indexOf(peer));
        connection.connectQos = qos;
        connection.sessionName = name;
        connection.sessionId = sessionId;
        // Wakes connection(), which waits for the session id to be filled in.
        changed_.notify_all();
    }
    // The reply goes out before attach, so that the client learns its session before the updates
    // held for it arrive.
    peer.reply(request, "<qos><session name='" + name + "' sessionId='" + sessionId + "'/>" +
                            (resumed ? "<reconnected/>" : "") + "</qos>");
    attach(sessionId, peer);
}

std::map<std::string, TestServer::SessionState>::iterator
TestServer::findSession(const std::string &login, long publicId)
{
    // The caller holds mutex_, also for as long as it uses the iterator.
    return std::find_if(sessions_.begin(), sessions_.end(), [&](const auto &entry) {
        return entry.second.login == login && entry.second.publicId == publicId;
    });
}

// Finds the session that the connect QoS resumes, or makes a new one; returns its secret id.
std::string TestServer::login(const std::string &qos, bool &resumed)
{
    // The caller holds mutex_. A known secret id resumes its session whatever the rest of the QoS
    // says.
    std::string session = startTag(qos, "session");
    std::string secret = attribute(session, "sessionId");
    resumed = sessions_.count(secret) > 0;
    if (resumed)
        return secret;

    std::string subject;
    long publicId = 0;
    std::tie(subject, publicId) = parseSessionName(attribute(session, "name"));
    // The user of the security service goes before the name in the session name, and without
    // either the login is guest.
    std::string user = elementText(qos, "user", qos.find("<securityService"));
    std::string login = !user.empty() ? user : !subject.empty() ? subject : "guest";
    // A positive public id resumes the session of the same login, or else becomes the id of the
    // new session. The session found this way is returned with its secret id.
    if (publicId > 0) {
        auto known = findSession(login, publicId);
        resumed = known != sessions_.end();
        if (resumed)
            return known->first;
    } else {
        // The counter runs downwards: at -1 the id is -1, or 1001 with numberSessions. Only
        // positive ids are looked up above, so sessions can be resumed by name only if they are
        // numbered that way.
        --lastPublicId_;
        publicId = options_.numberSessions ? 1000 - lastPublicId_ : lastPublicId_;
    }
    secret = "sessionId:" + sessionSalt_ + "-" + std::to_string(++lastSessionNumber_);
    SessionState &created = sessions_[secret];
    created.login = login;
    created.publicId = publicId;
    created.name = "/node/test/client/" + login + "/" + std::to_string(publicId);
    return secret;
}

// Sends what was held for the session, in order, then lets updates go to the peer directly. The
// newest connection of a session wins.
void TestServer::attach(const std::string &sessionId, Peer &peer)
{
    {
        std::lock_guard lock(mutex_);
        auto session = sessions_.find(sessionId);
        if (session == sessions_.end())
            return;
        // Taking ownership makes an older attach for the session stop at its next check. Without a
        // peer, deliver adds new updates to held instead of sending them ahead of the older ones.
        session->second.owner = &peer;
        session->second.peer = nullptr;
    }
    for (;;) {
        std::deque<Outgoing> held;
        {
            std::lock_guard lock(mutex_);
            auto session = sessions_.find(sessionId);
            if (session == sessions_.end() || session->second.owner != &peer)
                return;
            // The peer is set under the lock that found held empty, so no update can slip in
            // between. For a paused session the peer is set too, but the updates stay held until
            // resume.
            if (session->second.held.empty() || session->second.paused) {
                session->second.peer = &peer;
                changed_.notify_all();
                return;
            }
            // The batch is sent without the lock. Updates that arrive meanwhile gather in the
            // emptied queue and are taken in the next round.
            held.swap(session->second.held);
        }
        for (auto update = held.begin(); update != held.end(); ++update) {
            if (peer.send({'I', update->requestId, update->method, peer.callbackSessionId(),
                           encodeUnits(update->units)}))
                continue;
            Peer *successor = nullptr;
            {
                std::lock_guard lock(mutex_);
                auto session = sessions_.find(sessionId);
                if (session == sessions_.end())
                    return;
                // The failed update and those behind it go back to the front. If the second of u1,
                // u2, u3 fails while u4 arrives, held becomes u2, u3, u4.
                session->second.held.insert(session->second.held.begin(), update, held.end());
                // If this peer still owns the session, the updates wait for the next connect. A
                // newer owner that is still sending has no peer set yet and finds them itself in
                // its next round.
                if (session->second.owner != &peer)
                    successor = session->second.peer;
            }
            // A newer connection that is done already would not see what was given back.
            if (successor != nullptr)
                attach(sessionId, *successor);
            return;
        }
    }
}

// Sends what was held for a session whose client is there.
void TestServer::resume(const std::string &sessionId)
{
    Peer *to = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto session = sessions_.find(sessionId);
        // The session may have been paused again or removed since publish released the lock.
        if (session == sessions_.end() || session->second.paused)
            return;
        to = session->second.peer;
    }
    // Goes through attach and not straight to the peer, so that updates published meanwhile queue
    // up behind the held ones.
    if (to != nullptr)
        attach(sessionId, *to);
}

// Sends the update to the session's client, or holds it while the client is away or its
// delivery is paused.
void TestServer::deliver(const std::string &sessionId, Outgoing update)
{
    // Each round looks at the session afresh, because it can gain, lose or change its connection
    // while a send runs without the lock.
    for (;;) {
        Peer *to = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto session = sessions_.find(sessionId);
            if (session == sessions_.end())
                return;
            // Held updates that are still waiting have to go first, so a new one joins the queue
            // even if the client is there.
            if (session->second.peer == nullptr || session->second.paused ||
                !session->second.held.empty())
                return session->second.held.push_back(std::move(update));
            to = session->second.peer;
        }
        // Datagrams are used only for oneway updates, and only after the client has sent one
        // itself.
        bool udp = update.method == "updateOneway" && to->usesUdp;
        if (to->send({'I', update.requestId, update.method, to->callbackSessionId(),
                      encodeUnits(update.units), udp}))
            return;
        std::lock_guard lock(mutex_);
        auto session = sessions_.find(sessionId);
        if (session == sessions_.end())
            return;
        // The connection failed and no other has taken over. The update goes to the front, ahead
        // of those held while it was being sent.
        if (session->second.peer == to) {
            session->second.peer = nullptr;
            return session->second.held.push_front(std::move(update));
        }
        // The session has moved to another connection meanwhile: try that one.
    }
}

std::string TestServer::update(const std::string &sessionId, const std::vector<Unit> &units,
                               bool oneway)
{
    // Sends units as given, without topics or subscriptions. The id returned is valid even if the
    // update is held for now, and waitForUpdateReply finds the client's answer by it.
    Outgoing update{oneway ? "updateOneway" : "update", "", units};
    {
        std::lock_guard lock(mutex_);
        if (sessions_.count(sessionId) == 0)
            throw std::runtime_error("the test server has no session " + sessionId);
        update.requestId = nextRequestId();
    }
    // Copied first, since the update is moved away in the next call.
    std::string requestId = update.requestId;
    deliver(sessionId, std::move(update));
    return requestId;
}

void TestServer::publish(Peer &peer, const Frame &request)
{
    // All commands are parsed before anything changes, so a message with one unknown command is
    // refused as a whole. Of several exit commands the last one counts.
    std::vector<Unit> units = decodeUnits(request.payload);
    std::optional<int> exit;
    std::vector<Command> switches;
    for (const Unit &unit : units) {
        if (std::string oid = attribute(unit.key, "oid"); isAdministrative(oid)) {
            Command command = parseCommand(oid);
            if (command.exit)
                exit = command.exit;
            else
                switches.push_back(std::move(command));
        }
    }
    std::vector<Unit> statuses;
    std::vector<std::pair<std::string, Outgoing>> updates;
    std::vector<std::string> resumed;
    {
        std::lock_guard lock(mutex_);
        // All or nothing: every session named must be known.
        std::vector<SessionState *> switched;
        for (const Command &command : switches) {
            const std::pair<std::string, long> name = parseSessionName(command.session);
            auto named = findSession(name.first, name.second);
            if (name.first.empty() || named == sessions_.end())
                throw std::invalid_argument("the test server knows no session " + command.session);
            // The pointers stay good because the lock is held until they have been used. Position
            // i here belongs to command i in switches.
            switched.push_back(&named->second);
            // Noted before the flags change, while it can still be seen that the session was
            // paused. A session without a client needs no resume: its next connect sends what is
            // held.
            if (command.dispatcherActive && named->second.paused && named->second.peer)
                resumed.push_back(named->first);
        }
        for (size_t i = 0; i < switches.size(); i++)
            switched[i]->paused = !switches[i].dispatcherActive;
        for (Unit &unit : units) {
            std::string oid = attribute(unit.key, "oid");
            // Commands get a status like topics do, so the reply has one entry for each unit, in
            // the same order.
            statuses.push_back({topicStatus(oid), "", ""});
            if (isAdministrative(oid))
                continue;
            // Updates are built under the lock, where ids are given out in order, but are sent
            // later, since deliver takes the lock itself.
            for (const Subscription &subscription : subscriptions_) {
                if (matches(subscription.query, oid, unit.key))
                    updates.emplace_back(subscription.sessionId,
                                         Outgoing{subscription.oneway ? "updateOneway" : "update",
                                                  nextRequestId(),
                                                  {{updateQos("OK", subscription.id, unit.qos),
                                                    unit.key, unit.content}}});
            }
            // Creates the topic on its first publish. The key is replaced by the newest one.
            Topic &topic = topics_[oid];
            topic.key = unit.key;
            // The unit is moved away here, so the key and the updates must have been copied
            // before.
            topic.history.push_back(std::move(unit));
            // At least the newest entry is kept, even with a history of 0. With 2, a third publish
            // drops the oldest.
            while (topic.history.size() > std::max<size_t>(options_.history, 1))
                topic.history.pop_front();
        }
    }
    // Delivered or held before the reply, so that nothing the client saw answered goes lost.
    for (auto &[to, update] : updates)
        deliver(to, std::move(update));
    // On the wire, publish and a publishArr of one unit look alike: both get the plain text.
    if (request.method == "publish")
        peer.reply(request, statuses.size() == 1 ? statuses[0].qos : encodeUnits(statuses));
    for (const std::string &sessionId : resumed)
        resume(sessionId);
    // Comes last, so that the client has its reply before the server stops. The code is stored
    // before the flag, so that it is there when the stop is noticed.
    if (exit) {
        exitCode_ = *exit;
        stopping_ = true;
    }
}

TestServer::Query TestServer::parseQuery(const std::string &key)
{
    // The third field of each result, source, is the query in one fixed form. unSubscribe compares
    // it to find a subscription, and erase looks for the form of an exact oid.
    std::string type = attribute(key, "queryType");
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (type.empty() || type == "EXACT")
        return {Query::oid, attribute(key, "oid"), "EXACT " + attribute(key, "oid")};
    if (type == "DOMAIN")
        return {Query::domain, attribute(key, "domain"), "DOMAIN " + attribute(key, "domain")};
    // Layout is removed first, so that the patterns below need not allow for white space and equal
    // queries get the same source.
    std::string xpath = compact(keyText(key));
    if (type != "XPATH")
        throw std::invalid_argument("the test server knows no query type " + type);
    static const std::regex all("//key"), equal(R"re(//key\[@oid=(?:'([^']*)'|"([^"]*)")\])re"),
        prefix(R"re(//key\[starts-with\(@oid,(?:'([^']*)'|"([^"]*)")\)\])re");
    std::smatch found;
    if (std::regex_match(xpath, all))
        return {Query::all, "", "XPATH " + xpath};
    // One of the two groups matched, depending on the kind of quote. //key[@oid='a'] selects oid a
    // like an exact query, but its source starts with XPATH, so erasing the topic leaves the
    // subscription in place.
    if (std::regex_match(xpath, found, equal))
        return {Query::oid, found[found[1].matched ? 1 : 2], "XPATH " + xpath};
    if (std::regex_match(xpath, found, prefix))
        return {Query::oidPrefix, found[found[1].matched ? 1 : 2], "XPATH " + xpath};
    // Thrown as invalid_argument, which serve turns into an exception reply.
    throw std::invalid_argument("the test server knows no XPath " + xpath);
}

bool TestServer::matches(const Query &query, const std::string &oid, const std::string &key)
{
    switch (query.kind) {
    case Query::oid:
        return oid == query.text;
    case Query::oidPrefix:
        return oid.rfind(query.text, 0) == 0;
    case Query::all:
        return true;
    case Query::domain:
        // The domain is read from the key stored or published with the topic, so a topic without
        // one matches only a query for an empty domain.
        return attribute(key, "domain") == query.text;
    }
    return false;
}

std::string TestServer::subscribe(const std::string &sessionId, const Unit &query)
{
    // An unknown query throws here, before anything is stored. Topics that exist already are not
    // sent; updates start with the next publish.
    Query selection = parseQuery(query.key);
    // A client that queued the subscription made up its id; the subscription keeps it.
    std::string asked = attribute(startTag(query.qos, "subscribe"), "id");
    std::lock_guard lock(mutex_);
    // ownSubscriptionIds makes the server give out its own id even if the client asked for one.
    std::string id = asked.empty() || options_.ownSubscriptionIds
                         ? "__subId:" + std::to_string(++lastSubscriptionId_)
                         : asked;
    bool oneway = query.qos.find("<updateOneway/>") != query.qos.npos;
    // Erase notices are on unless the client turns them off with the exact text false.
    bool notify = elementText(query.qos, "notify", 0) != "false";
    subscriptions_.push_back({sessionId, id, std::move(selection), oneway, notify});
    return statusQos(subscribeElement(id));
}

std::vector<Unit> TestServer::unSubscribe(const std::string &sessionId, const Unit &query)
{
    std::string oid = attribute(query.key, "oid");
    Query selection = parseQuery(query.key);
    std::vector<Unit> statuses;
    std::lock_guard lock(mutex_);
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        // The oid may hold a subscription id, or the key may repeat the query that was subscribed.
        // Either way only subscriptions of the calling session go, and all that fit; if none does,
        // the answer is an empty list.
        if (it->sessionId == sessionId && (it->id == oid || it->query.source == selection.source)) {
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
    Query selection = parseQuery(query.key);
    std::string history = startTag(query.qos, "history");
    std::string asked = attribute(history, "numEntries");
    // No number means one entry, a negative one all entries and 0 none. More than the topic has
    // gives what is there.
    long count = asked.empty() ? 1 : std::atol(asked.c_str());
    bool newestFirst = attribute(history, "newestFirst") != "false";
    std::vector<Unit> found;
    std::lock_guard lock(mutex_);
    for (const auto &[oid, topic] : topics_) {
        if (!matches(selection, oid, topic.key))
            continue;
        size_t taken = count < 0 ? topic.history.size()
                                 : std::min(topic.history.size(), static_cast<size_t>(count));
        // Entries are taken from the newest end, whatever the order asked for. Of a, b, c with two
        // entries the result is c, b, or b, c if newestFirst is false.
        std::vector<Unit> newest(topic.history.rbegin(), topic.history.rbegin() + taken);
        if (!newestFirst)
            std::reverse(newest.begin(), newest.end());
        found.insert(found.end(), newest.begin(), newest.end());
    }
    return found;
}

std::vector<Unit> TestServer::erase(const Unit &query)
{
    Query selection = parseQuery(query.key);
    std::vector<Unit> statuses;
    std::vector<std::pair<std::string, Outgoing>> notifications;
    {
        std::lock_guard lock(mutex_);
        for (auto topic = topics_.begin(); topic != topics_.end();) {
            const auto &[oid, data] = *topic;
            if (!matches(selection, oid, data.key)) {
                ++topic;
                continue;
            }
            statuses.push_back({topicStatus(oid), "", ""});
            // Notices are collected before the subscriptions below are removed, so that a
            // subscriber to the exact oid still hears of the end of its topic.
            for (const Subscription &subscription : subscriptions_) {
                if (subscription.notify && matches(subscription.query, oid, data.key))
                    notifications.emplace_back(
                        subscription.sessionId,
                        Outgoing{subscription.oneway ? "updateOneway" : "update",
                                 nextRequestId(),
                                 {{updateQos("ERASED", subscription.id), data.key, ""}}});
            }
            // A subscription to the exact oid goes with its topic; a query stays for topics to
            // come.
            const std::string exact = "EXACT " + oid;
            subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                                [&](const Subscription &subscription) {
                                                    return subscription.query.source == exact;
                                                }),
                                 subscriptions_.end());
            // oid and data refer to the entry erased here and must not be used after it; erase
            // returns the next one to look at.
            topic = topics_.erase(topic);
        }
    }
    // Sent after the lock is released, and before serve replies to the client that asked for the
    // erase.
    for (auto &[to, notification] : notifications)
        deliver(to, std::move(notification));
    return statuses;
}

void TestServer::disconnect(const std::string &sessionId)
{
    std::lock_guard lock(mutex_);
    subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                        [&](const Subscription &subscription) {
                                            return subscription.sessionId == sessionId;
                                        }),
                         subscriptions_.end());
    // Updates still held go with the session. A deliver or attach under way for it finds it
    // missing and returns.
    sessions_.erase(sessionId);
    changed_.notify_all();
}

void TestServer::intercept(const std::string &method, Handler handler)
{
    std::lock_guard lock(mutex_);
    // Replaces an earlier handler of the method. A request that has already picked up its copy
    // still runs the old one.
    handlers_[method] = std::move(handler);
}

void TestServer::setFault(const std::string &method, Fault fault)
{
    // Uses the same slot as intercept, so the later of the two calls wins. The fault stays until
    // another handler replaces it.
    intercept(method, [this, fault](Peer &peer, const Frame &request) {
        act(fault, *this, peer, request);
    });
}

void TestServer::throwOn(const std::string &method, const std::string &errorCode,
                         const std::string &message, size_t times)
{
    std::lock_guard lock(mutex_);
    // A second call for the method starts the count anew. Handlers stay installed and take over
    // again once the exception is used up or cleared.
    exceptions_[method] = {errorCode, message, times};
}

void TestServer::clearThrow(const std::string &method)
{
    std::lock_guard lock(mutex_);
    exceptions_.erase(method);
}

void TestServer::restart(std::chrono::milliseconds refuseFor)
{
    std::unique_lock lock(mutex_);
    restartRequested_ = true;
    // A negative time means closed until acceptAgain. Otherwise the time counts from this call,
    // not from the moment the connections end.
    reopenAt_ = refuseFor < 0ms ? std::chrono::steady_clock::time_point::max()
                                : std::chrono::steady_clock::now() + refuseFor;
    // The server thread does the work in managePort, so this must not be called on that thread: it
    // would wait for itself until the time runs out. The port may still be closed on return.
    await(lock, "the restart", [&] { return !restartRequested_; });
}

void TestServer::acceptAgain()
{
    std::unique_lock lock(mutex_);
    reopenAt_ = std::chrono::steady_clock::now();
    // Waits for a pending restart as well, so that a port still open from before is not taken for
    // the new one.
    await(lock, "the port to open again", [&] { return !restartRequested_ && listening_; });
}

void TestServer::freeze()
{
    std::lock_guard lock(mutex_);
    // Stops the reading of connections only; datagrams are still handled, and updates still go
    // out.
    frozen_ = true;
}

void TestServer::thaw()
{
    std::lock_guard lock(mutex_);
    // Changed under the lock, so that a reader cannot miss the notice between checking the flag
    // and starting to wait.
    frozen_ = false;
    changed_.notify_all();
}

void TestServer::noteViolation(const std::string &text)
{
    // Takes mutex_ itself, so callers must not hold it.
    std::lock_guard lock(mutex_);
    if (violations_.size() < maxRecorded)
        violations_.push_back(text);
}

std::vector<std::string> TestServer::violations()
{
    std::lock_guard lock(mutex_);
    return violations_;
}

std::optional<SessionInfo> TestServer::session(const std::string &sessionId)
{
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(sessionId);
    if (found == sessions_.end())
        return std::nullopt;
    const SessionState &session = found->second;
    // A session counts as connected only once attach has finished sending. While it works, the
    // peer is unset.
    return SessionInfo{session.name, sessionId, session.peer != nullptr, session.held.size()};
}

std::vector<SessionInfo> TestServer::sessions()
{
    std::lock_guard lock(mutex_);
    std::vector<SessionInfo> all;
    for (const auto &[id, session] : sessions_)
        all.push_back({session.name, id, session.peer != nullptr, session.held.size()});
    return all;
}

void TestServer::await(std::unique_lock<std::mutex> &lock, const char *what,
                       std::function<bool()> done)
{
    // done runs with the lock held and must not take it again. It is tested at once and after each
    // notice, so code that changes what it looks at has to notify changed_.
    if (!changed_.wait_for(lock, 10s, std::move(done)))
        throw std::runtime_error(std::string("the test server waited in vain for ") + what);
}

Peer &TestServer::peer(size_t index)
{
    std::unique_lock lock(mutex_);
    // Connections are numbered in the order they were accepted, and closed ones keep their number.
    // The reference stays valid as long as the server exists.
    await(lock, "a connection", [&] { return index < peers_.size(); });
    return *peers_[index];
}

ConnectionInfo TestServer::connection(size_t index)
{
    std::unique_lock lock(mutex_);
    // A connection gets its entry when accepted, but its session id only with the connect request,
    // so both are waited for.
    await(lock, "a connect",
          [&] { return index < connections_.size() && !connections_[index].sessionId.empty(); });
    return connections_[index];
}

void TestServer::waitForClosed(size_t connections)
{
    std::unique_lock lock(mutex_);
    // Counts all connections that have ended since the server started, so a second wait needs the
    // higher total.
    await(lock, "the end of a connection", [&] { return closed_ >= connections; });
}

std::vector<Frame> TestServer::matching(const Filter &filter) const
{
    std::vector<Frame> found;
    // The caller holds mutex_, and the filter runs under it. Frames are copied out in the order
    // they were recorded.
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
        // Frames recorded before the call count too. The result has every match so far and may be
        // longer than count.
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
    // Takes an exception as well as a normal reply, since both carry the id of the request; the
    // first one recorded is returned.
    return waitFor([&](const Frame &f) { return f.type != 'I' && f.requestId == requestId; })[0];
}

UpdateReply TestServer::waitForUpdateReply(const std::string &requestId)
{
    Frame frame = waitForReply(requestId);
    UpdateReply reply{frame.type, {}, "", ""};
    std::vector<Unit> units = decodeUnits(frame.payload);
    if (frame.type == 'R') {
        // A normal reply has one unit for each update answered, and its qos is all that is kept.
        for (const Unit &unit : units)
            reply.qos.push_back(unit.qos);
        return reply;
    }
    if (units.size() != 1)
        throw ProtocolError("an exception reply of " + std::to_string(units.size()) + " units");
    // An exception comes as a single unit with the error code in the place of the qos.
    reply.errorCode = units[0].qos;
    reply.message = exceptionMessage(units[0]);
    return reply;
}

} // namespace testserver
