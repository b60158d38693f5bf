/*
 * Drives a SocketDriver against a scripted server in the same process and checks both ends: what
 * calls return or throw, and which frames the server got. Most tests connect first, then use
 * intercept or setFault to change, delay or withhold the server's answer. Updates go the other
 * way, by invoke on a peer, and waitForReply fetches what the driver answered. Updates do not run
 * on the test's thread, so events, futures and recorders carry the order between threads. Several
 * tests that loop over configurations end a round with dropDriver and replaceServer, so that
 * connections and requests are counted from the start again.
 */
#include "quarvelClient/client/protocol/socket/SocketDriver.h"

#include "quarvelClient/client/protocol/I_ProgressListener.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/DriverTest.h"

#include <future>
#include <optional>

namespace org::quarvel::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using client::key::SubscribeKey;
using client::key::UnSubscribeKey;
using client::qos::EraseQos;
using client::qos::GetQos;
using client::qos::SubscribeQos;
using client::qos::UnSubscribeQos;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;
using testserver::Fault;
using testserver::Frame;
using testserver::Peer;
using testserver::Unit;
using util::MessageUnit;

// Serves for two things: the server's answer to a ping, and what the driver itself returns for an
// update when no callback client is set.
const char *const ok = "<qos><state id='OK'/></qos>";

/// Keeps the largest complete message it was told of.
class ProgressRecorder : public client::protocol::I_ProgressListener {
public:
    void progress(const std::string &name, unsigned long currBytesRead,
                  unsigned long nbytes) override
    {
        EXPECT_EQ(name, "");
        // Calls about a part of a message are skipped, and keeping the maximum means that a small
        // message arriving later cannot hide the size of a large one.
        if (currBytesRead == nbytes && nbytes > complete)
            complete = nbytes;
    }

    // Written by the thread that reports progress while the test reads and resets it, hence
    // atomic.
    std::atomic<unsigned long> complete{0};
};

MessageUnit message(Global &global, const std::string &oid, const std::string &content = "text")
{
    util::key::MsgKeyData key(global);
    key.setOid(oid);
    return MessageUnit(key, content, util::qos::MsgQosData(global));
}

/// The driver's location before initialize.
std::string plainMe(Global &global)
{
    // initialize("tev") appends "-tev" to this, and a later initialize("other") replaces that
    // suffix instead of adding a second one.
    return "SocketDriver-" + util::lexical_cast<std::string>(static_cast<const void *>(&global));
}

using Requests = std::vector<std::pair<std::string, std::function<void()>>>;

class SocketDriverTest : public DriverTest {
protected:
    /// One call of each request that the server answers, under the name of its method.
    Requests answeredRequests(const SubscribeKey &key)
    {
        // The lambdas hold key by reference, so it must outlive the list. The names double as the
        // method names that the server sees, which intercept needs; publishArr is not here because
        // it arrives at the server as "publish".
        return {
            {"subscribe", [&] { driver().subscribe(key, SubscribeQos(global())); }},
            {"get", [&] { driver().get(key, GetQos(global())); }},
            {"unSubscribe", [&] { driver().unSubscribe(key, UnSubscribeQos(global())); }},
            {"publish", [&] { driver().publish(message(global(), "topic")); }},
            {"erase", [&] { driver().erase(key, EraseQos(global())); }},
            {"ping", [&] { driver().ping("<qos/>"); }},
        };
    }
};

} // namespace

TEST_F(SocketDriverTest, TakesTheLogLevelFromItsLogUnlessOneIsSet)
{
    // Either of call and trace is enough for TRACE, dump alone gives DUMP, and with all three off
    // the property stays unset.
    const struct {
        bool call, trace, dump;
        const char *expected;
    } cases[] = {
        {false, true, false, "TRACE"},
        {true, false, false, "TRACE"},
        {false, false, true, "DUMP"},
        {false, false, false, ""},
    };
    for (const auto &row : cases) {
        // The level a driver picks is stored as a property of its Global. Without a fresh
        // configuration the next row would find it there and take it for one that the user has
        // set.
        reconfigure({});
        setLogLevels(row.call, row.trace, row.dump);
        auto &factory = client::protocol::socket::SocketDriverFactory::getFactory(global());
        const Console console = captureConsole([&] {
            factory.getDriverInstance(&global());
            factory.killDriverInstance(&global());
        });
        EXPECT_EQ(global().getProperty().get("logLevel", ""), row.expected);
        if (row.expected[0] == 'T') {
            EXPECT_THAT(console.out, HasSubstr("Created handle: -logLevel=TRACE"));
        }
    }

    // A level that was set wins over the one derived from the log, and creating a driver leaves it
    // as it is.
    reconfigure({{"logLevel", "ERROR"}});
    auto &factory = client::protocol::socket::SocketDriverFactory::getFactory(global());
    factory.getDriverInstance(&global());
    factory.killDriverInstance(&global());
    EXPECT_EQ(global().getProperty().get("logLevel", ""), "ERROR");

    reconfigure({});
    setenv("logLevel", "INFO", 1);
    factory.getDriverInstance(&global());
    factory.killDriverInstance(&global());
    // The variable is gone before the property is read, so INFO can be found only if it was stored
    // in the property by then. This shows that the environment counts as setting the level too.
    unsetenv("logLevel");
    EXPECT_EQ(global().getProperty().get("logLevel", ""), "INFO");
}

TEST_F(SocketDriverTest, ConvertsExceptionsBothWays)
{
    // An empty error code has no meaning to pass on and becomes internal.unknown; the same record
    // with a code keeps it.
    ExceptionStruct record{1, "", "lost"};
    QuarvelException e = driver().convertFromSocketException(record);
    EXPECT_EQ(e.getErrorCodeStr(), "internal.unknown");
    strncpy0(record.errorCode, "communication.noConnection", sizeof record.errorCode);
    e = driver().convertFromSocketException(record);
    EXPECT_EQ(e.getErrorCodeStr(), "communication.noConnection");
    EXPECT_EQ(e.getRawMessage(), "lost");
    EXPECT_EQ(e.getLocation(), driver().me());
    EXPECT_EQ(e.getNode(), "");
    EXPECT_EQ(e.getLang(), "en");

    // Both texts are longer than the struct's fields: the code of 60 characters is cut to 55, and
    // the message to 1023. What is cut is the full getMessage() text, not the raw message of 2000
    // characters.
    const QuarvelException big(std::string(60, 'c'), "node", "where", "en", std::string(2000, 'm'));
    const ExceptionStruct converted = SocketDriver::convertToSocketException(big);
    EXPECT_EQ(converted.remote, 0);
    EXPECT_EQ(std::string(converted.errorCode), std::string(55, 'c'));
    EXPECT_EQ(std::string(converted.message), big.getMessage().substr(0, 1023));
}

TEST_F(SocketDriverTest, GivesTheLocalEndOfItsConnectionAsCallbackAddress)
{
    // Host and port are both empty before there is a connection, which leaves just the
    // punctuation.
    EXPECT_EQ(driver().getCbAddress(), "socket://:");
    UpdateRecorder client;
    driver().initialize("tev", client);
    const std::string address = driver().getCbAddress();
    EXPECT_EQ(address, "socket://127.0.0.1:" + std::to_string(server().peer().port()));
    EXPECT_EQ(driver().me(), plainMe(global()) + "-tev");

    driver().connect(connectQos());
    const testserver::ConnectionInfo seen = server().connection();
    // The server's view of the remote end must equal the driver's view of its local end, since the
    // server recognises the callback address by it.
    EXPECT_EQ(address, "socket://" + seen.address + ":" + std::to_string(seen.port));
    const std::string sent = seen.connectQos;
    EXPECT_THAT(sent, HasSubstr(" " + address + "\n"));
    EXPECT_THAT(sent, Not(HasSubstr("<callback type='SOCKET' sessionId='DefaultReplyTokenXy'>")));

    // Initializing again with the same client is allowed. It changes the name but keeps the
    // connection, as the unchanged address shows.
    driver().initialize("other", client);
    EXPECT_EQ(driver().me(), plainMe(global()) + "-other");
    EXPECT_EQ(driver().getCbAddress(), address);
    EXPECT_TRUE(driver().shutdownCb());
    EXPECT_EQ(driver().getCbAddress(), "socket://:" + std::to_string(server().peer().port()));
    EXPECT_EQ(driver().getCallbackClient(), nullptr);
}

TEST_F(SocketDriverTest, ServesOneCallbackClientAndOneLoginAtATime)
{
    UpdateRecorder first, second;
    connect(&first);
    // A different client is refused as long as the first is set, and the refusal must leave both
    // the client and the driver's name untouched.
    QuarvelException refused = failureOf([&] { driver().initialize("other", second); });
    EXPECT_EQ(refused.getErrorCodeStr(), "user.wrongApiUsage");
    EXPECT_EQ(refused.getLocation(), plainMe(global()) + "-tev::initialize");
    EXPECT_EQ(driver().getCallbackClient(), &first);
    EXPECT_EQ(driver().me(), plainMe(global()) + "-tev");

    refused = failureOf([&] { driver().connect(connectQos("other")); });
    EXPECT_EQ(refused.getErrorCodeStr(), "user.wrongApiUsage");
    EXPECT_EQ(refused.getLocation(), driver().me() + "::connect");
    EXPECT_EQ(driver().getLoginName(), "client/tev");
    // The second connect is turned down on this side, before anything is sent, so the server has
    // still seen one.
    EXPECT_EQ(server().waitForRequests("connect").size(), 1u);

    // Clearing the client makes room for another one without ending the login.
    driver().clearCallbackClient();
    driver().initialize("other", second);
    EXPECT_EQ(driver().getCallbackClient(), &second);
}

TEST_F(SocketDriverTest, WithoutServerInitializeOnlyWarnsAndConnectFails)
{
    // After restart the server takes no connections until acceptAgain, which stands in for a
    // server that is not running.
    server().restart();
    UpdateRecorder client;
    // A missing server is a warning here and an exception in connect, so a client may register its
    // callbacks before the server is up.
    driver().initialize("tev", client);
    EXPECT_EQ(takeProblems(), "WARN Connection to quarvel failed, please start the server or "
                              "check your configuration\n\n");
    EXPECT_EQ(driver().getCbAddress(), "socket://:");
    EXPECT_FALSE(driver().isLoggedIn());

    // The same QoS object is used for the failing and the succeeding connect. The failure must
    // leave it usable, and the success writes the address of the new connection into it.
    ConnectQosRef qos = connectQos();
    QuarvelException failure = failureOf([&] { driver().connect(qos); });
    EXPECT_EQ(failure.getErrorCodeStr(), "user.configuration");
    EXPECT_EQ(failure.getLocation(), driver().me() + "::connect");
    EXPECT_EQ(driver().getCbAddress(), "socket://:");

    server().acceptAgain();
    ConnectQosRef answer = driver().connect(qos);
    EXPECT_EQ(answer->getSecretSessionId(), server().sessionId());
    EXPECT_EQ(qos->getCbAddress()->getRawAddress(),
              "socket://127.0.0.1:" + std::to_string(server().connection().port));
    EXPECT_EQ(driver().ping("<qos/>"), ok);
}

TEST_F(SocketDriverTest, ResumesItsSessionAfterAServerRestart)
{
    UpdateRecorder client;
    connect(&client);
    const testserver::ConnectionInfo first = server().connection(0);
    // Ends the connection without a disconnect, so the session goes on at the server and can be
    // resumed.
    EXPECT_TRUE(driver().shutdown());
    server().restart();
    // Sent to the session while it has no connection. The server holds the update until the driver
    // is back, and the last lines check that it is then delivered and answered.
    const std::string held = server().update(first.sessionId, {{"", "<key oid='a'/>", "held"}});

    server().acceptAgain();
    ConnectQosRef answer = driver().connect(connectQos());
    EXPECT_TRUE(answer->isReconnected());
    EXPECT_EQ(answer->getSecretSessionId(), first.sessionId);
    const testserver::ConnectionInfo second = server().connection(1);
    EXPECT_EQ(second.sessionName, first.sessionName);
    EXPECT_NE(second.port, first.port);
    // The new connection has another local port, so the QoS must carry the new callback address;
    // the one of the first connection would lead nowhere.
    EXPECT_THAT(second.connectQos, HasSubstr(" socket://" + second.address + ":" +
                                             std::to_string(second.port) + "\n"));
    EXPECT_EQ(client.waitFor(1).at(0).content, "held");
    EXPECT_EQ(server().waitForUpdateReply(held).type, 'R');
}

TEST_F(SocketDriverTest, WithoutHandleRequestsFailAsTheyShould)
{
    UpdateRecorder client;
    connect(&client);
    EXPECT_TRUE(driver().shutdown());
    // The second call finds no handle and returns false; it is not an error to shut down twice.
    EXPECT_FALSE(driver().shutdown());
    EXPECT_FALSE(driver().isLoggedIn());
    // Without a handle disconnect reports false. With a handle whose login has ended it throws
    // communication.noConnection instead.
    EXPECT_FALSE(driver().disconnect(util::qos::DisconnectQos(global())));
    EXPECT_EQ(driver().getProtocol(), "SOCKET");
    EXPECT_EQ(driver().getCbAddress(), "socket://:");

    SubscribeKey key(global(), "topic");
    // Every request needs the handle, the oneway publish included, so each must fail with the same
    // exception rather than touch a null handle.
    const std::vector<std::function<void()>> requests = {
        [&] { driver().subscribe(key, SubscribeQos(global())); },
        [&] { driver().get(key, GetQos(global())); },
        [&] { driver().unSubscribe(key, UnSubscribeQos(global())); },
        [&] { driver().publish(message(global(), "topic")); },
        [&] { driver().publishOneway({message(global(), "topic")}); },
        [&] { driver().publishArr({message(global(), "topic")}); },
        [&] { driver().erase(key, EraseQos(global())); },
        [&] { driver().ping("<qos/>"); },
    };
    for (const auto &request : requests) {
        QuarvelException e = failureOf(request);
        EXPECT_EQ(e.getErrorCodeStr(), "communication.noConnection");
        EXPECT_EQ(e.getNode(), driver().me());
        EXPECT_EQ(e.getLocation(), "");
        EXPECT_EQ(e.getEmbeddedMessage(), "Sorry, you are not connected to the server");
    }
    // initialize does not make a new handle after a shutdown; connect does. The failure is
    // therefore internal.unknown and names the missing handle, unlike the requests above.
    QuarvelException e = failureOf([&] { driver().initialize("again", client); });
    EXPECT_EQ(e.getErrorCodeStr(), "internal.unknown");
    EXPECT_EQ(e.getNode(), "again");
    EXPECT_EQ(e.getLocation(), driver().me() + ".initialize");
    EXPECT_THAT(e.getVersionInfo(), EndsWith(" The connection_ handle is NULL"));
}

TEST_F(SocketDriverTest, SendsEveryRequestAsGivenAndTypesTheAnswer)
{
    UpdateRecorder client;
    connect(&client);
    SubscribeKey key(global(), "topic");
    SubscribeQos subscribeQos(global());
    subscribeQos.setWantInitialUpdate(false);

    client::qos::SubscribeReturnQos subscribed = driver().subscribe(key, subscribeQos);
    EXPECT_EQ(subscribed.getSubscriptionId(), "__subId:1");
    // Queries travel as a unit of QoS, key and empty content, each as the XML that the objects
    // themselves write.
    EXPECT_EQ(lastQuery("subscribe"), (Unit{subscribeQos.toXml(), key.toXml(), ""}));

    // The zero byte in the middle shows that content is carried by length: treated as a C string,
    // "some\0bytes" would arrive as "some". The s suffix matters, as a plain literal would lose
    // the rest here already.
    MessageUnit published = message(global(), "topic", "some\0bytes"s);
    client::qos::PublishReturnQos answer = driver().publish(published);
    EXPECT_EQ(answer.getKeyOid(), "topic");
    EXPECT_EQ(answer.getState(), "OK");
    EXPECT_THAT(testserver::decodeUnits(server().waitForRequests("publish")[0].payload),
                ElementsAre(Unit{published.getQos().toXml(""), published.getKey().toXml(),
                                 "some\0bytes"s}));
    // The publish comes back as an update because of the subscription above, under that
    // subscription's id.
    EXPECT_EQ(client.waitFor(1).at(0).content, "some\0bytes"s);
    EXPECT_EQ(client.waitFor(1).at(0).subscriptionId, "__subId:1");

    GetQos getQos(global());
    std::vector<MessageUnit> got = driver().get(key, getQos);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].getContentStr(), "some\0bytes"s);
    EXPECT_EQ(got[0].getKey().getOid(), "topic");
    EXPECT_EQ(lastQuery("get"), (Unit{getQos.toXml(), key.toXml(), ""}));
    // A key that nothing was published under gives an empty list, not an exception.
    EXPECT_THAT(driver().get(SubscribeKey(global(), "nothing"), getQos), IsEmpty());

    UnSubscribeKey unsubscribeKey(global(), "topic");
    UnSubscribeQos unsubscribeQos(global());
    std::vector<client::qos::SubscribeReturnQos> unsubscribed =
        driver().unSubscribe(unsubscribeKey, unsubscribeQos);
    ASSERT_EQ(unsubscribed.size(), 1u);
    EXPECT_EQ(unsubscribed[0].getSubscriptionId(), "__subId:1");
    EXPECT_EQ(lastQuery("unSubscribe"), (Unit{unsubscribeQos.toXml(), unsubscribeKey.toXml(), ""}));

    EraseQos eraseQos(global());
    eraseQos.setForceDestroy(true);
    std::vector<client::qos::PublishReturnQos> erased = driver().erase(key, eraseQos);
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0].getKeyOid(), "topic");
    EXPECT_EQ(lastQuery("erase"), (Unit{eraseQos.toXml(), key.toXml(), ""}));
    // The topic is gone after the first erase, so the second finds nothing to erase and returns an
    // empty list.
    EXPECT_THAT(driver().erase(key, eraseQos), IsEmpty());

    EXPECT_EQ(driver().ping("<qos><any/></qos>"), ok);
    EXPECT_EQ(server().waitForRequests("ping")[0].payload, "<qos><any/></qos>");
    EXPECT_TRUE(driver().isLoggedIn());

    util::qos::DisconnectQos bye(global());
    EXPECT_TRUE(driver().disconnect(bye));
    EXPECT_EQ(server().waitForRequests("disconnect")[0].payload, bye.toXml(""));
    EXPECT_FALSE(driver().isLoggedIn());
    // disconnect ends the login but keeps the handle. A second one is therefore an exception and
    // leaves a line in the log, and shutdown still has something to free and returns true.
    QuarvelException e = failureOf([&] { driver().disconnect(bye); });
    EXPECT_EQ(e.getErrorCodeStr(), "communication.noConnection");
    EXPECT_EQ(e.getLocation(), driver().me());
    EXPECT_TRUE(driver().shutdown());
    EXPECT_THAT(takeProblems(), EndsWith("] Not connected to quarvel, disconnect() failed \n"));
    EXPECT_THAT(wholeLog(), Not(HasSubstr("Connected to quarvel"))); // INFO is above WARN
}

TEST_F(SocketDriverTest, PublishesArraysInOrder)
{
    connect();
    for (size_t count : {1, 3, 50}) {
        std::vector<MessageUnit> units;
        for (size_t i = 0; i < count; ++i)
            units.push_back(message(global(), "topic" + std::to_string(i), std::to_string(i)));
        std::vector<client::qos::PublishReturnQos> answers = driver().publishArr(units);
        ASSERT_EQ(answers.size(), count);
        // back() picks the request of this round, since the server keeps those of earlier rounds.
        // The whole array travels in one publish request, so 50 messages make 50 units in a single
        // payload.
        const std::vector<Unit> sent =
            testserver::decodeUnits(server().waitForRequests("publish").back().payload);
        ASSERT_EQ(sent.size(), count);
        // Answers carry no index, so callers rely on answer i belonging to message i.
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(answers[i].getKeyOid(), "topic" + std::to_string(i));
            EXPECT_EQ(sent[i].key, units[i].getKey().toXml());
            EXPECT_EQ(sent[i].content, std::to_string(i));
        }
    }
    // An empty array is still sent as a request, one without units; otherwise back() would still
    // be the one with 50.
    EXPECT_THAT(driver().publishArr({}), IsEmpty());
    EXPECT_THAT(testserver::decodeUnits(server().waitForRequests("publish").back().payload),
                IsEmpty());
}

TEST_F(SocketDriverTest, PublishesOnewayWithoutWaiting)
{
    for (bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "udp" : "tcp");
        configure({{"plugin/socket/useUdpForOneway", udp ? "true" : "false"}});
        connect();
        Event returned;
        // The server sits on the request until the publish has returned. If publishOneway waited
        // for the server, the two would hold each other up.
        server().intercept("publishOneway", [&](Peer &, const Frame &) { returned.wait(); });
        driver().publishOneway({message(global(), "a"), message(global(), "b")});
        returned.set();
        const Frame sent = server().waitForRequests("publishOneway")[0];
        // With useUdpForOneway the frame takes the UDP way; the ping after it shows that the TCP
        // connection is undisturbed in both cases.
        EXPECT_EQ(sent.viaUdp, udp);
        EXPECT_EQ(testserver::decodeUnits(sent.payload).size(), 2u);
        EXPECT_EQ(driver().ping("<qos/>"), ok);
        driver().publishOneway({});
        dropDriver();
        replaceServer();
    }
}

TEST_F(SocketDriverTest, HandsEachUnitOfAnUpdateToTheClientInOrder)
{
    // The answer is built from the content, so a mix-up between units would show in the reply.
    UpdateRecorder client([](const Received &m) { return "<qos><n>" + m.content + "</n></qos>"; });
    connect(&client);
    // The reply has one unit for each unit of the update, in the same order, with the client's
    // return value in the place of the QoS. The third unit is empty in all parts and must still be
    // delivered and answered.
    const Frame reply = server().waitForReply(server().peer().invoke(
        "update",
        {{"<qos/>", "<key oid='a'/>", "1"}, {"<qos/>", "<key oid='b'/>", "2"}, {"", "", ""}}));
    EXPECT_EQ(reply.type, 'R');
    EXPECT_THAT(testserver::decodeUnits(reply.payload),
                ElementsAre(Unit{"<qos><n>1</n></qos>", "", ""},
                            Unit{"<qos><n>2</n></qos>", "", ""},
                            Unit{"<qos><n></n></qos>", "", ""}));
    const std::vector<Received> got = client.waitFor(3);
    EXPECT_EQ(got[0].oid, "a");
    EXPECT_EQ(got[1].oid, "b");
    EXPECT_THAT(got[2].oid, Not(IsEmpty())); // a key without text gets an oid
    EXPECT_EQ(got[2].content, "");
}

TEST_F(SocketDriverTest, TheKeyOfAnUpdateCostsWhatItsTextDoesAndIsWrittenSoThatItReadsBack)
{
    UpdateRecorder client;
    connect(&client);
    // A namespace text of 100000 characters is declared once and used by 2000 children. Repeated
    // on each child when the key is written, it would grow to 200 million characters.
    const std::string sent = "<key oid='a' xmlns:n='" + std::string(100000, 'u') + "'>" +
                             repeated("<n:b/>", 2000) + "</key>";
    EXPECT_EQ(server().waitForReply(server().peer().invoke("update", {{"<qos/>", sent, "x"}})).type,
              'R');
    const std::string key = client.waitFor(1)[0].key;
    // Allows the text as sent plus 18 characters for each child, which is 36000 in all: room for
    // indentation and end tags, but not for one more copy of the namespace.
    EXPECT_LE(key.size(), sent.size() + 2000 * std::string("  <n:b >\n  </n:b>\n").size());
    // Reading the written key and writing it again must change nothing.
    EXPECT_EQ(util::key::MsgKeyFactory(global()).readObject(key).toXml(), key);
}

TEST_F(SocketDriverTest, AnUpdateThatTheClientRefusesGoesBackAsException)
{
    const std::string longCode(60, 'c');
    // The struct's code field cuts the 60 characters to 55, while the message still has the code
    // in full. An exception of another type is reported as user.update.error, and its own text is
    // not passed on.
    const struct {
        const char *content;
        std::string errorCode;
        std::string messageEnd;
    } cases[] = {
        {"holdback", "user.update.holdback",
         "3 messages are handled as not delivered: user.update.holdback, node=the client"},
        {"long", longCode.substr(0, 55), "3 messages are handled as not delivered: " + longCode},
        {"other", "user.update.error", "3 messages are handled as not delivered"},
    };
    for (const auto &row : cases) {
        std::string thrown;
        // thrown is captured by reference and filled in before the connect, so the recorder can be
        // made first. The first unit is accepted, the second one fails.
        UpdateRecorder client([&](const Received &m) -> std::string {
            if (m.content == "1")
                return "<qos/>";
            if (thrown == "long")
                throw QuarvelException(longCode, "the client", "", "en");
            if (thrown == "other")
                throw std::runtime_error("no");
            throw QuarvelException(util::USER_UPDATE_HOLDBACK, "the client", "not now");
        });
        thrown = row.content;
        connect(&client);
        const Frame reply = server().waitForReply(
            server().peer().invoke("update", {{"", "<key oid='a'/>", "1"},
                                              {"", "<key oid='b'/>", row.content},
                                              {"", "<key oid='c'/>", "3"}}));
        EXPECT_EQ(reply.type, 'E');
        const std::vector<Unit> units = testserver::decodeUnits(reply.payload);
        // The reply is one exception for the whole update, so the unit that was accepted counts as
        // not delivered too: 3 messages, not 2.
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].qos, row.errorCode);
        EXPECT_THAT(units[0].content, HasSubstr(row.messageEnd));
        // The second message was offered and refused; the third is never offered, because the
        // first failure ends the delivery.
        EXPECT_EQ(client.count(), 2u);

        const std::string problems = takeProblems();
        EXPECT_THAT(problems, HasSubstr(row.messageEnd));
        // The log names the keys of all three messages, so that one can see there which ones were
        // affected.
        for (const char *oid : {"'a'", "'b'", "'c'"})
            EXPECT_THAT(problems, HasSubstr(oid));
        dropDriver();
        replaceServer();
    }
}

TEST_F(SocketDriverTest, WithoutCallbackClientUpdatesAreAcknowledged)
{
    connect();
    const Frame reply = server().waitForReply(server().peer().invoke(
        "update", {{"<qos/>", "<key oid='a'/>", "1"}, {"<qos/>", "<key oid='b'/>", "2"}}));
    EXPECT_EQ(reply.type, 'R');
    // Each unit is acknowledged although nobody received it; the warning for each key is the trace
    // that is left of them.
    EXPECT_EQ(testserver::decodeUnits(reply.payload), std::vector(2, Unit{ok, "", ""}));
    const std::string problems = takeProblems();
    EXPECT_THAT(problems, HasSubstr("has not registered a callback: <key oid='a'/>"));
    EXPECT_THAT(problems, HasSubstr("has not registered a callback: <key oid='b'/>"));
}

TEST_F(SocketDriverTest, AnswersNoOnewayUpdate)
{
    UpdateRecorder client;
    connect(&client);
    Peer &peer = server().peer();
    // Goes first so that, if the driver answered it, its reply would have time to arrive before
    // the one waited for.
    peer.invoke("updateOneway", {{"", "<key oid='a'/>", "oneway"}});
    server().waitForReply(peer.invoke("update", {{"", "<key oid='b'/>", "twoway"}}));
    std::vector<std::string> contents;
    for (const Received &m : client.waitFor(2))
        contents.push_back(m.content);
    // The two may reach the client in either order, so just the set is compared.
    EXPECT_THAT(contents, testing::UnorderedElementsAre("oneway", "twoway"));
    EXPECT_EQ(server().received([](const Frame &f) { return f.type != 'I'; }).size(), 1u);
}

TEST_F(SocketDriverTest, UpdatesComeWhileARequestWaitsAndMayMakeRequests)
{
    // The content "ask" makes the update send a request of its own and answer with the number of
    // messages it got.
    UpdateRecorder client([this](const Received &m) {
        if (m.content == "ask")
            return std::to_string(
                driver().get(SubscribeKey(global(), "topic"), GetQos(global())).size());
        return std::string(ok);
    });
    connect(&client);
    driver().publish(message(global(), "topic"));
    // Keeps a request open on the connection for as long as the test wants; it is answered by hand
    // further down.
    server().setFault("ping", Fault::withholdReply);
    auto ping = std::async(std::launch::async, [this] { return driver().ping("<qos/>"); });
    const Frame request = server().waitForRequests("ping")[0];

    Peer &peer = server().peer();
    // The update is delivered and answered while the ping still waits, so a waiting request must
    // not block the reading of the connection.
    EXPECT_EQ(server().waitForReply(peer.invoke("update", {{"", "<key oid='a'/>", "x"}})).type,
              'R');
    peer.reply(request, "<qos><late/></qos>");
    EXPECT_EQ(ping.get(), "<qos><late/></qos>");
    // The topic was published once, so the get inside the update finds one message and the reply
    // is "1".
    const Frame answer =
        server().waitForReply(peer.invoke("update", {{"", "<key oid='a'/>", "ask"}}));
    EXPECT_EQ(testserver::decodeUnits(answer.payload).at(0).qos, "1");
}

TEST_F(SocketDriverTest, OnTheCallbackThreadAnUpdateCannotWaitForAnswers)
{
    // Without multithreading the update runs on the thread that reads the connection. A request
    // waiting there would wait for an answer that this same thread has to read.
    configure({{"plugin/socket/multiThreaded", "false"}});
    std::promise<std::string> outcome;
    UpdateRecorder client([&](const Received &) {
        outcome.set_value(failureOf([&] { driver().ping("<qos/>"); }).getErrorCodeStr());
        // A oneway publish expects no answer, so it is allowed where the ping was refused.
        driver().publishOneway({message(global(), "topic")});
        return std::string(ok);
    });
    connect(&client);
    server().peer().invoke("update", {{"", "<key oid='a'/>", "x"}});
    EXPECT_EQ(outcome.get_future().get(), "user.wrongApiUsage");
    server().waitForRequests("publishOneway");
    // The restriction holds for the callback thread and not for the driver: from the test's thread
    // a ping works as usual.
    EXPECT_EQ(driver().ping("<qos/>"), ok);
}

TEST_F(SocketDriverTest, OnTheCallbackThreadARequestIsRefusedAtOnceWhileAnotherWaits)
{
    // Bounds the test if the refusal waited behind the request in flight.
    configure(
        {{"plugin/socket/multiThreaded", "false"}, {"plugin/socket/responseTimeout", "20000"}});
    SubscribeKey key(global(), "topic");
    // key is declared before the list because the lambdas refer to it. publishArr is added here by
    // hand, as the name is just a label in this test.
    Requests requests = answeredRequests(key);
    requests.emplace_back("publishArr", [&] { driver().publishArr({message(global(), "topic")}); });
    std::vector<std::string> refusals;
    Event refused;
    UpdateRecorder client([&](const Received &) {
        for (const auto &[method, request] : requests)
            refusals.push_back(method + " " + failureOf(request).getErrorCodeStr());
        refused.set();
        return std::string(ok);
    });
    connect(&client);
    std::atomic<bool> refusedInTime{false};
    // The update is sent from within the handling of the get, so the get is surely in flight while
    // the client tries its requests.
    server().intercept("get", [&](Peer &peer, const Frame &request) {
        peer.invoke("update", {{"", "<key oid='a'/>", "x"}});
        // Waits for 10 seconds, less than the response timeout of 20. If the refusals queued up
        // behind the get, this would run out first and report it.
        refusedInTime = refused.wait(10000);
        // Gives the normal answer after all, so the waiting get succeeds and the refusals have
        // done it no harm.
        server().serve(peer, request);
    });
    EXPECT_NO_THROW(driver().get(key, GetQos(global())));
    EXPECT_TRUE(refusedInTime);
    ASSERT_EQ(refusals.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(refusals[i], requests[i].first + " user.wrongApiUsage");
}

TEST_F(SocketDriverTest, TurnsAServerExceptionIntoItsOwn)
{
    UpdateRecorder client;
    connect(&client);
    SubscribeKey key(global(), "topic");
    for (const auto &[method, request] : answeredRequests(key)) {
        // Builds the code from the method in the frame, so each request must get its own exception
        // back and not that of an earlier one.
        server().intercept(method, [](Peer &peer, const Frame &f) {
            peer.replyException(f, "user.security.authorization." + f.method, "Not for you");
        });
        QuarvelException e = failureOf(request);
        EXPECT_EQ(e.getErrorCodeStr(), "user.security.authorization."s + method);
        EXPECT_EQ(e.getRawMessage(), "Not for you");
        EXPECT_EQ(e.getLocation(), driver().me());
        EXPECT_EQ(e.getNode(), "");
        // An empty handler restores the normal service. The same request then succeeds, so the
        // exception has left nothing behind on the connection.
        server().intercept(method, {});
        EXPECT_NO_THROW(request()) << method;
    }
}

TEST_F(SocketDriverTest, AnAnswerThatCannotBeReadIsTheParsersException)
{
    connect();
    server().intercept("subscribe",
                       [](Peer &peer, const Frame &f) { peer.reply(f, "<qos><broken"); });
    QuarvelException e = failureOf(
        [&] { driver().subscribe(SubscribeKey(global(), "topic"), SubscribeQos(global())); });
    // The location names the method whose answer could not be read, unlike an exception from the
    // server, which has just the driver's name there.
    EXPECT_EQ(e.getLocation(), driver().me() + "::subscribe");
    EXPECT_THAT(e.getErrorCodeStr(), Not(IsEmpty()));
    EXPECT_TRUE(driver().isLoggedIn());
}

TEST_F(SocketDriverTest, RefusesElementsOfTooManyAttributesAndGoesOn)
{
    UpdateRecorder client;
    connect(&client);
    Peer &peer = server().peer();
    SubscribeKey key(global(), "topic");
    driver().publish(message(global(), "topic"));
    constexpr int most = util::parser::Sax2Parser::MAX_ATTRIBUTES;
    const std::string refusal = "An element has more than " + std::to_string(most) + " attributes";
    // The first count is one over the limit and checks the boundary; the large ones check that the
    // refusal also holds far beyond it.
    for (const int count : {most + 1, 50000, 100000}) {
        SCOPED_TRACE(count);
        const std::string many = elementWithAttributes("a", count);
        const std::string manyQos = "<qos><state id='OK'/>" + many + "</qos>";

        // The surplus is placed once in the key and once in the QoS, as the two are read
        // separately.
        for (const Unit &unit : {Unit{"", "<key oid='a'>" + many + "</key>", "x"},
                                 Unit{manyQos, "<key oid='a'/>", "x"}}) {
            const testserver::UpdateReply reply =
                server().waitForUpdateReply(peer.invoke("update", {unit}));
            EXPECT_EQ(reply.type, 'E');
            EXPECT_EQ(reply.errorCode, "user.illegalArgument");
            EXPECT_THAT(reply.message, HasSubstr(refusal));
        }
        // Taken after the refused updates, so that the next line counts the good one alone.
        const size_t delivered = client.count();
        EXPECT_EQ(server().waitForReply(peer.invoke("update", {{"", "<key oid='b'/>", "x"}})).type,
                  'R');
        EXPECT_EQ(client.count(), delivered + 1);

        // The same text in the other direction, as the answer to a request: there the caller gets
        // the exception itself instead of the server.
        server().intercept("publish", [&](Peer &p, const Frame &f) { p.reply(f, manyQos); });
        server().intercept("get", [&](Peer &p, const Frame &f) {
            p.reply(f, testserver::encodeUnits({{manyQos, "<key oid='topic'/>", "x"}}));
        });
        for (const auto &request : std::vector<std::function<void()>>{
                 [&] { driver().publish(message(global(), "topic")); },
                 [&] { driver().get(key, GetQos(global())); }}) {
            const QuarvelException e = failureOf(request);
            EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
            EXPECT_THAT(e.getEmbeddedMessage(), HasSubstr(refusal));
        }
        server().intercept("publish", {});
        server().intercept("get", {});
        // With the normal answers back both requests work, so a refused document neither ends the
        // connection nor spoils the reader.
        EXPECT_EQ(driver().publish(message(global(), "topic")).getKeyOid(), "topic");
        EXPECT_EQ(driver().get(key, GetQos(global())).size(), 1u);
    }
    takeProblems();
}

TEST_F(SocketDriverTest, ARequestTimesOutAndTheDriverGoesOn)
{
    configure({{"plugin/socket/responseTimeout", "500"}});
    connect();
    server().setFault("publish", Fault::withholdReply);
    const auto start = std::chrono::steady_clock::now();
    QuarvelException e = failureOf([&] { driver().publish(message(global(), "topic")); });
    EXPECT_EQ(e.getErrorCodeStr(), "communication.responseTimeout");
    // The lower bound shows that the timeout came from waiting and not from an early failure with
    // the same code.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    // Setting an empty handler also takes the fault away, and the driver can be used again without
    // a new connect.
    server().intercept("publish", {});
    EXPECT_EQ(driver().publish(message(global(), "topic")).getKeyOid(), "topic");
}

TEST_F(SocketDriverTest, APingEndsAlsoWhenThePeerHasVanished)
{
    // Pings have a time limit of their own, apart from responseTimeout. The server stays silent
    // but keeps the connection open, as a vanished peer would look from here.
    configure({{"plugin/socket/pingResponseTimeout", "300"}});
    connect();
    server().setFault("ping", Fault::withholdReply);
    EXPECT_EQ(failureOf([&] { driver().ping("<qos/>"); }).getErrorCodeStr(),
              "communication.responseTimeout");
}

TEST_F(SocketDriverTest, APingBesideALoginUnderWayFindsTheConnectionLost)
{
    connect();
    EXPECT_TRUE(driver().shutdown());
    // The new connection is there, its login waits for the answer.
    server().setFault("connect", Fault::withholdReply);
    auto login = std::async(std::launch::async, [&] { driver().connect(connectQos()); });
    // The first connect was that of the setup. Waiting for the second makes sure that the login is
    // under way before the ping starts.
    server().waitForRequests("connect", 2);
    // Until the login is answered the new connection does not count as usable, so the ping must
    // fail at once and not be sent ahead of it.
    const QuarvelException e = failureOf([&] { driver().ping("<qos/>"); });
    EXPECT_EQ(e.getErrorCodeStr(), "communication.noConnection") << e.getMessage();
    EXPECT_EQ(e.getNode(), driver().me());
    // Ends the waiting login, whose exception comes out of the future; without this the future
    // would hold the test until a timeout.
    EXPECT_TRUE(driver().shutdown());
    EXPECT_EQ(failureOf([&] { login.get(); }).getErrorCodeStr(), "communication.noConnection");
}

TEST_F(SocketDriverTest, AShutdownDuringAPingEndsItAndFreesTheHandleAfterIt)
{
    // A handle freed under the ping shows under ASan as a use after free.
    configure({{"plugin/socket/pingResponseTimeout", "60000"}});
    server().setFault("ping", Fault::withholdReply);
    // Whether the handle is freed too early depends on timing, so the same race is run ten times.
    for (size_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        if (round == 1)
            connect();
        else
            driver().connect(connectQos());
        auto ping = std::async(std::launch::async,
                               [&] { return failureOf([&] { driver().ping("<qos/>"); }); });
        // The server is the same in all rounds and its pings add up, so round 3 waits for the
        // third one.
        server().waitForRequests("ping", round);
        EXPECT_TRUE(driver().shutdown());
        // 20 seconds are well below the ping's limit of 60, so a ping that is done by now was
        // ended by the shutdown.
        ASSERT_EQ(ping.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(ping.get().getErrorCodeStr(), "communication.noConnection");
    }
}

TEST_F(SocketDriverTest, AReleaseFromTheReadingThreadFailsTheWaitingRequestAtOnce)
{
    const struct {
        const char *name;
        bool kill; // the driver itself goes, not only its handle
    } cases[] = {{"shutdown", false}, {"killDriverInstance", true}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A wait for the publish's answer ends only with the connection.
        configure({{"plugin/socket/multiThreaded", "false"},
                   {"plugin/socket/responseTimeout", "60000"}});
        Event released;
        // With multiThreaded off this runs on the reading thread, the one that would have to hand
        // the publish its answer. Nobody else is left to wake the publish, so the release itself
        // has to.
        UpdateRecorder client([&](const Received &) {
            if (row.kill) {
                // The client is detached first, then the last use goes, which the returned 0
                // confirms.
                driver().clearCallbackClient();
                EXPECT_EQ(client::protocol::socket::SocketDriverFactory::getFactory(global())
                              .killDriverInstance(&global()),
                          0);
            } else {
                EXPECT_TRUE(driver().shutdown());
            }
            released.set();
            return std::string(ok);
        });
        connect(&client);
        server().setFault("publish", Fault::withholdReply);
        auto publish = std::async(std::launch::async, [&] {
            return failureOf([&] { driver().publish(message(global(), "topic")); });
        });
        server().waitForRequests("publish");
        server().peer().invoke("update", {{"", "<key oid='a'/>", "x"}});
        // The publish may wait 60 seconds for its answer; being done within 20 shows that the
        // release ended it.
        ASSERT_EQ(publish.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(publish.get().getErrorCodeStr(), "communication.noConnection");
        EXPECT_TRUE(released.wait());
        dropDriver();
        server().waitForClosed();
        replaceServer();
    }
}

TEST_F(SocketDriverTest, ReportsTheProgressOfALargeUpdateAlsoAfterAReconnect)
{
    UpdateRecorder client;
    ProgressRecorder progress;
    connect(&client);
    // Returns the listener that was set before, here none. The calls at the end use the same
    // return value to see that the listener was still in place and is then gone.
    EXPECT_EQ(driver().registerProgressListener(&progress), nullptr);
    const std::vector<Unit> large{{"", "<key oid='a'/>", std::string(1 << 20, 'x')}};
    // Request ids count per connection, so the replies are counted instead.
    auto updateAndWait = [&](size_t connection, size_t replies) {
        server().peer(connection).invoke("update", large);
        server().waitFor([](const Frame &f) { return f.type == 'R'; }, replies);
    };
    updateAndWait(0, 1);
    // The content alone has 1048576 bytes, and the complete message also has its header, key and
    // lengths, so the total must be greater.
    EXPECT_GT(progress.complete, 1u << 20);

    progress.complete = 0;
    EXPECT_TRUE(driver().shutdown());
    driver().connect(connectQos());
    // The listener is not registered again after the reconnect; the driver has to carry it over to
    // the new connection. The count of 2 includes the reply on the first one.
    updateAndWait(1, 2);
    EXPECT_GT(progress.complete, 1u << 20);

    EXPECT_EQ(driver().registerProgressListener(nullptr), &progress);
    progress.complete = 0;
    updateAndWait(1, 3);
    EXPECT_EQ(progress.complete, 0u);
    EXPECT_EQ(driver().registerProgressListener(nullptr), nullptr);
}

TEST_F(SocketDriverTest, BridgesTheCLibrarysLinesToItsLog)
{
    configure({{"logLevel", "TRACE"}, {"plugin/socket/responseTimeout", "200"}});
    connect();
    const std::string longText(5000, 'x');
    // Sends the long text back, so it passes through the trace line of the answer, where it must
    // not be cut.
    server().intercept("ping", [](Peer &peer, const Frame &f) { peer.reply(f, f.payload); });
    EXPECT_EQ(driver().ping(longText), longText);
    server().setFault("ping", Fault::withholdReply);
    failureOf([&] { driver().ping("<qos/>"); });
    // Requests are numbered from 1 on a connection: the connect is 1, the first ping 2 and this
    // one 3, which is the number that the log must name as not registered. The driver has given up
    // on it by now, so the answer finds nobody.
    server().peer().reply(server().waitForRequests("ping", 2)[1], ok); // too late
    EXPECT_TRUE(driver().disconnect(util::qos::DisconnectQos(global())));
    // Fails because the login has ended, and leaves the library's own warning in the log.
    failureOf([&] { driver().ping("<qos/>"); });

    const std::string log = wholeLog();
    EXPECT_THAT(log, HasSubstr("INFO Connected to quarvel\n"));
    EXPECT_THAT(log, HasSubstr("TRACE Got response for ping '" + longText + "'\n"));
    EXPECT_THAT(log, HasSubstr("ERROR RequestId '3' is not registered"));
    EXPECT_THAT(log, HasSubstr("WARN [socket/QuarvelAccessUnparsed.c:"));
}

TEST_F(SocketDriverTest, ConnectSendsTheQosAsGivenWhileTheHandleLasts)
{
    ConnectQosRef qos = connectQos();
    // An address that the driver would not pick itself, so replacing it would show both in what is
    // sent and in the caller's object. On the first handle the QoS is passed on as given; it is
    // rewritten when connect has to make a new connection.
    qos->getCbAddress()->setAddress("socket://unchanged:1");
    const std::string before = qos->toXml("");
    ConnectQosRef answer = driver().connect(qos);
    EXPECT_EQ(server().waitForRequests("connect")[0].payload, before);
    EXPECT_EQ(qos->toXml(""), before);
    EXPECT_EQ(answer->getSecretSessionId(), server().sessionId());
    EXPECT_EQ(driver().getLoginName(), "client/tev");
}

TEST_F(SocketDriverTest, AFailedConnectKeepsTheHandleAndTheSession)
{
    UpdateRecorder client;
    connect(&client);
    EXPECT_TRUE(driver().disconnect(util::qos::DisconnectQos(global())));
    server().intercept("connect", [](Peer &peer, const Frame &f) {
        peer.replyException(f, "user.security.authentication.accessDenied", "Who are you");
    });
    // The server turns down the login, not the connection. The login name is then the one that was
    // tried, and a later connect has a usable handle.
    QuarvelException e = failureOf([&] { connect(nullptr, "other"); });
    EXPECT_EQ(e.getErrorCodeStr(), "user.security.authentication.accessDenied");
    EXPECT_EQ(e.getLocation(), driver().me());
    EXPECT_EQ(driver().getLoginName(), "client/other");
    EXPECT_TRUE(driver().isLoggedIn()); // connected, the login failed
}

TEST_F(SocketDriverTest, AfterShutdownConnectResumesTheSessionOnANewConnection)
{
    UpdateRecorder client;
    connect(&client);
    EXPECT_TRUE(driver().shutdown());
    server().waitForClosed();

    ConnectQosRef qos = connectQos();
    // After the shutdown there is no address to put into the QoS. connect fills it in once the new
    // connection exists, both in the text it sends and in the caller's object.
    EXPECT_EQ(qos->getCbAddress()->getRawAddress(), "socket://:");
    driver().connect(qos);
    const std::string sent = server().waitForRequests("connect", 2)[1].payload;
    // The secret session id of the earlier login is sent along, which is what lets the server
    // resume that session.
    EXPECT_THAT(sent, HasSubstr("sessionId='" + server().sessionId() + "'"));
    const std::string address = "socket://127.0.0.1:" + std::to_string(server().peer(1).port());
    EXPECT_THAT(sent, HasSubstr(" " + address + "\n"));
    EXPECT_EQ(qos->getCbAddress()->getRawAddress(), address);
    EXPECT_EQ(driver().getCbAddress(), address);

    // Another kind of callback address is left alone.
    EXPECT_TRUE(driver().shutdown());
    qos = connectQos();
    qos->getCbAddress()->setType("IOR");
    qos->getCbAddress()->setAddress("IOR:0001");
    driver().connect(qos);
    EXPECT_EQ(qos->getCbAddress()->getRawAddress(), "IOR:0001");
}

TEST_F(SocketDriverTest, AnEndedConnectionIsReplacedByTheNextConnect)
{
    const struct {
        const char *name;
        bool byServer;
        const char *login;
        bool resumed;
    } cases[] = {
        {"server closed", true, "tev", true},
        {"server closed, other login", true, "other", false},
        {"disconnect", false, "tev", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        UpdateRecorder client;
        connect(&client);
        if (row.byServer)
            server().peer().close();
        else
            EXPECT_TRUE(driver().disconnect(util::qos::DisconnectQos(global())));
        server().waitForClosed();
        // The server has closed, but the driver learns of it on its reading thread. Polling gives
        // it up to about 10 seconds before the test goes on.
        for (int i = 0; i < 10000 && driver().isLoggedIn(); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(driver().isLoggedIn());

        driver().connect(connectQos(row.login));
        const std::string sent = server().waitForRequests("connect", 2)[1].payload;
        // Looks for the session id in the text of the second connect: it must be there exactly
        // when the row expects a resumed session.
        EXPECT_EQ(sent.find(server().sessionId()) != std::string::npos, row.resumed);
        EXPECT_EQ(driver().ping("<qos/>"), ok);
        // Uses peer 1, the new connection, to see that updates are served there as well.
        server().waitForReply(server().peer(1).invoke("update", {{"", "<key oid='a'/>", "x"}}));
        dropDriver();
        replaceServer();
    }
}

TEST_F(SocketDriverTest, ShowsNoSecretAtTraceAndDump)
{
    configure({{"logLevel", "DUMP"},
               {"passwd", "sentinelPassword"},
               {"dispatch/callback/sessionId", "sentinelCallbackId"}});
    setLogLevels(true, true, true);
    UpdateRecorder client;
    const Console console = captureConsole([&] {
        driver().initialize("tev", client);
        ConnectQosRef qos = new util::qos::ConnectQosData(global(), "tev", "sentinelPassword");
        util::qos::address::AddressBaseRef callback = qos->getCbAddress();
        callback->setAddress(driver().getCbAddress());
        callback->setSecretSessionId("sentinelCallbackId");
        driver().connect(qos);
        server().waitForReply(server().peer().invoke("update", {{"", "<key oid='a'/>", "x"}}));
        // Puts the session id into the text of an exception, a place where masking a known field
        // would not catch it.
        server().intercept("ping", [](Peer &peer, const Frame &f) {
            peer.replyException(f, "user.expired", "Session " + f.sessionId + " is gone");
        });
        failureOf([&] { driver().ping("<qos/>"); });
        driver().publish(message(global(), "topic"));
        driver().shutdown();
    });
    // The client gets the real id; hiding it concerns the output and must not change what is
    // delivered.
    EXPECT_EQ(client.waitFor(1).at(0).sessionId, "sentinelCallbackId");

    const std::string output = console.out + console.err + wholeLog();
    // These lines are the ones that could show a secret. Checking that they were written keeps the
    // search below from passing on empty output.
    EXPECT_THAT(wholeLog(), HasSubstr("C properties:"));
    EXPECT_THAT(console.out, HasSubstr(", passwd="));
    EXPECT_THAT(output, HasSubstr("Sending now"));
    for (const char *secret : {"sentinelPassword", "sentinelCallbackId", "test-4711"})
        EXPECT_THAT(output, Not(HasSubstr(secret)));
}

TEST_F(SocketDriverTest, ShutdownWaitsForTheUpdatesThatRun)
{
    Event entered, release;
    std::atomic<bool> finished{false};
    std::string during;
    UpdateRecorder client([&](const Received &) {
        entered.set();
        release.wait();
        // The shutdown has begun by now, so a request from inside the update fails at once.
        // Waiting for the handle here would block both, as the shutdown waits for this update.
        during = failureOf([&] { driver().publish(message(global(), "topic")); }).getErrorCodeStr();
        finished = true;
        return std::string(ok);
    });
    connect(&client);
    server().peer().invoke("update", {{"", "<key oid='a'/>", "x"}});
    ASSERT_TRUE(entered.wait());
    auto shutdown = std::async(std::launch::async, [&] { return driver().shutdown(); });
    // The handle is taken out of use before the shutdown waits, and this polls for that moment;
    // release must not be set earlier, or the update could end before the shutdown began.
    for (int i = 0; i < 10000 && driver().isLoggedIn(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(driver().isLoggedIn()); // taken out of use at once
    release.set();
    // The shutdown returns after the update has ended, so finished and during are written by then
    // and can be read without a lock.
    EXPECT_TRUE(shutdown.get());
    EXPECT_TRUE(finished);
    EXPECT_EQ(during, "communication.noConnection");
}

TEST_F(SocketDriverTest, ReleasingTheCallbackClientWaitsForItsUpdates)
{
    Event entered, release;
    UpdateRecorder client([&](const Received &m) {
        if (m.content == "block") {
            entered.set();
            release.wait();
        }
        return std::string(ok);
    });
    connect(&client);
    server().peer().invoke("update", {{"", "<key oid='a'/>", "block"}});
    ASSERT_TRUE(entered.wait());
    auto cleared = std::async(std::launch::async, [&] { driver().clearCallbackClient(); });
    // The caller may destroy its client once this returns, so it must not return while an update
    // is still inside the client.
    EXPECT_NE(cleared.wait_for(200ms), std::future_status::ready);
    release.set();
    cleared.get();
    EXPECT_EQ(driver().getCallbackClient(), nullptr);

    // With no client left, the update is acknowledged by the driver itself and the old client's
    // count stays at 1.
    const Frame reply =
        server().waitForReply(server().peer().invoke("update", {{"", "<key oid='b'/>", "late"}}));
    EXPECT_EQ(testserver::decodeUnits(reply.payload).at(0).qos, ok);
    EXPECT_EQ(client.count(), 1u);
}

TEST_F(SocketDriverTest, StoppingTheCallbackServerDeliversWhatItsUpdateThreadsHold)
{
    // While the first message is held, its update thread has not reached the client with the
    // messages behind it in the same update.
    Event entered, release;
    UpdateRecorder client([&](const Received &m) {
        if (m.content == "block") {
            entered.set();
            EXPECT_TRUE(release.wait());
        }
        return std::string(ok);
    });
    connect(&client);
    // All three go in one update, so the second and third wait in the driver behind the first,
    // which the client holds.
    const std::vector<testserver::Unit> units = {{"", "<key oid='a'/>", "block"},
                                                 {"", "<key oid='b'/>", "2"},
                                                 {"", "<key oid='c'/>", "3"}};
    const std::string requestId = server().peer().invoke("update", units);
    ASSERT_TRUE(entered.wait());
    const std::string address = driver().getCbAddress();
    auto stopped = std::async(std::launch::async, [&] { return driver().shutdownCb(); });
    // The stop clears the address; the client is let go of right after it.
    for (int i = 0; i < 10000 && driver().getCbAddress() == address; ++i)
        std::this_thread::sleep_for(1ms);
    // Confirms that the stop is under way before the first message is let go; otherwise the update
    // might finish before it and nothing would be tested.
    EXPECT_NE(driver().getCbAddress(), address);
    release.set();
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(driver().getCallbackClient(), nullptr);

    const Frame reply = server().waitForReply(requestId);
    EXPECT_EQ(testserver::decodeUnits(reply.payload).size(), units.size());
    std::vector<std::string> contents;
    for (const Received &m : client.waitFor(units.size()))
        contents.push_back(m.content);
    // The messages that were waiting still reach the client, in order and once each, although the
    // callback server was being stopped.
    EXPECT_EQ(contents, (std::vector<std::string>{"block", "2", "3"}));
    EXPECT_EQ(client.count(), units.size());
}

TEST_F(SocketDriverTest, AnUpdateMayReleaseTheDriverItRunsIn)
{
    // The rows combine an update on a thread of its own or on the reading thread with a release
    // that can or cannot start a thread to finish its work.
    const struct {
        const char *multiThreaded;
        bool threadless; // no thread can be started for the release
    } cases[] = {{"true", false}, {"false", false}, {"true", true}, {"false", true}};
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.multiThreaded) + (row.threadless ? " threadless" : ""));
        configure({{"plugin/socket/multiThreaded", row.multiThreaded}});
        setLogLevels(true, false, false);
        Event released, proceed;
        UpdateRecorder client([&](const Received &) {
            auto &factory = client::protocol::socket::SocketDriverFactory::getFactory(global());
            driver().clearCallbackClient();
            {
                // Limited to the block around the kill, so that threads can be started again for
                // the rest of the test.
                std::optional<NoNewThreads> noThreads;
                if (row.threadless)
                    noThreads.emplace();
                // The kill cannot wait for the update it is called from, as that would never end.
                // It returns at once, and the driver is fully released after the update has
                // returned.
                EXPECT_EQ(factory.killDriverInstance(&global()), 0);
            }
            released.set();
            EXPECT_TRUE(proceed.wait());
            return std::string(ok);
        });
        connect(&client);
        server().peer().invoke("update", {{"", "<key oid='a'/>", "x"}});
        ASSERT_TRUE(released.wait());
        dropDriver();

        // The Global outlives the driver's release, which waits for the update to return.
        auto globalGone = std::async(std::launch::async, [&] { reconfigure({}); });
        // Replacing the Global must still be waiting, since the update inside the driver is held
        // by proceed and the driver uses that Global.
        EXPECT_NE(globalGone.wait_for(200ms), std::future_status::ready);
        proceed.set();
        EXPECT_EQ(globalGone.wait_for(30s), std::future_status::ready);
        server().waitForClosed();
        replaceServer();
        setLogLevels(false, false, false);
    }
}

TEST_F(SocketDriverTest, StaysSoundWhileRequestsUpdatesAndReconnectsRace)
{
    std::atomic<int> updates{0};
    UpdateRecorder client([&](const Received &) {
        // Every tenth update sends a ping itself, which may fail when a shutdown comes in between;
        // that is expected and ignored.
        if (++updates % 10 == 0) {
            try {
                driver().ping("<qos/>"); // from inside an update, while the handle may go
            } catch (const QuarvelException &) {
            }
        }
        return std::string(ok);
    });
    connect(&client);
    const std::string session = server().sessionId();

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::vector<std::string> unexpected;
    auto note = [&](const QuarvelException &e) {
        const std::string code = e.getErrorCodeStr();
        // A lost connection shows as some communication code or as internal.unknown, and both are
        // normal here. Other codes are collected under the lock, since four threads may report at
        // once.
        if (code.rfind("communication.", 0) != 0 && code != "internal.unknown") {
            std::lock_guard lock(mutex);
            unexpected.push_back(code + " " + e.getEmbeddedMessage());
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread starts.
        threads.emplace_back([&, t] {
            SubscribeKey key(global(), "topic" + std::to_string(t));
            while (!done) {
                try {
                    driver().publish(message(global(), "topic" + std::to_string(t)));
                    driver().subscribe(key, SubscribeQos(global()));
                    driver().get(key, GetQos(global()));
                    driver().ping("<qos/>");
                    ++answered;
                } catch (const QuarvelException &e) {
                    note(e);
                }
            }
        });
    }
    threads.emplace_back([&] {
        // About one at a time; one that is lost with its connection holds up the next a little.
        while (!done) {
            const size_t seen = client.count();
            // Addressed to the session and not to a peer, so the flow of updates continues over
            // each reconnect.
            server().update(session, {{"", "<key oid='flow'/>", "x"}});
            client.waitBeyond(seen, 200);
        }
    });
    for (int round = 0; round < 20; ++round) {
        // Sets the pace of the reconnects by the updates: round 0 waits for 1 of them, round 19
        // for 96, so deliveries take place between the shutdowns.
        client.waitFor(static_cast<size_t>(round) * 5 + 1);
        EXPECT_TRUE(driver().shutdown());
        try {
            EXPECT_EQ(driver().connect(connectQos())->getSecretSessionId(), session);
        } catch (const QuarvelException &e) {
            // Recorded instead of thrown: an exception leaving the loop would destroy threads that
            // were not joined, and that ends the process.
            ADD_FAILURE() << e.getMessage();
        }
    }
    // The threads loop until they see this, so it has to come before the joins.
    done = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_THAT(unexpected, IsEmpty());
    // Without a single round of requests that went through, the empty list of unexpected codes
    // would prove little.
    EXPECT_GT(answered, 0);
    EXPECT_EQ(driver().ping("<qos/>"), ok);
}

} // namespace org::quarvel::test
