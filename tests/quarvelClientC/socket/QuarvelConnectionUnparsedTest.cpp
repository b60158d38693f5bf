// The connection record used alone, reading its responses itself.
#include "quarvelClientC/socket/QuarvelConnectionUnparsed.h"

#include "tests/quarvelClientC/support.h"

#include <filesystem>

using namespace ctest;

namespace {

struct Connection {
    explicit Connection(int port, const Strings &options = {})
        : args(options, port), conn(getQuarvelConnectionUnparsed(args.argc(), args.argv()))
    {
        log.attach(conn);
    }
    ~Connection() { freeQuarvelConnectionUnparsed(conn); }

    std::string connect() { return take(conn->connect(conn, "<qos/>", &e)); }
    std::string ping() { return take(conn->ping(conn, nullptr, &e)); }
    bool isConnected() { return conn->isConnected(conn); }

    Args args;
    LogLines log;
    QuarvelConnectionUnparsed *conn;
    ExceptionStruct e;
};

long openDescriptors()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

} // namespace

TEST(Connection, ServesASessionPlainAndCompressed)
{
    for (const std::string type : {"", "zlib:stream", "unknown"}) {
        SCOPED_TRACE(type);
        TestServer server({type == "zlib:stream"});
        Connection c(server.port(), {"-plugin/socket/compress/type", type});

        ASSERT_TRUE(c.conn->initConnection(c.conn, &c.e));
        c.ping();
        EXPECT_STREQ(c.e.errorCode, "user.notConnected");
        c.connect();
        EXPECT_EQ(c.conn->secretSessionId, server.sessionId());
        EXPECT_EQ(c.ping(), "<qos><state id='OK'/></qos>");
        EXPECT_TRUE(c.conn->disconnect(c.conn, nullptr, &c.e));
        EXPECT_STREQ(c.conn->secretSessionId, "");
        c.ping();
        EXPECT_STREQ(c.e.errorCode, "communication.noConnection");

        EXPECT_EQ(c.log.text().find("Unsupported compression") != type.npos, type == "unknown");
        EXPECT_THAT(server.violations(), IsEmpty());
    }
}

TEST(Connection, RequestIdsStartOverAfterABillion)
{
    TestServer server;
    Connection c(server.port());
    c.connect();
    c.conn->requestId = 999999999;
    Strings ids;
    for (size_t i = 0; i < 3; i++) {
        c.ping();
        ids.push_back(server.waitForRequests("ping").back().requestId);
    }
    EXPECT_THAT(ids, ElementsAre("1000000000", "1000000001", "1"));
}

TEST(Connection, TakesTheSessionIdFromTheConnectResponse)
{
    const struct {
        std::string response, sessionId, errorCode;
    } cases[] = {
        {"<session sessionId='abc'/><callback sessionId='other'/>", "abc", ""},
        {"<qos/>", "", ""},
        {"sessionId='" + std::string(254, 's') + "'", std::string(254, 's'), ""},
        {"sessionId='" + std::string(255, 's') + "'", "", "user.response"},
        {"sessionId='abc", "", "user.response"},
    };
    TestServer server;
    for (const auto &row : cases) {
        server.intercept("connect",
                         [&](Peer &peer, const Frame &f) { peer.reply(f, row.response); });
        Connection c(server.port());
        EXPECT_EQ(c.connect(), row.errorCode.empty() ? row.response : "(null)");
        EXPECT_EQ(c.e.errorCode, row.errorCode);
        EXPECT_EQ(c.conn->secretSessionId, row.sessionId);
    }
}

TEST(Connection, ReportsAFailedResponse)
{
    const struct {
        Fault fault;
        const char *errorCode;
        bool staysConnected;
    } cases[] = {
        {Fault::exceptionReply, "user.security.authorization", true},
        {Fault::badLengthField, "communication.noConnection", false},
        {Fault::closeMidFrame, "user.response", true}, // the next read finds the end
    };
    TestServer server;
    for (const auto &row : cases) {
        server.setFault("ping", row.fault);
        Connection c(server.port());
        c.connect();
        EXPECT_EQ(c.ping(), "(null)");
        EXPECT_STREQ(c.e.errorCode, row.errorCode);
        EXPECT_EQ(c.isConnected(), row.staysConnected);
    }
}

TEST(Connection, DoesNotTakeAnotherMessageForTheResponse)
{
    TestServer server;
    server.intercept("ping", [](Peer &peer, const Frame &request) {
        peer.send({'I', request.requestId, "ping", "", "a request of the server"});
        peer.send({'R', "4711", "ping", "", "someone else's"});
        peer.reply(request, "mine");
    });
    Connection c(server.port());
    c.connect();
    EXPECT_EQ(c.ping(), "mine");
}

TEST(Connection, AFailedSetUpLeavesNothingOpen)
{
    TestServer server;
    const std::string longKey = "-dispatch/connection/plugin/socket/";
    const std::pair<Strings, const char *> cases[] = {
        {{longKey + "port", std::to_string(unusedPort())}, "ret=-1, Connection refused"},
        {{longKey + "port", std::to_string(server.port() + 65536)}, "Invalid argument"},
        {{longKey + "port", "no-such-service", longKey + "compress/type", "zlib:stream"},
         "Invalid argument"},
        {{longKey + "hostname", std::string(300, 'h')}, "can't determine hostname"},
    };
    for (const auto &[options, message] : cases) {
        Connection c(server.port(), options);
        long before = openDescriptors();
        for (int attempt = 0; attempt < 2; attempt++) {
            EXPECT_EQ(c.connect(), "(null)");
            EXPECT_STREQ(c.e.errorCode, "user.configuration");
            EXPECT_THAT(c.e.message, StartsWith("[socket/QuarvelConnectionUnparsed.c:"));
            EXPECT_THAT(c.e.message, HasSubstr(message));
        }
        EXPECT_FALSE(c.isConnected());
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(Connection, BindsTheConfiguredLocalPortOrGoesOnWithout)
{
    TestServer server;
    int localPort = unusedPort();
    Connection bound(server.port(), {"-plugin/socket/localHostname", "127.0.0.1",
                                     "-plugin/socket/localPort", std::to_string(localPort)});
    bound.connect();
    EXPECT_EQ(server.peer().port(), localPort);

    Connection taken(server.port(), {"-plugin/socket/localPort", std::to_string(server.port())});
    taken.connect();
    EXPECT_TRUE(taken.isConnected());
    EXPECT_THAT(taken.log.text(), HasSubstr("WARN Failed binding local port"));
}

TEST(Connection, APreSendHookMayReplaceOrRefuseThePayload)
{
    TestServer server;
    Connection c(server.port());
    c.connect();
    c.conn->preSendEvent = [](MsgRequestInfo *info, ExceptionStruct *) {
        blobcpyAlloc(freeBlobHolderContent(&info->blob), "replaced", 8);
        return info;
    };
    c.ping();
    EXPECT_EQ(server.waitForRequests("ping")[0].payload, "replaced");

    c.conn->preSendEvent = [](MsgRequestInfo *, ExceptionStruct *) -> MsgRequestInfo * {
        return nullptr;
    };
    EXPECT_EQ(c.ping(), "(null)");
    EXPECT_STREQ(c.e.errorCode, "user.illegalargument");
}

TEST(Connection, SendsALargeRequestWholePlainAndCompressedAndShowsItToAHook)
{
    const std::vector<Unit> units{{"<qos/>", "<key oid='a'/>", noise(1200000)},
                                  {"<qos/>", "<key oid='b'/>", "x"}};
    for (const std::string type : {"", "zlib:stream"}) {
        SCOPED_TRACE(type);
        TestServer server({type == "zlib:stream"});
        Connection c(server.port(), {"-plugin/socket/compress/type", type});
        c.connect();
        EXPECT_EQ(take(c.conn->publishArr(c.conn, CUnits(units).all(), &c.e)).size(), 2u);
        EXPECT_TRUE(server.waitForRequests("publish")[0].payload == encodeUnits(units));

        static std::string seen;
        c.conn->preSendEvent = [](MsgRequestInfo *info, ExceptionStruct *) {
            seen.assign(info->blob.data, info->blob.dataLen + 1);
            return info;
        };
        EXPECT_EQ(take(c.conn->publishArr(c.conn, CUnits(units).all(), &c.e)).size(), 2u);
        EXPECT_TRUE(seen == encodeUnits(units) + '\0');
        EXPECT_TRUE(server.waitForRequests("publish", 2)[1].payload == encodeUnits(units));
        EXPECT_THAT(server.violations(), IsEmpty());
    }
}

// Its content is never read: the size alone refuses it.
TEST(Connection, RefusesARequestBeyondTheLimitOfAMessage)
{
    TestServer server;
    Connection c(server.port());
    c.connect();
    char byte = 'x';
    MsgUnit unit{const_cast<char *>("<key oid='a'/>"), 1000000000, &byte,
                 const_cast<char *>("<qos/>"), nullptr};
    EXPECT_EQ(take(c.conn->publish(c.conn, &unit, &c.e)), "(null)");
    EXPECT_STREQ(c.e.errorCode, "resource.outOfMemory");
    EXPECT_THAT(c.e.message, HasSubstr("the limit of a message is 1000000000"));
    EXPECT_EQ(c.ping(), "<qos><state id='OK'/></qos>");
    EXPECT_THAT(server.violations(), IsEmpty());
}

// A publishArr of one unit is a publish on the wire: a server may answer it as either.
TEST(Connection, PublishArrTakesAnArrayAnswerOrOneOfAPublish)
{
    auto status = [](const std::string &oid) {
        return "<qos><state id='OK'/><key oid='" + oid + "'/></qos>";
    };
    auto asArray = [&](Peer &peer, const Frame &request) {
        std::vector<Unit> statuses;
        for (const Unit &unit : decodeUnits(request.payload))
            statuses.push_back({status(unit.content), "", ""});
        peer.reply(request, encodeUnits(statuses));
    };
    auto units = [](std::vector<std::string> oids) {
        std::vector<Unit> all;
        for (const std::string &oid : oids)
            all.push_back({"<qos/>", "<key oid='" + oid + "'/>", oid});
        return all;
    };
    const struct {
        const char *name;
        std::vector<Unit> units;
        bool arrayAnswer;
        Strings statuses;
    } cases[] = {
        {"one, answered as a publish", units({"a"}), false, {status("a")}},
        {"one, answered as an array", units({"a"}), true, {status("a")}},
        {"three", units({"a", "b", "c"}), false, {status("a"), status("b"), status("c")}},
        {"none", {}, false, {}},
    };
    TestServer server;
    Connection c(server.port());
    c.connect();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        server.intercept("publish", row.arrayAnswer ? TestServer::Handler(asArray) : nullptr);
        CUnits sent(row.units);
        EXPECT_EQ(take(c.conn->publishArr(c.conn, sent.all(), &c.e)), row.statuses);
        EXPECT_STREQ(c.e.errorCode, "");
    }
    server.intercept("publish", nullptr);
    EXPECT_EQ(take(c.conn->publish(c.conn, CUnits(units({"a"})).first(), &c.e)), status("a"));

    // A plain text cannot stand for several units.
    server.intercept("publish",
                     [](Peer &peer, const Frame &request) { peer.reply(request, "<qos/>"); });
    EXPECT_EQ(take(c.conn->publishArr(c.conn, CUnits(units({"a", "b"})).all(), &c.e)),
              Strings{"(null)"});
    EXPECT_STREQ(c.e.errorCode, "user.response");
}
