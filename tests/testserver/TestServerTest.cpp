// The test server against a client of bare frames, so that no client library's reading of the
// protocol hides a fault of the server.
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <deque>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace testserver;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// The topic that tests use when any single topic will do. The same text serves as the subscription
// key, the publish key and the get or erase key, so one constant ties the frames of a test
// together.
const char *const key = "<key oid='topic'/>";

// Returns the connected descriptor, or -1 when nothing accepts on the port. The restart tests rely
// on the -1 to tell a closed port from an open one.
int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    // Set before the descriptor is handed out, so it covers every later read on it: a missing
    // frame ends a read after 10 seconds instead of hanging the test run.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // The restart test may probe the port up to 1000 times, so a failed attempt must not leave
        // its descriptor open.
        close(fd);
        return -1;
    }
    return fd;
}

// A client that speaks in frames; reads wait at most 10 seconds.
class Client {
public:
    explicit Client(int port) : fd_(connectTo(port)), peer_(std::make_unique<Peer>(fd_)) {}

    // The connect's reply text; its session id is used from then on.
    std::string connect(const std::string &qos = "<qos></qos>")
    {
        std::string reply = request("connect", qos).payload;
        // The 11 is the length of the searched text up to and including the opening quote, so the
        // cut runs from the first character of the value to the next quote. Every later request is
        // stamped with this value.
        size_t at = reply.find("sessionId='") + 11;
        sessionId_ = reply.substr(at, reply.find('\'', at) - at);
        return reply;
    }

    Frame request(const std::string &method, const std::string &payload)
    {
        std::string id = std::to_string(++lastId_);
        peer_->send({'I', id, method, sessionId_, payload});
        for (;;) {
            Frame frame = receive();
            if (frame.type != 'I')
                return frame;
            // Updates may arrive ahead of the reply, for instance when a client publishes to a
            // topic it subscribes to itself. They are kept in arrival order for callback() instead
            // of being dropped.
            callbacks_.push_back(frame);
        }
    }

    // Returns the subscription id that the server assigned, cut from the status in the reply.
    // Tests compare it with the id that updates carry.
    std::string subscribe(const std::string &queryKey, const std::string &qos = "<qos/>")
    {
        // Both parts end with a zero byte, and the content is left out. Adding the character '\0'
        // to a std::string appends a real byte, whereas a zero inside a plain literal would cut
        // the text short.
        std::string status = request("subscribe", qos + '\0' + queryKey + '\0').payload;
        size_t at = status.find("<subscribe id='") + 15;
        return status.substr(at, status.find('\'', at) - at);
    }

    // Returns the payload as it came, undecoded, since the answer to a single unit can be compared
    // as plain text.
    std::string publish(const std::vector<Unit> &units)
    {
        return request("publish", encodeUnits(units)).payload;
    }

    // The next request of the server.
    Frame callback()
    {
        // Frames set aside by request() are older than anything still on the socket, so they must
        // be handed out first to keep the server's order.
        if (callbacks_.empty())
            return receive();
        Frame frame = callbacks_.front();
        callbacks_.pop_front();
        return frame;
    }

    // For frames that request() cannot produce: replies to updates, error replies, and requests
    // with a session id other than the client's own.
    Peer &peer() { return *peer_; }
    int localPort() const
    {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &size);
        // The kernel fills in the port in network byte order; it is converted so that it compares
        // equal to the port the server recorded.
        return ntohs(local.sin_port);
    }
    const std::string &sessionId() const { return sessionId_; }
    // Drops the connection without a disconnect request, so the session lives on at the server.
    // The session id stays readable here, and tests use it afterwards to look up or resume the
    // session.
    void close() { peer_->close(); }

private:
    // Turns the end of the stream into an exception. Tests count on that type: they expect it
    // after a restart or an exit, and use it to end a loop that drains the connection.
    Frame receive()
    {
        std::optional<Frame> frame = peer_->receive();
        if (!frame)
            throw std::runtime_error("the server closed the connection");
        return *frame;
    }

    // Must stay declared before peer_: members are initialised in declaration order, and peer_ is
    // built from this descriptor.
    int fd_;
    std::unique_ptr<Peer> peer_;
    std::string sessionId_;
    long lastId_ = 0;
    std::deque<Frame> callbacks_;
};

// Builds the connect qos from an optional login and an optional session element. An empty user
// leaves out the security element altogether, which the server treats as a guest unless the
// session name gives a user. The session element is inserted verbatim.
std::string connectQos(const std::string &user, const std::string &sessionElement)
{
    std::string qos = "<qos>";
    if (!user.empty())
        qos += "<securityService type=\"htpasswd\" version=\"1.0\"><![CDATA[<user>" + user +
               "</user><passwd>secret</passwd>]]></securityService>";
    return qos + sessionElement + "</qos>";
}

std::string sessionName(const std::string &connectReply)
{
    size_t at = connectReply.find("name='") + 6;
    return connectReply.substr(at, connectReply.find('\'', at) - at);
}

// Looks at the first unit only; at(0) throws if the payload holds none, so an empty update fails
// the test rather than reading out of bounds.
std::string contentOf(const Frame &update)
{
    return decodeUnits(update.payload).at(0).content;
}

// Every test on this fixture also asserts that the server saw no protocol violation. The
// destructor body runs before the member is destroyed, so the server can still be asked, and the
// clients local to the test body are gone by then. A test that provokes a violation has to create
// its own server instead.
struct ServerTest : testing::Test {
    ~ServerTest() override { EXPECT_THAT(server.violations(), IsEmpty()); }

    TestServer server;
};

} // namespace

TEST_F(ServerTest, NamesSessionsAfterTheLoginAndItsPublicSessionId)
{
    // Positive public ids are kept as given; a missing or negative one is replaced from a single
    // counter shared by all users. Hence joe/3 and ann/5 use up no number, and bob's -9 becomes -3
    // after guest's -1 and joe's -2. The login wins over the user in the session name, and a
    // foreign node name is replaced by the server's.
    const struct {
        std::string user, sessionElement, name;
    } cases[] = {
        {"", "", "/node/test/client/guest/-1"},
        {"joe", "", "/node/test/client/joe/-2"},
        {"joe", "<session name='client/other/3' timeout='1'/>", "/node/test/client/joe/3"},
        {"", "<session name='client/ann/session/5'/>", "/node/test/client/ann/5"},
        {"", "<session name='/node/far/client/bob/-9'/>", "/node/test/client/bob/-3"},
        {"", "<session name='eve'/>", "/node/test/client/eve/-4"},
    };
    std::vector<std::string> secrets;
    for (const auto &row : cases) {
        Client client(server.port());
        EXPECT_EQ(sessionName(client.connect(connectQos(row.user, row.sessionElement))), row.name);
        secrets.push_back(client.sessionId());
    }
    // std::unique drops adjacent duplicates only, so the secrets are sorted first. Getting the end
    // iterator back means that all of them differ.
    std::sort(secrets.begin(), secrets.end());
    EXPECT_EQ(std::unique(secrets.begin(), secrets.end()), secrets.end());
    // Each client went out of scope at the end of its round, so this also shows that sessions
    // outlast their connections.
    EXPECT_EQ(server.sessions().size(), std::size(cases));
}

TEST_F(ServerTest, RecordsWhatEachConnectionShowed)
{
    Client client(server.port());
    std::string qos = connectQos("joe", "");
    std::string reply = client.connect(qos);
    ConnectionInfo seen = server.connection(0);
    EXPECT_EQ(seen.address, "127.0.0.1");
    EXPECT_EQ(seen.port, client.localPort());
    EXPECT_EQ(seen.connectQos, qos);
    EXPECT_EQ(seen.sessionName, sessionName(reply));
    EXPECT_EQ(seen.sessionId, client.sessionId());
}

// Uses a server of its own because the fixture would fail on the violation that is provoked here.
TEST(Server, RefusesRequestsWithoutTheSessionsSecret)
{
    TestServer server;
    Client client(server.port());
    client.connect();
    // The same request with the right session id is answered, so the refusal below can be due to
    // the id alone.
    EXPECT_EQ(client.request("ping", "").type, 'R');
    // Sent through the peer because request() would fill in the valid session id and then wait for
    // a reply that does not come.
    client.peer().send({'I', "9", "ping", "sessionId:guessed", ""});
    // The server ends the connection itself; waiting for that makes sure the violation has been
    // recorded before it is read.
    server.waitForClosed();
    EXPECT_THAT(server.violations(), ElementsAre("ping without the session id"));
}

TEST_F(ServerTest, ResumesASessionAndDeliversWhatWasHeld)
{
    Client subscriber(server.port());
    std::string first = subscriber.connect(connectQos("sub", "<session name='client/sub'/>"));
    std::string id = subscriber.subscribe(key);
    subscriber.close();
    // Without this wait the server might still take the old connection for a live one and send the
    // updates there, where they would be lost instead of held.
    server.waitForClosed();

    Client publisher(server.port());
    publisher.connect();
    for (const char *content : {"one", "two"})
        publisher.publish({{"<qos/>", key, content}});
    std::optional<SessionInfo> away = server.session(subscriber.sessionId());
    ASSERT_TRUE(away);
    EXPECT_FALSE(away->connected);
    EXPECT_EQ(away->heldUpdates, 2u);

    // The secret alone identifies the session, whatever the login says.
    Client back(server.port());
    std::string resumed = back.connect(connectQos(
        "other", "<session name='client/sub' sessionId='" + subscriber.sessionId() + "'/>"));
    EXPECT_EQ(sessionName(resumed), sessionName(first));
    EXPECT_EQ(back.sessionId(), subscriber.sessionId());
    EXPECT_THAT(resumed, HasSubstr("<reconnected/>"));
    EXPECT_THAT(first, Not(HasSubstr("<reconnected/>")));
    // The held updates come in publishing order and under the original subscription id, although
    // the new connection never subscribed.
    for (const char *content : {"one", "two"}) {
        Frame update = back.callback();
        EXPECT_EQ(update.method, "update");
        EXPECT_EQ(contentOf(update), content);
        EXPECT_THAT(decodeUnits(update.payload)[0].qos, HasSubstr("<subscribe id='" + id + "'/>"));
    }
    publisher.publish({{"<qos/>", key, "three"}});
    EXPECT_EQ(contentOf(back.callback()), "three");
}

// A login with a positive public session id is enough to resume, without the secret, and even
// while the first connection is still open. The number alone is not: ann/7 gets a new session
// although joe/7 exists.
TEST_F(ServerTest, ResumesByLoginAndPositivePublicSessionId)
{
    const std::string qos = connectQos("joe", "<session name='client/joe/7'/>");
    Client first(server.port());
    first.connect(qos);
    first.subscribe(key);
    Client second(server.port());
    EXPECT_THAT(second.connect(qos), HasSubstr("<reconnected/>"));
    EXPECT_EQ(second.sessionId(), first.sessionId());
    Client stranger(server.port());
    EXPECT_THAT(stranger.connect(connectQos("ann", "<session name='client/ann/7'/>")),
                Not(HasSubstr("<reconnected/>")));
}

// Unlike a bare close, a disconnect request removes the session with its subscriptions. Its secret
// is then worthless: updating through it throws, and a connect that presents it gets a fresh
// session with a different secret.
TEST_F(ServerTest, DisconnectEndsTheSession)
{
    Client client(server.port());
    client.connect();
    client.subscribe(key);
    std::string secret = client.sessionId();
    EXPECT_EQ(client.request("disconnect", "").type, 'R');
    server.waitForClosed();
    EXPECT_THAT(server.sessions(), IsEmpty());
    EXPECT_THROW(server.update(secret, {{"<qos/>", key, "x"}}), std::runtime_error);

    Client again(server.port());
    EXPECT_THAT(again.connect(connectQos("", "<session sessionId='" + secret + "'/>")),
                Not(HasSubstr("<reconnected/>")));
    EXPECT_NE(again.sessionId(), secret);
}

TEST_F(ServerTest, RestartRefusesConnectionsAndKeepsSessions)
{
    Client client(server.port());
    client.connect();
    client.subscribe(key);
    std::string secret = client.sessionId();

    // Without a duration the port stays closed until acceptAgain(), which gives the test time to
    // look at the state in between.
    server.restart();
    EXPECT_THROW(client.callback(), std::runtime_error);
    EXPECT_EQ(connectTo(server.port()), -1);
    // An update for a session without a connection is queued, not refused. The request id returned
    // now is the one the frame carries when it is delivered later, so the reply can still be
    // matched to it.
    std::string requestId = server.update(secret, {{"<qos/>", key, "while away"}});
    EXPECT_EQ(server.sessions().at(0).heldUpdates, 1u);

    server.acceptAgain();
    Client back(server.port());
    back.connect(connectQos("", "<session sessionId='" + secret + "'/>"));
    Frame update = back.callback();
    EXPECT_EQ(update.requestId, requestId);
    back.peer().reply(update, encodeUnits({{"<qos>mine</qos>", "", ""}}));
    EXPECT_THAT(server.waitForUpdateReply(requestId).qos, ElementsAre("<qos>mine</qos>"));
}

// One thread produces 300 numbered updates while this one resumes the session, reads a batch and
// restarts the server, over and over. The final comparison covers loss, duplicates and order at
// once.
TEST_F(ServerTest, LosesNoUpdateAcrossRestartsAndResumptions)
{
    constexpr int count = 300;
    std::string secret;
    {
        Client first(server.port());
        first.connect();
        secret = first.sessionId();
    }
    server.waitForClosed(); // what goes to a connection whose end is not seen yet is lost
    std::thread producer([&] {
        for (int i = 0; i < count; i++)
            server.update(secret, {{"<qos/>", key, std::to_string(i)}}, true);
    });
    std::vector<std::string> got;
    const std::string resume = connectQos("", "<session sessionId='" + secret + "'/>");
    // With 40 updates read per round, eight rounds are enough for 300. The limit of 100 keeps the
    // loop from running on if progress stops.
    for (int round = 0; got.size() < count && round < 100; round++) {
        Client client(server.port());
        client.connect(resume);
        for (size_t i = 0; i < 40 && got.size() < count; i++)
            got.push_back(contentOf(client.callback()));
        server.restart();
        // Updates already written to the old connection count as delivered and will not be sent
        // again. They must be read until the connection ends, or they would show up as gaps in the
        // sequence.
        try {
            for (;;)
                got.push_back(contentOf(client.callback()));
        } catch (const std::runtime_error &) {
        }
        server.acceptAgain();
    }
    producer.join();
    std::vector<std::string> expected;
    for (int i = 0; i < count; i++)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(got, expected);
}

TEST_F(ServerTest, RestartForAGivenTimeOpensThePortBySelf)
{
    Client client(server.port());
    client.connect();
    // Taken before the restart, so the time measured at the end cannot come out shorter than the
    // closed period itself.
    auto start = std::chrono::steady_clock::now();
    server.restart(300ms);
    int fd = -1;
    // Nobody calls acceptAgain() here, so the port has to open by itself. Probing every 20 ms, up
    // to 1000 times, gives a slow machine about 20 seconds.
    for (int i = 0; i < 1000 && fd < 0; i++) {
        fd = connectTo(server.port());
        if (fd < 0)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(fd, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    close(fd);
}

TEST_F(ServerTest, AnswersPublishArraysUnitByUnit)
{
    Client client(server.port());
    client.connect();
    std::vector<Unit> units;
    for (const char *oid : {"a", "b", "c"})
        units.push_back({"<qos/>", "<key oid='" + std::string(oid) + "'/>", oid});
    EXPECT_EQ(decodeUnits(client.publish(units)),
              (std::vector<Unit>{{"<qos><state id='OK'/><key oid='a'/></qos>", "", ""},
                                 {"<qos><state id='OK'/><key oid='b'/></qos>", "", ""},
                                 {"<qos><state id='OK'/><key oid='c'/></qos>", "", ""}}));
    // One unit may be a publish: the plain text is right for both.
    EXPECT_EQ(client.publish({units[0]}), "<qos><state id='OK'/><key oid='a'/></qos>");
    // The s suffix makes a std::string that includes the embedded and the trailing zero byte; as a
    // plain C string the payload would end after the qos.
    Frame got = client.request("get", "<qos/>\0<key oid='b'/>\0"s);
    EXPECT_THAT(decodeUnits(got.payload), ElementsAre(units[1]));
}

TEST_F(ServerTest, ThrowsWhatItWasToldToPerMethod)
{
    Client client(server.port());
    client.connect();
    // The last argument is the number of requests to fail: 2 covers the next two pings and the
    // third succeeds, while 0 means every get until clearThrow().
    server.throwOn("ping", "user.custom", "twice", 2);
    server.throwOn("get", "resource.unavailable", "until cleared", 0);
    for (int i = 0; i < 2; i++) {
        Frame thrown = client.request("ping", "");
        EXPECT_EQ(thrown.type, 'E');
        // An error reply is a unit with the error code in place of the qos and the message in
        // place of the key.
        EXPECT_THAT(decodeUnits(thrown.payload), ElementsAre(Unit{"user.custom", "twice", ""}));
    }
    EXPECT_EQ(client.request("ping", "").type, 'R');
    // More failures than the limit set for ping, to show that 0 does not run out and that each
    // method keeps its own count.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(client.request("get", "<qos/>\0"s + key + '\0').type, 'E');
    server.clearThrow("get");
    EXPECT_EQ(client.request("get", "<qos/>\0"s + key + '\0').type, 'R');
}

TEST_F(ServerTest, SendsUpdatesOfManyUnitsOrMuchContentAndReadsTheReply)
{
    Client client(server.port());
    // The session id inside the callback element is separate from the client's own: updates to
    // this client must carry "cb". They still arrive on the connection the client opened, not at
    // the address named here.
    client.connect("<qos><queue relating='callback'><callback type='SOCKET' sessionId='cb'>"
                   "socket://127.0.0.1:1</callback></queue></qos>");
    const std::string large(1 << 20, 'x');
    // Covers an ordinary unit, one with a megabyte of content, and one whose qos and content are
    // both empty, which must keep its place in the array.
    const std::vector<Unit> units{{"<qos/>", key, "1"}, {"<qos/>", key, large}, {"", key, ""}};

    std::string id = server.update(client.sessionId(), units);
    Frame update = client.callback();
    EXPECT_EQ(update.method, "update");
    EXPECT_EQ(update.sessionId, "cb");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the units, a megabyte of content
    // included, on a mismatch.
    EXPECT_TRUE(decodeUnits(update.payload) == units);
    client.peer().reply(update, encodeUnits({{"<qos/>", "", ""}, {"a", "", ""}, {"b", "", ""}}));
    EXPECT_THAT(server.waitForUpdateReply(id).qos, ElementsAre("<qos/>", "a", "b"));

    // The client library's layout: the message four bytes behind the error code, zeros after.
    id = server.update(client.sessionId(), {units[0]});
    update = client.callback();
    // The frame repeats the update's request id, by which waitForUpdateReply() finds it. The key,
    // where the server's own errors put the message, is empty, so "why" can only come from the
    // content.
    client.peer().send(
        {'E', id, "update", update.sessionId,
         encodeUnits({{"user.update.error", "", "user.update.error\0\0\0\0why\0\0\0\0\0\0\0"s}})});
    UpdateReply thrown = server.waitForUpdateReply(id);
    EXPECT_EQ(thrown.type, 'E');
    EXPECT_EQ(thrown.errorCode, "user.update.error");
    EXPECT_EQ(thrown.message, "why");

    // The last argument asks for an update without a reply, which goes out under a different
    // method name.
    server.update(client.sessionId(), units, true);
    EXPECT_EQ(client.callback().method, "updateOneway");
}

namespace {

// Writes a key in one of three forms: an exact oid, a domain attribute, or a query as the
// element's text. Any other type is passed through as given, so tests can also send "xpath" in
// lower case or an unknown type. The text starts with a line break and a space, which the server
// has to ignore.
std::string queryKey(const std::string &type, const std::string &query)
{
    if (type == "EXACT")
        return "<key oid='" + query + "' contentMime='text/plain'></key>";
    if (type == "DOMAIN")
        return "<key oid='' contentMime='text/plain' domain='" + query +
               "' queryType='DOMAIN'></key>";
    return "<key oid='' contentMime='text/plain' queryType='" + type + "'>\n " + query + "</key>";
}

std::string subscriptionOf(const Frame &update)
{
    std::string qos = decodeUnits(update.payload).at(0).qos;
    size_t at = qos.find("<subscribe id='") + 15;
    return qos.substr(at, qos.find('\'', at) - at);
}

} // namespace

TEST_F(ServerTest, SelectsTopicsByOidXPathAndDomain)
{
    // Each row is subscribed separately and lists the oids it must see. The rows vary the case of
    // the type, spaces and quotes within the predicate, a CDATA wrapper and an escaped ampersand.
    const struct {
        std::string type, query;
        std::set<std::string> oids;
    } cases[] = {
        {"EXACT", "ab", {"ab"}},
        {"XPATH", "//key", {"a", "ab", "b", "a&b"}},
        {"XPATH", "//key[@oid='a']", {"a"}},
        {"xpath", "//key[ @oid = \"b\" ]", {"b"}},
        {"XPATH", "//key[starts-with(@oid,'a')]", {"a", "ab", "a&b"}},
        {"XPATH", "<![CDATA[//key[starts-with(@oid, 'ab')]]]>", {"ab"}},
        {"XPATH", "//key[@oid='a&amp;b']", {"a&b"}},
        {"DOMAIN", "sport", {"a", "a&b"}},
    };
    Client client(server.port());
    client.connect();
    std::map<std::string, size_t> rowOf;
    // Maps each subscription id back to its row. The rows are taken by reference, so subtracting
    // the start of the array from the address gives the index.
    for (const auto &row : cases)
        rowOf[client.subscribe(queryKey(row.type, row.query))] = &row - cases;
    const std::vector<Unit> topics{{"<qos/>", "<key oid='a' domain='sport'/>", ""},
                                   {"<qos/>", "<key oid='ab'/>", ""},
                                   {"<qos/>", "<key oid='b' domain='news'/>", ""},
                                   {"<qos/>", "<key oid='a&amp;b' domain='sport'/>", ""}};
    client.publish(topics);

    // One update is due per matching pair of row and topic: 1 + 4 + 1 + 1 + 3 + 1 + 1 + 2 = 14.
    // Updates of different subscriptions may interleave in any order, so they are sorted into sets
    // by row.
    size_t expected = 0;
    for (const auto &row : cases)
        expected += row.oids.size();
    std::vector<std::set<std::string>> seen(std::size(cases));
    for (size_t i = 0; i < expected; i++) {
        Frame update = client.callback();
        std::string oid = decodeUnits(update.payload).at(0).key;
        // The oid starts at offset 10 of the key, right behind the opening quote, and runs to the
        // next quote.
        seen.at(rowOf.at(subscriptionOf(update))).insert(oid.substr(10, oid.find('\'', 10) - 10));
    }
    for (const auto &row : cases) {
        std::set<std::string> oids;
        // Updates carry the key as XML text, where the ampersand is still escaped, while the table
        // holds the plain oid.
        for (const std::string &oid : row.oids)
            oids.insert(oid == "a&b" ? "a&amp;b" : oid);
        EXPECT_EQ(seen[&row - cases], oids) << row.query;
    }

    std::string got =
        client.request("get", "<qos/>\0"s + queryKey("XPATH", "//key") + '\0').payload;
    EXPECT_EQ(decodeUnits(got).size(), topics.size());
    // An unsupported attribute, a path other than //key and an unclosed predicate are each refused
    // with an error, rather than giving a subscription that matches nothing.
    for (const char *unknown : {"//key[@contentMime='x']", "/key", "//key[@oid='a'"}) {
        Frame refused =
            client.request("subscribe", "<qos/>\0"s + queryKey("XPATH", unknown) + '\0');
        EXPECT_EQ(refused.type, 'E') << unknown;
        EXPECT_EQ(decodeUnits(refused.payload).at(0).qos, "user.illegalArgument");
    }
    Frame refused = client.request("get", "<qos/>\0"s + queryKey("REGEX", "a.*") + '\0');
    EXPECT_EQ(refused.type, 'E');
}

// A subscription ends either by its id, given in place of an oid, or by the query it was made
// with. A query that differs is no error: the answer is an empty list of statuses.
TEST_F(ServerTest, UnsubscribesByIdOrByTheSameQuery)
{
    Client client(server.port());
    client.connect();
    std::string byId = client.subscribe(queryKey("EXACT", "a"));
    std::string byQuery = client.subscribe(queryKey("XPATH", "//key"));
    std::string kept = client.subscribe(queryKey("DOMAIN", "d"));
    auto unSubscribe = [&](const std::string &key) {
        return decodeUnits(client.request("unSubscribe", "<qos/>\0"s + key + '\0').payload);
    };
    auto status = [](const std::string &id) {
        return Unit{"<qos><state id='OK'/><subscribe id='" + id + "'/></qos>", "", ""};
    };
    EXPECT_THAT(unSubscribe(queryKey("EXACT", byId)), ElementsAre(status(byId)));
    EXPECT_THAT(unSubscribe(queryKey("XPATH", "//key[@oid='x']")), IsEmpty());
    // The extra leading blank shows that queries are compared after trimming; the repeat below
    // finds nothing left to remove.
    EXPECT_THAT(unSubscribe(queryKey("XPATH", " //key")), ElementsAre(status(byQuery)));
    EXPECT_THAT(unSubscribe(queryKey("XPATH", "//key")), IsEmpty());
    // Topic a in domain d matches all three of the original subscriptions, so the update that
    // arrives shows which one is left.
    client.publish({{"<qos/>", "<key oid='a' domain='d'/>", ""}});
    EXPECT_EQ(subscriptionOf(client.callback()), kept);
}

TEST_F(ServerTest, UpdatesCarryTheSubscriptionAndThePublishersQos)
{
    Client client(server.port());
    client.connect();
    std::string id = client.subscribe(key);
    client.publish({{"<qos>\n <state id='FORWARD_ERROR'/>\n <priority>9</priority><subscribe "
                     "id='x'/><clientProperty name='p'>v</clientProperty></qos>",
                     key, "c"}});
    client.publish({{"<qos/>", key, "d"}});
    // The server puts its own state and subscribe elements first and drops the publisher's.
    // Everything else is kept as written, including the white space around the removed elements,
    // hence the two line breaks in a row.
    EXPECT_EQ(
        decodeUnits(client.callback().payload).at(0).qos,
        "<qos><state id='OK'/><subscribe id='" + id +
            "'/>\n \n <priority>9</priority><clientProperty name='p'>v</clientProperty></qos>");
    EXPECT_EQ(decodeUnits(client.callback().payload).at(0).qos,
              "<qos><state id='OK'/><subscribe id='" + id + "'/></qos>");
}

TEST_F(ServerTest, EraseNotifiesThoseWhoWantIt)
{
    Client client(server.port());
    client.connect();
    std::string notified = client.subscribe(queryKey("XPATH", "//key[starts-with(@oid,'t')]"));
    client.subscribe(key, "<qos><notify>false</notify></qos>");
    client.publish({{"<qos/>", key, "1"}, {"<qos/>", "<key oid='tea'/>", "2"}});
    // Topic matches both subscriptions and tea only the query, which makes three updates. They are
    // taken out here so that the next callbacks are the erase notices.
    for (int i = 0; i < 3; i++)
        client.callback();

    Frame erased = client.request("erase", "<qos/>\0"s + queryKey("XPATH", "//key") + '\0');
    // The statuses come ordered by oid, not in publishing order: topic was published before tea.
    EXPECT_THAT(decodeUnits(erased.payload),
                ElementsAre(Unit{"<qos><state id='OK'/><key oid='tea'/></qos>", "", ""},
                            Unit{"<qos><state id='OK'/><key oid='topic'/></qos>", "", ""}));
    for (const char *oid : {"tea", "topic"}) {
        Frame notice = client.callback();
        EXPECT_EQ(notice.method, "update");
        EXPECT_THAT(
            decodeUnits(notice.payload),
            ElementsAre(Unit{"<qos><state id='ERASED'/><subscribe id='" + notified + "'/></qos>",
                             "<key oid='" + std::string(oid) + "'/>", ""}));
    }
    EXPECT_THAT(decodeUnits(client.request("get", "<qos/>\0"s + key + '\0').payload), IsEmpty());
    client.publish({{"<qos/>", "<key oid='tee'/>", "after"}}); // nothing was left in between
    EXPECT_EQ(contentOf(client.callback()), "after");
}

// Erasing a topic ends the subscriptions made to its exact oid, after notifying them. A query
// subscription stays, even one that can select nothing but that same oid.
TEST_F(ServerTest, EraseEndsTheSubscriptionsToTheExactOidOnly)
{
    Client client(server.port());
    client.connect();
    const std::string exact = client.subscribe(key);
    const std::string byQuery = client.subscribe(queryKey("XPATH", "//key[@oid='topic']"));
    client.publish({{"<qos/>", key, "1"}});
    for (int i = 0; i < 2; i++)
        client.callback();
    client.request("erase", "<qos/>\0"s + key + '\0');
    // Collected in a set, as the order in which the two subscriptions are notified does not
    // matter.
    std::set<std::string> notified;
    for (int i = 0; i < 2; i++)
        notified.insert(subscriptionOf(client.callback()));
    EXPECT_EQ(notified, (std::set<std::string>{exact, byQuery}));

    // The topic comes again: only the query sees it, and nothing is left to unsubscribe by oid.
    client.publish({{"<qos/>", key, "2"}});
    EXPECT_EQ(subscriptionOf(client.callback()), byQuery);
    const std::string byId = "<qos/>\0<key oid='"s + exact + "'/>\0"s;
    EXPECT_THAT(decodeUnits(client.request("unSubscribe", byId).payload), IsEmpty());
}

TEST(Server, GetsTheTopicsHistory)
{
    Options options;
    // Five messages are published to a topic that keeps three, so 1 and 2 are gone by the time of
    // the queries.
    options.history = 3;
    TestServer server(options);
    Client client(server.port());
    client.connect();
    for (const char *content : {"1", "2", "3", "4", "5"})
        client.publish({{"<qos/>", key, content}});
    // A get without a history element returns the newest message alone. The count selects from the
    // newest end and newestFirst only sets the order, so two entries oldest first are 4, 5 and not
    // 3, 4. A count of 10 is cut to the three kept, and -1 means all of them.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"<qos/>", {"5"}},
        {"<qos><history numEntries='2' newestFirst='true'/></qos>", {"5", "4"}},
        {"<qos><history numEntries='10' newestFirst='true'/></qos>", {"5", "4", "3"}},
        {"<qos><history numEntries='2' newestFirst='false'/></qos>", {"4", "5"}},
        {"<qos><history numEntries='-1' newestFirst='false'/></qos>", {"3", "4", "5"}},
    };
    for (const auto &[qos, contents] : cases) {
        std::vector<std::string> got;
        for (const Unit &unit : decodeUnits(client.request("get", qos + '\0' + key + '\0').payload))
            got.push_back(unit.content);
        EXPECT_EQ(got, contents) << qos;
    }
}

TEST(Server, StopsOnTheExitCommandAndRefusesOtherCommands)
{
    TestServer server;
    Client client(server.port());
    client.connect();
    Frame refused =
        client.request("publish", encodeUnits({{"<qos/>", "<key oid='__cmd:?x'/>", ""}}));
    EXPECT_EQ(refused.type, 'E');
    EXPECT_THAT(decodeUnits(refused.payload).at(0).key, HasSubstr("__cmd:?x"));
    // The exit command is still answered like an ordinary publish before the server stops. The
    // number in the key becomes the exit code.
    EXPECT_EQ(client.publish({{"<qos/>", "<key oid='__cmd:?exit=3'/>", "0"}}),
              "<qos><state id='OK'/><key oid='__cmd:?exit=3'/></qos>");
    server.waitUntilStopped();
    EXPECT_EQ(server.exitCode(), 3);
    EXPECT_THROW(client.callback(), std::runtime_error);
}

namespace {

// In microseconds.
double cpuClock(clockid_t clock)
{
    timespec used{};
    clock_gettime(clock, &used);
    return used.tv_sec * 1e6 + used.tv_nsec / 1e3;
}

// Converted to microseconds as a double, the unit of cpuClock(), so the readings can be added and
// compared.
double serverCpu(const TestServer &server)
{
    return std::chrono::duration<double, std::micro>(server.cpuTime()).count();
}

} // namespace

// The client here is this thread alone, so the process's CPU time is its and the server's.
TEST_F(ServerTest, CountsTheCpuTimeOfItsOwnThreadsEndedOnesIncluded)
{
    Client client(server.port());
    client.connect();
    // The process clock is read first here and last below, so its interval encloses the other two.
    const double process = cpuClock(CLOCK_PROCESS_CPUTIME_ID);
    const double own = cpuClock(CLOCK_THREAD_CPUTIME_ID);
    const double served = serverCpu(server);
    for (int i = 0; i < 2000; i++)
        client.publish({{"<qos/>", key, std::string(1000, 'x')}});
    const double serving = serverCpu(server) - served;
    const double asking = cpuClock(CLOCK_THREAD_CPUTIME_ID) - own;
    const double total = cpuClock(CLOCK_PROCESS_CPUTIME_ID) - process;
    // Guards the sum below, which could otherwise pass with next to nothing counted for the
    // server.
    EXPECT_GT(serving, total / 10);
    EXPECT_NEAR(serving + asking, total, total / 10);

    const double beforeClose = serverCpu(server);
    client.close();
    server.waitForClosed();
    // The work of the closed connection must stay in the total after its end, so the reading may
    // not fall.
    EXPECT_GE(serverCpu(server), beforeClose);
}

TEST_F(ServerTest, HoldsASessionsUpdatesWhileItsDispatcherIsOff)
{
    Client subscriber(server.port());
    const std::string name =
        sessionName(subscriber.connect(connectQos("sub", "<session name='client/sub/1'/>")));
    subscriber.subscribe(key);
    Client publisher(server.port());
    publisher.connect();
    const auto command = [&](Client &client, const std::string &text) {
        return client.request("publish",
                              encodeUnits({{"<qos/>", "<key oid='__cmd:" + text + "'/>", ""}}));
    };
    const auto held = [&] {
        return server.session(subscriber.sessionId()).value_or(SessionInfo{}).heldUpdates;
    };

    // Refused are a session that does not exist, a command without a session name, and a value
    // that is neither true nor false.
    for (const char *refused : {"/node/test/client/nobody/1/?dispatcherActive=false",
                                "/?dispatcherActive=false", "client/sub/1/?dispatcherActive=no"}) {
        Frame reply = command(publisher, refused);
        EXPECT_EQ(reply.type, 'E') << refused;
        EXPECT_EQ(decodeUnits(reply.payload).at(0).qos, "user.illegalArgument") << refused;
    }
    // The session switches off its own dispatcher. Requests are still answered, as the reply to
    // this one shows; it is updates that are held.
    Frame paused = command(subscriber, name + "/?dispatcherActive=false");
    EXPECT_EQ(paused.type, 'R');
    EXPECT_THAT(paused.payload, HasSubstr("<state id='OK'/>"));
    publisher.publish({{"<qos/>", key, "one"}});
    EXPECT_EQ(held(), 1u);

    // It stays off for the session when its client comes back.
    subscriber.close();
    server.waitForClosed();
    publisher.publish({{"<qos/>", key, "two"}});
    Client back(server.port());
    // Resumes by login and positive public id, without the secret. The two held updates must
    // survive this and stay held.
    back.connect(connectQos("sub", "<session name='client/sub/1'/>"));
    back.request("ping", ""); // read once the connect is done with
    EXPECT_EQ(held(), 2u);

    // Another session may switch it, by the name in any of its forms.
    EXPECT_EQ(command(publisher, "client/sub/1/?dispatcherActive=true").type, 'R');
    // Switching the dispatcher on releases the backlog in publishing order, across the reconnect,
    // and the next publish is delivered without being held.
    for (const char *content : {"one", "two"})
        EXPECT_EQ(contentOf(back.callback()), content);
    EXPECT_EQ(held(), 0u);
    publisher.publish({{"<qos/>", key, "three"}});
    EXPECT_EQ(contentOf(back.callback()), "three");
}
