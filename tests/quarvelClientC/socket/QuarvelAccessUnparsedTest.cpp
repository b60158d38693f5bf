#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

#include "quarvelClientC/socket/quarvelUnmanaged.h"
#include "tests/quarvelClient/support/Threads.h"
#include "tests/quarvelClientC/support.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace ctest;
using org::quarvel::test::NoNewThreads;

namespace {

using UpdateHandler = std::function<bool(MsgUnitArr *, ExceptionStruct *)>;

const char *const ok = "<qos><state id='OK'/></qos>";
const char *const key = "<key oid='topic'/>";
const Unit message{"<qos/>", key, "text"};
const Strings withUdp{"-plugin/socket/useUdpForOneway", "true"};
const Strings singleThreaded{"-plugin/socket/multiThreaded", "false"};

// A handle with a server of its own.
struct Client {
    explicit Client(const Strings &options = {}, UpdateHandler handler = {}, bool zlib = false)
        : server({zlib}), args(options, server.port()), onUpdate(std::move(handler)),
          xa(getQuarvelAccessUnparsed(args.argc(), args.argv()))
    {
        xa->callerData = this;
        log.attach(xa);
    }
    ~Client()
    {
        free();
        EXPECT_THAT(server.violations(), IsEmpty());
    }

    void free()
    {
        if (xa != nullptr)
            freeQuarvelAccessUnparsed(xa);
        xa = nullptr;
    }

    std::string connect(const char *qos = "<qos></qos>")
    {
        return take(xa->connect(xa, qos, update, &e));
    }
    bool isConnected() { return xa->isConnected(xa); }

    // The response, or the error code. Any thread may call it.
    std::string ping(const std::string &qos = "") { return pingThrough(xa, qos); }

    std::vector<std::future<std::string>> startPings(int count)
    {
        std::vector<std::future<std::string>> pings;
        for (int i = 0; i < count; i++)
            pings.push_back(std::async(std::launch::async, pingThrough, xa, std::to_string(i)));
        return pings;
    }

    std::vector<Unit> waitForUpdates(size_t count)
    {
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return updates.size() >= count;
        }));
        std::lock_guard lock(mutex);
        return updates;
    }

    size_t repliesSent()
    {
        return server.received([](const Frame &f) { return f.type != 'I'; }).size();
    }

    static std::string pingThrough(QuarvelAccessUnparsed *handle, const std::string &qos)
    {
        ExceptionStruct error;
        char *response = handle->ping(handle, qos.c_str(), &error);
        return response != nullptr ? take(response) : error.errorCode;
    }

    static bool update(MsgUnitArr *units, void *handle, ExceptionStruct *error)
    {
        auto *self =
            static_cast<Client *>(static_cast<QuarvelAccessUnparsed *>(handle)->callerData);
        {
            std::lock_guard lock(self->mutex);
            for (const Unit &unit : toUnits(*units))
                self->updates.push_back(unit);
        }
        return !self->onUpdate || self->onUpdate(units, error);
    }

    TestServer server;
    Args args;
    LogLines log;
    UpdateHandler onUpdate;
    std::mutex mutex;
    std::vector<Unit> updates;
    QuarvelAccessUnparsed *xa;
    ExceptionStruct e;
};

void echo(Peer &peer, const Frame &request)
{
    peer.reply(request, request.payload);
}

struct Transport {
    const char *name;
    bool zlib;
    bool udp;
};

void PrintTo(const Transport &transport, std::ostream *out)
{
    *out << transport.name;
}

class OverEachTransport : public testing::TestWithParam<Transport> {
protected:
    OverEachTransport()
        : c({"-dispatch/connection/plugin/socket/compress/type",
             GetParam().zlib ? "zlib:stream" : "",
             "-dispatch/connection/plugin/socket/useUdpForOneway",
             GetParam().udp ? "true" : "false"},
            {}, GetParam().zlib)
    {
        std::string returned = c.connect();
        EXPECT_THAT(returned, HasSubstr(c.server.sessionId()));
    }

    Client c;
};

INSTANTIATE_TEST_SUITE_P(Handle, OverEachTransport,
                         testing::Values(Transport{"tcp", false, false},
                                         Transport{"zlib", true, false},
                                         Transport{"udp", false, true},
                                         Transport{"zlibAndUdp", true, true}));

} // namespace

TEST_P(OverEachTransport, EveryOperationReturnsItsResult)
{
    QuarvelAccessUnparsed *xa = c.xa;
    auto status = [](const std::string &element) {
        return "<qos><state id='OK'/>" + element + "</qos>";
    };
    const Unit binary{"<qos><priority>9</priority></qos>", key, noise(300000)};

    EXPECT_EQ(take(xa->ping(xa, nullptr, &c.e)), ok);
    EXPECT_EQ(take(xa->subscribe(xa, key, nullptr, &c.e)), status("<subscribe id='__subId:1'/>"));
    EXPECT_EQ(take(xa->publish(xa, CUnits({binary}).first(), &c.e)), status("<key oid='topic'/>"));
    EXPECT_TRUE(c.waitForUpdates(1).at(0).content == binary.content);
    EXPECT_TRUE(take(xa->get(xa, key, "<qos/>", &c.e)) == std::vector{binary});

    CUnits two({{"<qos/>", "<key oid='a'/>", ""}, {"<qos/>", "<key oid='b'/>", "\0"s}});
    EXPECT_THAT(take(xa->publishArr(xa, two.all(), &c.e)),
                ElementsAre(status("<key oid='a'/>"), status("<key oid='b'/>")));
    EXPECT_THAT(take(xa->unSubscribe(xa, key, "<qos/>", &c.e)),
                ElementsAre(status("<subscribe id='__subId:1'/>")));
    EXPECT_THAT(take(xa->erase(xa, key, nullptr, &c.e)), ElementsAre(status("<key oid='topic'/>")));
    EXPECT_THAT(take(xa->erase(xa, key, nullptr, &c.e)), IsEmpty());
    EXPECT_THAT(take(xa->get(xa, key, nullptr, &c.e)), IsEmpty());

    EXPECT_TRUE(xa->disconnect(xa, "<qos>bye</qos>", &c.e));
    EXPECT_EQ(c.server.waitForRequests("disconnect")[0].payload, "<qos>bye</qos>");
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(c.log.text(), "");
    EXPECT_EQ(c.ping(), "communication.noConnection");
}

TEST_P(OverEachTransport, OnewayMessagesTravelBothWaysUnanswered)
{
    take(c.xa->subscribe(c.xa, key, "<qos><updateOneway/></qos>", &c.e));
    c.xa->publishOneway(c.xa, CUnits({message, message}).all(), &c.e);
    EXPECT_STREQ(c.e.errorCode, "");

    Frame sent = c.server.waitForRequests("publishOneway")[0];
    EXPECT_EQ(sent.viaUdp, GetParam().udp);
    EXPECT_THAT(decodeUnits(sent.payload), ElementsAre(message, message));
    EXPECT_EQ(c.waitForUpdates(2).size(), 2u);
    EXPECT_EQ(c.ping(), ok);
    c.free();
    c.server.waitForClosed();
    EXPECT_EQ(c.repliesSent(), 0u);
}

TEST_P(OverEachTransport, ConcurrentRequestsAreAnsweredOutOfOrder)
{
    c.server.setFault("ping", Fault::withholdReply);
    auto pings = c.startPings(20);
    std::vector<Frame> requests = c.server.waitForRequests("ping", 20);
    for (auto request = requests.rbegin(); request != requests.rend(); ++request)
        echo(c.server.peer(), *request);
    for (size_t i = 0; i < pings.size(); i++)
        EXPECT_EQ(pings[i].get(), std::to_string(i));
}

TEST_P(OverEachTransport, ServerCloseFailsEveryWaitingRequest)
{
    c.server.setFault("ping", Fault::withholdReply);
    auto pings = c.startPings(3);
    c.server.waitForRequests("ping", 3);
    c.server.peer().close();
    for (auto &ping : pings)
        EXPECT_EQ(ping.get(), "communication.noConnection");
    EXPECT_FALSE(c.isConnected());
    EXPECT_TRUE(eventually([&] {
        return __atomic_load_n(&c.xa->callbackServer->callbackThreadEnded, __ATOMIC_ACQUIRE);
    }));
    EXPECT_EQ(c.connect(), "(null)");
    EXPECT_STREQ(c.e.errorCode, "communication.noConnection");
}

TEST_P(OverEachTransport, NoRequestIsLeftWaitingWhenTheServerClosesUnderLoad)
{
    take(c.xa->subscribe(c.xa, key, nullptr, &c.e));
    std::vector<std::future<std::string>> publishers(8);
    for (auto &publisher : publishers)
        publisher = std::async(std::launch::async, [&] {
            ExceptionStruct e{};
            for (int i = 0; i < 100000 && e.errorCode[0] == '\0'; i++)
                quarvelFree(c.xa->publish(c.xa, CUnits({message}).first(), &e));
            return std::string(e.errorCode);
        });
    c.waitForUpdates(200);
    c.server.peer().close();
    for (auto &publisher : publishers)
        EXPECT_EQ(publisher.get(), "communication.noConnection");
}

TEST_P(OverEachTransport, ReportsTheProgressOfAnIncomingMessage)
{
    std::atomic<size_t> complete{0};
    ProgressFp progress = [](void *data, size_t read, size_t expected) {
        if (read == expected && expected > 10)
            *static_cast<std::atomic<size_t> *>(data) = read;
    };
    SocketReader &reader = c.xa->callbackServer->readFromSocket;
    __atomic_store_n(&reader.progressData, &complete, __ATOMIC_RELEASE);
    __atomic_store_n(&reader.progressFunction, progress, __ATOMIC_RELEASE);
    c.server.intercept("ping", echo);
    c.ping(std::string(100000, 'x'));
    EXPECT_GT(complete, 100000u);
    c.free();
}

// Large contents go out from the caller's units, between the bytes of the message around them;
// requests of several threads do not mix on the wire.
TEST_P(OverEachTransport, LargeMessagesArriveByteForByte)
{
    const std::string large = noise(1500000);
    const std::vector<Unit> units{{"<qos/>", key, large},
                                  {"<qos><a/></qos>", key, "small"},
                                  {"<qos/>", key, large.substr(7)}};
    take(c.xa->subscribe(c.xa, key, nullptr, &c.e));
    EXPECT_EQ(take(c.xa->publishArr(c.xa, CUnits(units).all(), &c.e)).size(), units.size());
    EXPECT_TRUE(c.server.waitForRequests("publish")[0].payload == encodeUnits(units));
    // Each on a thread of its own, in any order.
    std::vector<Unit> updates = c.waitForUpdates(units.size());
    EXPECT_TRUE(
        std::is_permutation(updates.begin(), updates.end(), units.begin(), units.end(),
                            [](const Unit &a, const Unit &b) { return a.content == b.content; }));

    // Each of these takes more than one send.
    std::vector<std::future<size_t>> publishers;
    for (char fill : {'a', 'b', 'c', 'd'}) {
        publishers.push_back(std::async(std::launch::async, [this, fill] {
            CUnits many(
                std::vector<Unit>(40, {"<qos/>", "<key oid='other'/>", std::string(20000, fill)}));
            ExceptionStruct error;
            return take(c.xa->publishArr(c.xa, many.all(), &error)).size();
        }));
    }
    for (auto &publisher : publishers)
        EXPECT_EQ(publisher.get(), 40u);
    std::vector<Frame> sent = c.server.waitForRequests("publish", 5);
    for (size_t i = 1; i < sent.size(); i++) {
        std::vector<Unit> many = decodeUnits(sent[i].payload);
        char fill = many.at(0).content.at(0);
        EXPECT_TRUE(many == std::vector<Unit>(
                                40, {"<qos/>", "<key oid='other'/>", std::string(20000, fill)}))
            << i;
    }
}

TEST(Connect, AddsACallbackElementUnlessThereIsOne)
{
    Client c({"-dispatch/callback/sessionId", "myToken"});
    c.connect("<qos><a/></qos><dropped/>");
    const char *own = "<qos><callback type='OTHER'/></qos><kept/>";
    c.connect(own);

    std::vector<Frame> sent = c.server.waitForRequests("connect", 2);
    EXPECT_EQ(sent[0].sessionId, "");
    EXPECT_EQ(sent[0].payload, "<qos><a/><queue relating='callback'>  <callback type='SOCKET' "
                               "sessionId='myToken'>    socket://127.0.0.1:" +
                                   std::to_string(c.server.peer().port()) +
                                   "  </callback></queue></qos>");
    EXPECT_EQ(sent[1].payload, own);
}

TEST(Connect, RefusesWhatWouldNotMakeAValidQos)
{
    const std::pair<const char *, std::string> cases[] = {
        {nullptr, "id"},
        {"<qos/>", "id"},
        {"<qos></qos>", "x' type='OTHER"},
        {"<qos></qos>", std::string(256, 'x')},
    };
    for (const auto &[qos, callbackSessionId] : cases) {
        Client c({"-dispatch/callback/sessionId", callbackSessionId});
        EXPECT_EQ(c.connect(qos), "(null)");
        EXPECT_STREQ(c.e.errorCode, "user.illegalargument");
    }
}

TEST(Connect, CanBeRepeatedAfterAFailedInitialize)
{
    const char *portKey = "dispatch/connection/plugin/socket/port";
    Client c;
    setenv(portKey, std::to_string(unusedPort()).c_str(), 1);
    c.connect();
    unsetenv(portKey);
    EXPECT_STREQ(c.e.errorCode, "user.configuration");
    EXPECT_FALSE(c.isConnected());
    c.connect();
    EXPECT_EQ(c.ping(), ok);
}

TEST(Requests, BadArgumentsAreErrors)
{
    Client c;
    QuarvelAccessUnparsed *xa = c.xa;
    EXPECT_EQ(c.ping(), "communication.noConnection");
    EXPECT_EQ(xa->ping(nullptr, nullptr, &c.e), nullptr);
    EXPECT_STREQ(c.e.errorCode, "user.illegalArgument");
    ASSERT_TRUE(xa->initialize(xa, nullptr, &c.e));
    EXPECT_EQ(c.ping(), "user.notConnected");
    c.connect();
    EXPECT_EQ(xa->ping(xa, nullptr, nullptr), nullptr);

    MsgUnitArr hollow{0, "", 2, nullptr};
    const std::function<void()> calls[] = {
        [&] { xa->publish(xa, nullptr, &c.e); },
        [&] { xa->publishArr(xa, nullptr, &c.e); },
        [&] { xa->publishOneway(xa, &hollow, &c.e); },
        [&] { xa->subscribe(xa, nullptr, "", &c.e); },
        [&] { xa->unSubscribe(xa, nullptr, "", &c.e); },
        [&] { xa->erase(xa, nullptr, "", &c.e); },
        [&] { xa->get(xa, nullptr, "", &c.e); },
    };
    for (const auto &call : calls) {
        initializeQuarvelException(&c.e);
        call();
        EXPECT_STREQ(c.e.errorCode, "user.illegalargument") << &call - calls;
    }
    EXPECT_EQ(c.ping(), ok);
}

TEST(Requests, AFaultyServerIsReported)
{
    const struct {
        Fault fault;
        const char *errorCode, *message;
        bool staysConnected;
    } cases[] = {
        {Fault::exceptionReply, "user.security.authorization", "Not allowed", true},
        {Fault::closeMidFrame, "communication.noConnection", "server side EOF", false},
        {Fault::badLengthField, "communication.noConnection", "server side EOF", false},
    };
    for (const auto &row : cases) {
        Client c;
        c.connect();
        c.server.setFault("subscribe", row.fault);
        EXPECT_EQ(c.xa->subscribe(c.xa, key, nullptr, &c.e), nullptr);
        EXPECT_STREQ(c.e.errorCode, row.errorCode);
        EXPECT_THAT(c.e.message, EndsWith(row.message));
        EXPECT_EQ(c.e.remote, 1);
        EXPECT_EQ(c.isConnected(), row.staysConnected);
    }
}

TEST(Requests, AMalformedResponseIsAnErrorThatTheHandleSurvives)
{
    Client c;
    c.connect();
    auto overrun = [](Peer &peer, const Frame &request) {
        peer.reply(request, "q\0k\0"s + "99\0short"s);
    };
    c.server.intercept("get", overrun);
    c.server.intercept("erase", overrun);
    c.server.intercept("subscribe", [](Peer &peer, const Frame &request) {
        peer.send({'E', request.requestId, request.method, "", ""});
    });

    EXPECT_EQ(c.xa->get(c.xa, key, nullptr, &c.e), nullptr);
    EXPECT_STREQ(c.e.errorCode, "user.response");
    EXPECT_EQ(c.xa->erase(c.xa, key, nullptr, &c.e), nullptr);
    EXPECT_STREQ(c.e.errorCode, "user.response");
    EXPECT_EQ(c.xa->subscribe(c.xa, key, nullptr, &c.e), nullptr);
    EXPECT_STREQ(c.e.errorCode, "user.response");
    EXPECT_EQ(c.ping(), ok);
}

TEST(Requests, TimeOutAndDropTheLateResponse)
{
    Client c;
    c.connect();
    c.server.setFault("ping", Fault::withholdReply);
    c.xa->responseTimeout = 100;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ping(), "communication.responseTimeout");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    // Taken for a callback, a stray "ping" would be answered.
    c.server.peer().reply(c.server.waitForRequests("ping")[0], encodeUnits({message}));
    c.server.setFault("ping", Fault::delayReply);
    c.xa->responseTimeout = 0;
    EXPECT_EQ(c.ping(), ok);
    EXPECT_THAT(c.log.text(), HasSubstr("RequestId '2' is not registered"));
    EXPECT_EQ(c.repliesSent(), 0u);
}

TEST(Requests, APingIsBoundedEvenWithoutAResponseTimeOut)
{
    Client c({"-plugin/socket/pingResponseTimeout", "200"});
    c.connect();
    EXPECT_EQ(c.xa->responseTimeout, 2147483647L);
    c.server.setFault("ping", Fault::withholdReply);
    c.server.setFault("subscribe", Fault::delayReply);
    auto pingFailure = [&] {
        EXPECT_EQ(c.xa->ping(c.xa, nullptr, &c.e), nullptr);
        EXPECT_STREQ(c.e.errorCode, "communication.responseTimeout");
        return std::string(c.e.message);
    };
    EXPECT_THAT(pingFailure(), HasSubstr("timed out after blocking 200 millis"));
    EXPECT_EQ(take(c.xa->subscribe(c.xa, key, nullptr, &c.e)),
              "<qos><state id='OK'/><subscribe id='__subId:1'/></qos>");

    c.xa->responseTimeout = 100;
    c.xa->pingResponseTimeout = 0;
    EXPECT_THAT(pingFailure(), HasSubstr("timed out after blocking 100 millis"));
}

TEST(Requests, APingWhoseAnswerArrivesSlowlyButSteadilyComesBack)
{
    // Each byte comes well within the limit, the whole of the slow part far beyond it.
    const auto gap = 100ms;
    const std::string answered = "<qos/>";
    const struct {
        const char *name;
        size_t slowBytes;
    } cases[] = {
        {"the length field", 10},
        {"the whole answer", SIZE_MAX},
    };
    for (const auto &row : cases) {
        Client c({"-plugin/socket/pingResponseTimeout", "300"});
        c.connect();
        c.server.intercept("ping", [&](Peer &peer, const Frame &request) {
            const std::string answer =
                encodeFrame({'R', request.requestId, request.method, "", answered});
            for (size_t i = 0; i < answer.size(); i++) {
                if (i < row.slowBytes)
                    std::this_thread::sleep_for(gap);
                peer.sendBytes(answer.substr(i, 1));
            }
        });
        EXPECT_EQ(c.ping(), answered) << row.name;
    }
}

TEST(Requests, ResponsesThatRaceTheTimeOutReachOnlyTheirSender)
{
    Client c;
    c.connect();
    c.server.intercept("ping", [](Peer &peer, const Frame &request) {
        std::this_thread::sleep_for(std::stoi(request.payload) * 3us);
        echo(peer, request);
    });
    c.xa->responseTimeout = 1;
    for (int delay = 200; delay < 400; delay++) {
        EXPECT_THAT(c.ping(std::to_string(delay)),
                    testing::AnyOf(std::to_string(delay), "communication.responseTimeout"));
        std::this_thread::sleep_for(1ms);
    }
    c.xa->responseTimeout = 0;
    EXPECT_EQ(c.ping("0"), "0");
}

TEST(Requests, OnlyAHundredCanWait)
{
    Client c;
    c.connect();
    c.server.setFault("ping", Fault::withholdReply);
    auto pings = c.startPings(100);
    std::vector<Frame> requests = c.server.waitForRequests("ping", 100);
    EXPECT_EQ(c.ping(), "user.internal");
    for (const Frame &request : requests)
        echo(c.server.peer(), request);
    for (size_t i = 0; i < pings.size(); i++)
        EXPECT_EQ(pings[i].get(), std::to_string(i));
}

TEST(Requests, DoNotHangAfterTheCallbackServerWasShutDown)
{
    Client c;
    c.connect();
    c.xa->callbackServer->shutdown(c.xa->callbackServer);
    EXPECT_EQ(c.ping(), "communication.noConnection");
}

TEST(Updates, AreAnsweredAsTheUpdateFunctionSays)
{
    auto handler = [](MsgUnitArr *units, ExceptionStruct *e) {
        std::string content = toUnits(*units).at(0).content;
        EXPECT_STREQ(units->secretSessionId, "DefaultReplyTokenXy");
        EXPECT_EQ(units->oneway != 0, content == "fail oneway");
        if (content == "accept")
            units->msgUnitArr[0].returnQos = strcpyAlloc("<qos>mine</qos>");
        if (content.rfind("fail", 0) == 0)
            *e = {0, "user.update.error", "why"};
        return content == "accept";
    };
    for (const Strings &options : {Strings{}, singleThreaded}) {
        Client c(options, handler);
        c.connect();
        Peer &peer = c.server.peer();
        peer.invoke("update", {{"", key, "no reply"}});
        peer.invoke("updateOneway", {{"", key, "fail oneway"}});
        peer.invoke("unknown", {message});

        Frame accepted =
            c.server.waitForReply(peer.invoke("update", {{"", key, "accept"}, message}));
        EXPECT_EQ(encodeFrame(accepted),
                  encodeFrame({'R', accepted.requestId, "update", "DefaultReplyTokenXy",
                               encodeUnits({{"<qos>mine</qos>", "", ""}, {"<qos/>", "", ""}})}));

        Frame failed = c.server.waitForReply(peer.invoke("update", {{"", key, "fail"}}));
        EXPECT_EQ(failed.type, 'E');
        EXPECT_THAT(decodeUnits(failed.payload),
                    ElementsAre(Unit{"user.update.error", "",
                                     "user.update.error\0\0\0\0why\0\0\0\0\0\0\0"s}));

        peer.send({'I', "broken", "update", "", "q\0k\0"s + "99\0short"s});
        EXPECT_EQ(decodeUnits(c.server.waitForReply("broken").payload).at(0).qos, "user.response");

        c.waitForUpdates(5);
        c.free();
        c.server.waitForClosed();
        EXPECT_EQ(c.repliesSent(), 3u);
    }
}

TEST(Updates, AndPingsAreAcknowledgedWithoutAnUpdateFunction)
{
    Client c;
    ASSERT_TRUE(c.xa->initialize(c.xa, nullptr, &c.e));
    c.connect();
    Peer &peer = c.server.peer();
    auto answerTo = [&](const char *method, const std::vector<Unit> &units) {
        return decodeUnits(c.server.waitForReply(peer.invoke(method, units)).payload);
    };
    EXPECT_THAT(answerTo("update", {message}), ElementsAre(Unit{ok, "", ""}));
    EXPECT_EQ(answerTo("ping", {message, message}), std::vector(2, Unit{"<qos/>", "", ""}));
    EXPECT_THAT(answerTo("ping", {}), IsEmpty());
    EXPECT_THAT(c.waitForUpdates(0), IsEmpty());

    const std::string requestId(255, 'r'), sessionId(255, 's');
    peer.send({'I', requestId, "ping", sessionId, ""});
    EXPECT_EQ(c.server.waitForReply(requestId).sessionId, sessionId);
}

TEST(Updates, RunSideBySideWhileARequestWaitsAndMayMakeRequests)
{
    constexpr int count = 150; // more than a signed byte counts
    std::promise<void> release;
    std::shared_future<void> released = release.get_future();
    Client c({"-plugin/socket/maxUpdateThreads", std::to_string(count + 1)},
             [&](MsgUnitArr *units, ExceptionStruct *e) {
                 if (toUnits(*units).at(0).content == "ask")
                     EXPECT_THAT(take(c.xa->get(c.xa, key, nullptr, e)), IsEmpty());
                 else
                     EXPECT_EQ(released.wait_for(30s), std::future_status::ready);
                 return true;
             });
    c.connect();
    c.server.setFault("ping", Fault::withholdReply);
    auto pings = c.startPings(1);
    Frame request = c.server.waitForRequests("ping")[0];

    for (int i = 0; i < count; i++)
        c.server.peer().invoke("update", {message});
    c.waitForUpdates(count);
    EXPECT_EQ(__atomic_load_n(&c.xa->runningUpdateThreads, __ATOMIC_RELAXED), count);
    c.server.waitForReply(c.server.peer().invoke("update", {{"", key, "ask"}}));
    echo(c.server.peer(), request);
    EXPECT_EQ(pings[0].get(), "0");

    release.set_value();
    c.server.waitFor([](const Frame &f) { return f.type == 'R'; }, count + 1);
}

TEST(Updates, AFloodHasNoMoreThanTheLimitInDeliveryAtOnceAndLosesNothing)
{
    // The updates hold until the reader waits for a place, or until every one has come.
    constexpr int limit = 3;
    constexpr size_t count = 60;
    std::mutex mutex;
    std::condition_variable changed;
    size_t entered = 0;
    bool released = false;
    int inside = 0;
    int most = 0;
    Client c({"-plugin/socket/maxUpdateThreads", std::to_string(limit), "-logLevel", "TRACE"},
             [&](MsgUnitArr *, ExceptionStruct *) {
                 std::unique_lock lock(mutex);
                 ++entered;
                 most = std::max(most, ++inside);
                 changed.notify_all();
                 EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return released; }));
                 --inside;
                 return true;
             });
    c.connect();
    std::vector<Unit> sent;
    std::string flood;
    for (size_t i = 0; i < count; i++) {
        sent.push_back(Unit{"", key, std::to_string(i)});
        flood += encodeFrame({'I', "flood:" + std::to_string(i), "update",
                              c.server.peer().callbackSessionId(), encodeUnits({sent.back()})});
    }
    ASSERT_TRUE(c.server.peer().sendBytes(flood));
    const char *const waits = "update threads are in delivery, reading waits";
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return entered == count || c.log.text().find(waits) != std::string::npos;
    }));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    const std::vector<Frame> replies =
        c.server.waitFor([](const Frame &f) { return f.type == 'R'; }, count);
    EXPECT_EQ(replies.size(), count);
    std::vector<Unit> delivered = c.waitForUpdates(count);
    std::sort(delivered.begin(), delivered.end(), [](const Unit &a, const Unit &b) {
        return std::stoul(a.content) < std::stoul(b.content);
    });
    EXPECT_EQ(delivered, sent);
    std::lock_guard lock(mutex);
    EXPECT_LE(most, limit);
}

TEST(Updates, PastTheLimitTheReaderReadsOnWhileARequestWaitsForTheAnswerBehindAnUpdate)
{
    // The one place is taken by an update that waits for the get, whose answer comes behind
    // another update.
    const struct {
        const char *name;
        bool fromTheUpdate; // else from another thread, which the update waits for
    } cases[] = {{"the update's own request", true},
                 {"a request that the update waits for", false}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        std::promise<std::string> asked;
        std::shared_future<std::string> answer = asked.get_future();
        Client c(
            {"-plugin/socket/maxUpdateThreads", "1", "-plugin/socket/responseTimeout", "20000"},
            [&](MsgUnitArr *units, ExceptionStruct *) {
                if (toUnits(*units).at(0).content != "ask")
                    return true;
                const auto get = [&c] {
                    ExceptionStruct e;
                    MsgUnitArr *got = c.xa->get(c.xa, key, nullptr, &e);
                    freeMsgUnitArr(got);
                    return std::string(got != nullptr ? "answered" : e.errorCode);
                };
                if (row.fromTheUpdate)
                    asked.set_value(get());
                else
                    EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
                return true;
            });
        c.connect();
        c.server.intercept("get", [&](Peer &peer, const Frame &request) {
            peer.invoke("update", {{"", key, "ahead of the answer"}});
            c.server.serve(peer, request);
        });
        c.server.peer().invoke("update", {{"", key, "ask"}});
        if (!row.fromTheUpdate) {
            c.waitForUpdates(1);
            ExceptionStruct e;
            MsgUnitArr *got = c.xa->get(c.xa, key, nullptr, &e);
            freeMsgUnitArr(got);
            asked.set_value(got != nullptr ? "answered" : e.errorCode);
        }
        EXPECT_EQ(answer.get(), "answered");
        EXPECT_EQ(c.waitForUpdates(2).size(), 2u);
        c.server.waitFor([](const Frame &f) { return f.type == 'R'; }, 2);
    }
}

TEST(Updates, KeepTheirOrderOnTheCallbackThread)
{
    Client c(singleThreaded);
    c.connect();
    std::vector<Unit> sent;
    for (int i = 0; i < 100; i++)
        c.server.peer().invoke("update", {sent.emplace_back(Unit{"", key, std::to_string(i)})});
    EXPECT_EQ(c.waitForUpdates(100), sent);
}

TEST(Updates, OnTheReadingThreadMayNotWaitForAResponse)
{
    std::promise<Strings> outcome;
    Client c(singleThreaded, [&](MsgUnitArr *, ExceptionStruct *) {
        Client &self = *static_cast<Client *>(c.xa->callerData);
        ExceptionStruct e;
        self.xa->publishOneway(self.xa, CUnits({message}).all(), &e);
        Strings codes{e.errorCode, self.ping()};
        EXPECT_EQ(self.xa->get(self.xa, key, nullptr, &e), nullptr);
        codes.push_back(e.errorCode);
        codes.push_back(e.message);
        outcome.set_value(codes);
        return true;
    });
    c.connect();
    c.server.peer().invoke("update", {message});
    EXPECT_THAT(outcome.get_future().get(),
                ElementsAre("", "user.wrongApiUsage", "user.wrongApiUsage",
                            HasSubstr("get() would wait forever")));
    c.server.waitForRequests("publishOneway");
    EXPECT_EQ(c.ping(), ok);
}

TEST(Updates, AreDeliveredWhenNoThreadCanBeStarted)
{
    std::promise<std::string> seen;
    Client c({}, [&](MsgUnitArr *, ExceptionStruct *e) {
        seen.set_value(e->errorCode);
        return true;
    });
    c.connect();

    Frame reply = [&] {
        NoNewThreads noThreads;
        return c.server.waitForReply(c.server.peer().invoke("update", {message}));
    }();

    EXPECT_EQ(reply.type, 'R');
    EXPECT_EQ(seen.get_future().get(), "resource.tooManyThreads");
}

TEST(Udp, BadDatagramsHarmNeitherChannel)
{
    Client c(withUdp);
    c.connect();
    c.server.setFault("ping", Fault::withholdReply);
    auto pings = c.startPings(1);
    Frame request = c.server.waitForRequests("ping")[0];

    Peer &peer = c.server.peer();
    for (const std::string &datagram :
         {""s, "garbage that is no length"s, "       999short"s,
          encodeFrame({'R', request.requestId, "ping", "", "forged"})})
        peer.sendDatagram(datagram);
    peer.invoke("updateOneway", {message}, true);
    EXPECT_THAT(c.waitForUpdates(1), ElementsAre(message));

    c.xa->publishOneway(c.xa, CUnits({{"", key, std::string(70000, 'x')}}).all(), &c.e);
    EXPECT_STREQ(c.e.errorCode, "user.connect");

    echo(peer, request);
    EXPECT_EQ(pings[0].get(), "0");
}

TEST(Free, WaitsForASlowUpdateFunction)
{
    const std::pair<Strings, std::chrono::milliseconds> cases[] = {
        {{}, 1500ms},
        {singleThreaded, 2500ms},
        {{"-plugin/socket/multiThreaded", "false", "-plugin/socket/detachCbThread", "false"},
         100ms},
    };
    for (const auto &row : cases) {
        std::atomic<bool> finished{false};
        Client c(row.first, [&](MsgUnitArr *, ExceptionStruct *) {
            std::this_thread::sleep_for(row.second);
            EXPECT_TRUE(eventually([&] { return !c.isConnected(); }));
            EXPECT_EQ(c.ping(), "communication.noConnection");
            return finished = true;
        });
        c.connect();
        c.server.peer().invoke("update", {message});
        c.waitForUpdates(1);
        c.free();
        EXPECT_TRUE(finished);
    }
}

TEST(Free, FailsTheRequestsThatStillWait)
{
    Client c(withUdp);
    c.connect();
    c.server.setFault("ping", Fault::withholdReply);
    auto pings = c.startPings(5);
    c.server.waitForRequests("ping", 5);
    c.free();
    for (auto &ping : pings)
        EXPECT_EQ(ping.get(), "communication.noConnection");
}

TEST(Free, CanBeCalledFromTheUpdateFunction)
{
    for (const char *multiThreaded : {"true", "false"}) {
        // The handle outlives the call, so it gets a copy of its arguments.
        TestServer server;
        Args args({"-plugin/socket/multiThreaded", multiThreaded}, server.port());
        QuarvelAccessUnparsed *xa = getQuarvelAccessUnparsedUnmanaged(args.argc(), args.argv());
        std::atomic<bool> returned{false};
        xa->callerData = &returned;
        UpdateFp update = [](MsgUnitArr *, void *data, ExceptionStruct *) {
            auto *handle = static_cast<QuarvelAccessUnparsed *>(data);
            auto *flag = static_cast<std::atomic<bool> *>(handle->callerData);
            freeQuarvelAccessUnparsed(handle);
            return *flag = true;
        };
        ExceptionStruct e;
        take(xa->connect(xa, "<qos></qos>", update, &e));
        const std::string descriptor = "/proc/self/fd/" + std::to_string(xa->connection->ownedTcp);
        server.peer().invoke("update", {message});
        EXPECT_TRUE(eventually([&] { return returned && access(descriptor.c_str(), F_OK) != 0; }));
    }
}

TEST(Free, TellsWhenTheReleaseHasEnded)
{
    struct Release {
        bool threadless;
        std::promise<void> ended;
        std::atomic<bool> updateReturned{false};
        std::atomic<bool> endedAfterUpdate{false};
    };
    const struct {
        Strings options;
        bool threadless; // no thread can be started for the release
    } cases[] = {
        {{"-plugin/socket/multiThreaded", "true"}, false},
        {{"-plugin/socket/multiThreaded", "false"}, false},
        {{"-plugin/socket/multiThreaded", "true"}, true},
        {{"-plugin/socket/multiThreaded", "false"}, true},
        {{"-plugin/socket/multiThreaded", "false", "-plugin/socket/detachCbThread", "false"}, true},
        {{"-plugin/socket/useUdpForOneway", "true", "-plugin/socket/multiThreaded", "false"}, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(testing::PrintToString(row.options) + (row.threadless ? " threadless" : ""));
        TestServer server;
        Args args(row.options, server.port());
        QuarvelAccessUnparsed *xa = getQuarvelAccessUnparsed(args.argc(), args.argv());
        LogLines log;
        log.attach(xa);
        Release release;
        release.threadless = row.threadless;
        xa->callerData = &release;
        xa->releasedData = &release;
        xa->releasedFunction = [](void *data) {
            auto *self = static_cast<Release *>(data);
            self->endedAfterUpdate = self->updateReturned.load();
            self->ended.set_value();
        };
        UpdateFp update = [](MsgUnitArr *, void *data, ExceptionStruct *) {
            auto *handle = static_cast<QuarvelAccessUnparsed *>(data);
            auto *self = static_cast<Release *>(handle->callerData);
            if (self->threadless) {
                NoNewThreads noThreads;
                freeQuarvelAccessUnparsed(handle);
            } else {
                freeQuarvelAccessUnparsed(handle);
            }
            std::this_thread::sleep_for(50ms); // the release must not end meanwhile
            self->updateReturned = true;
            return true;
        };
        ExceptionStruct e;
        take(xa->connect(xa, "<qos></qos>", update, &e));
        server.peer().invoke("update", {message});
        EXPECT_EQ(release.ended.get_future().wait_for(30s), std::future_status::ready);
        EXPECT_TRUE(release.endedAfterUpdate);
        server.waitForClosed();
        EXPECT_EQ(log.text().find("the handle is released by the thread of this update") !=
                      std::string::npos,
                  row.threadless);
    }

    Client c;
    c.connect();
    bool ended = false;
    c.xa->releasedData = &ended;
    c.xa->releasedFunction = [](void *data) { *static_cast<bool *>(data) = true; };
    c.free();
    EXPECT_TRUE(ended);
}

TEST(Logging, ShowsNoSecretAtAnyLevel)
{
    testing::internal::CaptureStdout();
    Client c({"-logLevel", "PLAIN", "-dispatch/callback/sessionId", "callbackSecret"});
    c.connect(
        "<qos><securityService><![CDATA[<passwd>loginSecret</passwd>]]></securityService></qos>");
    c.server.waitForReply(c.server.peer().invoke("update", {message}));
    c.server.intercept("ping", [](Peer &peer, const Frame &request) {
        peer.replyException(request, "user.expired", "Session " + request.sessionId + " is gone");
    });
    c.ping();
    c.free();
    std::string output = testing::internal::GetCapturedStdout() + c.log.text();

    for (const char *shown : {"Sending now", "bytes from socket", "Session [hidden] is gone"})
        EXPECT_THAT(output, HasSubstr(shown));
    for (const char *secret : {"loginSecret", "callbackSecret", "test-4711"})
        EXPECT_THAT(output, Not(HasSubstr(secret)));
}

TEST(Usage, HoldsTheOptionsOfAllThreeRecords)
{
    char usage[QUARVEL_MAX_USAGE_LEN];
    EXPECT_THAT(
        quarvelAccessUnparsedUsage(usage),
        testing::AllOf(StartsWith("\n   -dispatch/connection/plugin/socket/hostname [localhost]\n" +
                                  std::string(23, ' ') + "Where to find quarvel.\n"),
                       HasSubstr("calls.\n   -dispatch/callback/plugin/socket/hostname"),
                       EndsWith("TRACE | DUMP [WARN]")));
}
