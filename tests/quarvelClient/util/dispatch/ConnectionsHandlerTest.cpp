/*
 * Drives a ConnectionsHandler through its states START, ALIVE, POLLING and DEAD, with a
 * ScriptedConnection in place of a real plug-in. A test scripts how the plug-in's calls fail, acts
 * as the application, and then checks the error codes, the messages that went out and the state
 * changes that the listener heard. Pings and reconnects run on a timer thread, so a test waits for
 * a number of changes or calls before it compares. Plug-in and listener outlive a handler that
 * renew() replaces, and so do their scripts and records.
 */
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/Timeout.h"
#include "quarvelClient/util/dispatch/DispatchManager.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/ScriptedConnection.h"

#include <future>
#include <thread>

namespace org::quarvel::test {
namespace {

using client::key::SubscribeKey;
using client::qos::SubscribeQos;
using testing::Each;
using testing::ElementsAre;
using testing::StartsWith;
using util::MessageUnit;
using util::dispatch::ALIVE;
using util::dispatch::ConnectionsHandler;
using util::dispatch::DEAD;
using util::dispatch::POLLING;
using util::dispatch::START;
using ConnectQosRef = util::ReferenceHolder<util::qos::ConnectQosData>;

constexpr const char *LOST = "communication.noConnection";

MessageUnit message(Global &global, const std::string &content, int priority = 5)
{
    client::qos::PublishQos qos(global);
    qos.setPriority(util::int2Priority(priority));
    return MessageUnit(client::key::PublishKey(global, "topic"), content, qos);
}

/// A handler whose plug-in is scripted, with fast failsafe settings and a RAM client queue.
class ConnectionsHandlerTest : public ModelTest {
protected:
    // The configuration and the substitute for SCRIPTED are in place before renew() builds the
    // first handler, which gets its plug-in by that protocol name.
    ConnectionsHandlerTest()
    {
        setLogLevels(false, false, false);
        configure({{"dispatch/connection/protocol", "SCRIPTED"},
                   {"dispatch/connection/delay", "50"},
                   {"dispatch/connection/pingInterval", "50"},
                   {"queue/connection/type", "RAM"}});
        global().getDispatchManager().substitutePlugin("SCRIPTED", &plugin);
        renew();
    }
    // The handler goes while the plug-in and the listener that it calls still exist. The order of
    // the members gives the same guarantee: handler_ is declared last and so destroyed first.
    ~ConnectionsHandlerTest() override { handler_.reset(); }

    /// A new handler, with the listener.
    void renew()
    {
        // Without this the assignment below would build the new handler while the old one still
        // runs, and both would use the same plug-in and listener.
        handler_.reset();
        handler_ = std::make_unique<ConnectionsHandler>(global(), "test");
        handler_->initFailsafe(&listener);
    }
    ConnectionsHandler &handler() { return *handler_; }

    // A publicSessionId of 0 stands for a login without a public session, which the handler
    // refuses to poll for.
    ConnectQosRef loginQos(long publicSessionId = 1)
    {
        return new util::qos::ConnectQosData(global(), "tev", "secret", publicSessionId);
    }
    /// Connects, then loses the connection for good: the handler polls.
    void connectThenPoll()
    {
        handler().connect(loginQos());
        // The first connect has succeeded by now. The reconnects are scripted to fail before the
        // ping is, since a ping that fails first could be followed by a reconnect that succeeds.
        // The 0 makes the failure last until it is cleared; without it a single call fails.
        plugin.fail("connect", LOST, 0);
        plugin.fail("ping", LOST);
        // START to ALIVE and ALIVE to POLLING are the first two changes, so tests that go on from
        // here wait for the third.
        EXPECT_EQ(listener.waitFor(2).back(), (Heard{ALIVE, POLLING}));
    }
    // Needs a handler that has been connected once, as getQueue() is null until then.
    int queued() { return handler().getQueue()->getNumOfEntries(); }

    ScriptedConnection plugin{global()};
    ProblemRecorder listener;

private:
    std::unique_ptr<ConnectionsHandler> handler_;
};

} // namespace

TEST_F(ConnectionsHandlerTest, BeforeConnectEveryRequestFailsWithoutConnection)
{
    EXPECT_EQ(handler().getStatusString(), "START");
    EXPECT_FALSE(handler().isConnected());
    EXPECT_FALSE(handler().isFailsafe());
    EXPECT_EQ(handler().getQueue(), nullptr);
    // 0 says that there was nothing to send; a handler that polls answers -1 instead.
    EXPECT_EQ(handler().flushQueue(), 0);
    SubscribeKey key(global(), "topic");
    const struct {
        const char *name;
        std::function<void()> request;
    } requests[] = {
        {"subscribe", [&] { handler().subscribe(key, SubscribeQos(global())); }},
        {"get", [&] { handler().get(key, client::qos::GetQos(global())); }},
        {"unSubscribe", [&] { handler().unSubscribe(key, client::qos::UnSubscribeQos(global())); }},
        {"erase", [&] { handler().erase(key, client::qos::EraseQos(global())); }},
        {"publish", [&] { handler().publish(message(global(), "1")); }},
        {"publishOneway", [&] { handler().publishOneway({message(global(), "1")}); }},
        {"publishArr", [&] { handler().publishArr({message(global(), "1")}); }},
        {"disconnect", [&] { handler().disconnect(util::qos::DisconnectQos(global())); }},
    };
    for (const auto &row : requests) {
        const QuarvelException e = failureOf(row.request);
        EXPECT_EQ(e.getErrorCodeStr(), LOST) << row.name;
        EXPECT_EQ(e.getNode(), "ConnectionsHandler-test");
        EXPECT_EQ(e.getEmbeddedMessage(), row.name);
    }
    // These three need the plug-in itself, which is not there before connect(): they report
    // getConnection() as the node and an internal error, not the communication error above.
    for (const auto &withoutPlugin : std::vector<std::function<void()>>{
             [&] { handler().ping("<qos/>"); }, [&] { handler().getLoginName(); },
             [&] { handler().connectRaw(loginQos()); }}) {
        const QuarvelException e = failureOf(withoutPlugin);
        EXPECT_EQ(e.getErrorCodeStr(), "internal.illegalArgument");
        EXPECT_EQ(e.getNode(), "ConnectionsHandler-test::getConnection");
        EXPECT_THAT(e.getEmbeddedMessage(), StartsWith("the connection is still NULL"));
    }
    EXPECT_EQ(ConnectionsHandler::getStatusString(7), "END");
}

TEST_F(ConnectionsHandlerTest, ConnectsOnceAndSharesTheSessionWithTheConnectQos)
{
    const ConnectQosRef qos = loginQos();
    const ConnectQosRef answer = handler().connect(qos);
    EXPECT_EQ(handler().getStatusString(), "ALIVE");
    EXPECT_TRUE(handler().isFailsafe());
    // The caller's own qos is updated: it now holds the secret session id, and its session name
    // has become the id of the Global.
    EXPECT_EQ(qos->getSecretSessionId(), "secret-1");
    EXPECT_EQ(handler().getConnectQos().getElement(), answer.getElement());
    EXPECT_EQ(handler().getConnectReturnQos().getElement(), answer.getElement());
    EXPECT_EQ(global().getId(), qos->getSessionQos().getAbsoluteName());
    EXPECT_THAT(listener.waitFor(1), ElementsAre(Heard{START, ALIVE}));

    EXPECT_EQ(handler().connect(loginQos()).getElement(), answer.getElement());
    EXPECT_EQ(plugin.calls("connect"), 1);
    EXPECT_THAT(takeProblems(), HasSubstr("WARN connect: you are already connected"));
}

TEST_F(ConnectionsHandlerTest, AFirstConnectThatCannotReachTheServerPollsOnlyWhenFailsafe)
{
    // A delay of 0 switches failsafe off. thrown is the code that the application gets, which is
    // the plug-in's own except in the row without a public session, where user.connect replaces
    // it.
    const struct {
        const char *name;
        std::string errorCode;
        long publicSessionId;
        const char *delay;
        std::string thrown; // empty: it polls
    } cases[] = {
        {"lost", LOST, 1, "50", ""},
        {"refused", "user.configuration", 1, "50", ""},
        {"no public session id", LOST, 0, "50", "user.connect"},
        {"not failsafe", LOST, 1, "0", LOST},
        {"login refused", "user.security.authentication.accessDenied", 1, "50",
         "user.security.authentication.accessDenied"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        configure({{"dispatch/connection/delay", row.delay}});
        renew();
        const size_t before = listener.heard().size();
        const size_t sent = plugin.published().size();
        plugin.fail("connect", row.errorCode);
        const ConnectQosRef qos = loginQos(row.publicSessionId);
        if (!row.thrown.empty()) {
            const QuarvelException e = failureOf([&] { handler().connect(qos); });
            EXPECT_EQ(e.getErrorCodeStr(), row.thrown);
            if (row.thrown != row.errorCode) {
                EXPECT_THAT(e.getEmbeddedMessage(), HasSubstr("errorCode=" + row.errorCode));
            }
            EXPECT_THAT(takeProblems(), Not(HasSubstr("polling")));
            EXPECT_EQ(handler().getStatusString(), "START");
            plugin.clear("connect");
            continue;
        }
        // There is no server answer yet, so the handler returns one of its own, a separate object
        // with the session name that the client asked for.
        const ConnectQosRef answer = handler().connect(qos);
        EXPECT_NE(answer.getElement(), qos.getElement());
        EXPECT_EQ(answer->getSessionQos().getAbsoluteName(),
                  qos->getSessionQos().getAbsoluteName());
        EXPECT_EQ(handler().getStatusString(), "POLLING");
        EXPECT_THAT(takeProblems(), HasSubstr("polling now: errorCode=" + row.errorCode));
        EXPECT_EQ(handler().publish(message(global(), row.name)).getState(), "QUEUED");
        EXPECT_EQ(listener.waitFor(before + 2)[before], (Heard{START, POLLING}));
        EXPECT_EQ(listener.heard()[before + 1], (Heard{POLLING, ALIVE}));
        ASSERT_TRUE(plugin.waitForPublished(sent + 1));
        EXPECT_EQ(plugin.published().back(), row.name);
    }
}

TEST_F(ConnectionsHandlerTest, QueuesWhilePollingAndSendsByPriorityThenAgeAfterReconnecting)
{
    connectThenPoll();
    EXPECT_GE(plugin.calls("shutdown"), 1);
    // The contents are published in alphabetical order, so the expected b, e, a, c, d shows the
    // sorting: priority 9 first (b, e), then 5 (a, c), then 1 (d), each group in the order of
    // publishing.
    for (const auto &[content, priority] : std::vector<std::pair<std::string, int>>{
             {"a", 5}, {"b", 9}, {"c", 5}, {"d", 1}, {"e", 9}}) {
        const client::qos::PublishReturnQos answer =
            handler().publish(message(global(), content, priority));
        EXPECT_EQ(answer.getState(), "QUEUED");
        EXPECT_EQ(answer.getKeyOid(), "topic");
    }
    SubscribeQos subscribeQos(global());
    const client::qos::SubscribeReturnQos subscribed =
        handler().subscribe(SubscribeKey(global(), "topic"), subscribeQos);
    EXPECT_EQ(subscribed.getState(), "QUEUED");
    // No server can assign an id now, so the handler makes one up from the session name and writes
    // it into the caller's qos as well. The same id goes to the plug-in with the queued request,
    // as checked further down, so the application can keep using it.
    EXPECT_THAT(subscribed.getSubscriptionId(), StartsWith("__subId:client/tev/1-"));
    EXPECT_EQ(subscribeQos.getData().getSubscriptionId(), subscribed.getSubscriptionId());
    EXPECT_EQ(queued(), 6);
    // A get needs its answer at once and so is not queued: it fails while the handler polls.
    EXPECT_EQ(failureOf([&] {
                  handler().get(SubscribeKey(global(), "topic"), client::qos::GetQos(global()));
              }).getErrorCodeStr(),
              "communication.noConnection.polling");
    EXPECT_EQ(handler().flushQueue(), -1);
    EXPECT_EQ(plugin.calls("publish"), 0);

    plugin.clear("connect");
    EXPECT_EQ(listener.waitFor(3).back(), (Heard{POLLING, ALIVE}));
    ASSERT_TRUE(plugin.waitForPublished(5));
    EXPECT_THAT(plugin.published(), ElementsAre("b", "e", "a", "c", "d"));
    ASSERT_TRUE(plugin.waitForCalls("subscribe", 1));
    EXPECT_THAT(plugin.subscribed(), ElementsAre(subscribed.getSubscriptionId()));
    EXPECT_TRUE(handler().getConnectReturnQos()->isReconnected());

    // The handler's own calls wait no longer than the ping interval; the application's do.
    handler().publish(message(global(), "f"));
    // Six publishes in all: five sent from the queue with a limit of 50, and f, sent by the
    // application with 0, which sets no limit.
    const std::vector<long> publishes = plugin.limits("publish");
    EXPECT_THAT(std::vector<long>(publishes.begin(), publishes.end() - 1), Each(50));
    EXPECT_EQ(publishes.back(), 0);
    EXPECT_THAT(plugin.limits("connect"), Each(50));
    EXPECT_THAT(plugin.limits("ping"), Each(50));
}

TEST_F(ConnectionsHandlerTest, AReachedAliveOfFalseKeepsTheQueueUntilFlushQueue)
{
    // reachedAlive now returns false, which leaves the queue to the application. This has to be
    // set before the reconnect, when the listener is asked.
    listener.flush = false;
    connectThenPoll();
    handler().publish(message(global(), "1"));
    handler().publish(message(global(), "2"));
    plugin.clear("connect");
    EXPECT_EQ(listener.waitFor(3).back(), (Heard{POLLING, ALIVE}));
    // A new publish goes behind the ones queued.
    EXPECT_EQ(handler().publish(message(global(), "3")).getState(), "QUEUED");
    EXPECT_EQ(queued(), 3);
    EXPECT_EQ(plugin.calls("publish"), 0);
    EXPECT_EQ(handler().flushQueue(), 3);
    EXPECT_THAT(plugin.published(), ElementsAre("1", "2", "3"));
    // Sent directly, unlike message 3, because the flush has emptied the queue.
    EXPECT_EQ(handler().publish(message(global(), "4")).getState(), "OK");
    EXPECT_EQ(handler().flushQueue(), 0);
}

TEST_F(ConnectionsHandlerTest, APingFindsNoConnectionOnceItIsLostAndPassesTheServersRefusal)
{
    // Only the test pings.
    configure({{"dispatch/connection/pingInterval", "1000000"}});
    // The loss is brought about by a get, as no ping comes by itself here. connect keeps failing,
    // so the handler is still POLLING when the row checks its ping.
    const auto lose = [&] {
        plugin.fail("connect", LOST, 0);
        plugin.fail("get", LOST);
        EXPECT_TRUE(failureOf([&] {
                        handler().get(SubscribeKey(global(), "topic"), client::qos::GetQos(global()));
                    }).isCommunication());
        EXPECT_EQ(handler().getStatusString(), "POLLING");
    };
    // pluginsCode is what the plug-in throws, errorCode what the caller gets. In the second row
    // the hook loses the connection inside the plug-in's ping, so user.notConnected arrives when
    // the handler already polls and is turned into the polling error. In the third the handler is
    // ALIVE and passes the refusal on unchanged.
    const struct {
        const char *name;
        bool lostBefore;
        bool lostDuring;
        const char *pluginsCode;
        const char *errorCode;
    } cases[] = {
        {"polling, a plug-in without a handle", true, false, "internal.unknown",
         "communication.noConnection.polling"},
        {"lost during the ping, a handle that is logging in again", false, true,
         "user.notConnected", "communication.noConnection.polling"},
        {"alive, refused by the server", false, false, "user.security.authorization.notAuthorized",
         "user.security.authorization.notAuthorized"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        renew();
        // Follows renew() so that the old, polling handler is gone before connects succeed again.
        plugin.clear("connect");
        handler().connect(loginQos());
        if (row.lostBefore)
            lose();
        const int pings = plugin.calls("ping");
        plugin.hook("ping", [&] {
            if (row.lostDuring)
                lose();
        });
        plugin.fail("ping", row.pluginsCode);
        EXPECT_EQ(failureOf([&] { handler().ping("<qos/>"); }).getErrorCodeStr(), row.errorCode);
        // When the connection was lost before the ping, the call fails by the state alone and does
        // not reach the plug-in.
        EXPECT_EQ(plugin.calls("ping"), pings + (row.lostBefore ? 0 : 1));
        plugin.hook("ping", {});
        plugin.clear("ping");
    }
}

TEST_F(ConnectionsHandlerTest, TheQueueIsFoundWhileAFlushWaitsForTheServer)
{
    listener.flush = false;
    connectThenPoll();
    handler().publish(message(global(), "1"));
    plugin.clear("connect");
    EXPECT_EQ(listener.waitFor(3).back(), (Heard{POLLING, ALIVE}));
    Event sending, answer;
    plugin.hook("publish", [&] {
        sending.set();
        answer.wait();
    });
    auto flushed = std::async(std::launch::async, [&] { return handler().flushQueue(); });
    ASSERT_TRUE(sending.wait());
    auto found = std::async(std::launch::async, [&] { return handler().getQueue(); });
    // A getQueue() that waited for the flush would time out here. The check is not an ASSERT, as
    // leaving now would skip answer.set() and the destructors of the two futures would wait for
    // tasks that cannot end.
    EXPECT_EQ(found.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    answer.set();
    EXPECT_EQ(flushed.get(), 1);
    EXPECT_NE(found.get(), nullptr);
    plugin.hook("publish", {});
}

TEST_F(ConnectionsHandlerTest, RetriesEndInDeadAndTheRequestsFail)
{
    configure({{"dispatch/connection/retries", "2"}});
    connectThenPoll();
    EXPECT_EQ(listener.waitFor(3).back(), (Heard{POLLING, DEAD}));
    // The login and the two failed retries.
    EXPECT_EQ(plugin.calls("connect"), 3);
    EXPECT_EQ(global().getPingTimer().getSize(), 0);
    const struct {
        const char *name;
        std::function<void()> request;
    } requests[] = {
        {"publish", [&] { handler().publish(message(global(), "1")); }},
        {"publishOneway", [&] { handler().publishOneway({message(global(), "1")}); }},
        {"publishArr", [&] { handler().publishArr({message(global(), "1")}); }},
        {"subscribe",
         [&] { handler().subscribe(SubscribeKey(global(), "t"), SubscribeQos(global())); }},
        {"get", [&] { handler().get(SubscribeKey(global(), "t"), client::qos::GetQos(global())); }},
    };
    // DEAD has no reconnect to wait for: publish and subscribe, which are queued while polling,
    // fail as well, and the queue stays empty.
    for (const auto &row : requests) {
        const QuarvelException e = failureOf(row.request);
        EXPECT_EQ(e.getErrorCodeStr(), "communication.noConnection.dead") << row.name;
        EXPECT_EQ(e.getEmbeddedMessage(), row.name);
    }
    EXPECT_EQ(queued(), 0);
    EXPECT_FALSE(handler().disconnect(util::qos::DisconnectQos(global())));
}

TEST_F(ConnectionsHandlerTest, WithoutDelayALostConnectionIsDeadAndNothingIsQueued)
{
    configure({{"dispatch/connection/delay", "0"}});
    handler().connect(loginQos());
    // A delay of 0 also stops the pings, although pingInterval is still 50.
    EXPECT_EQ(global().getPingTimer().getSize(), 0);
    for (const char *kind : {"publish", "publishArr", "publishOneway"}) {
        SCOPED_TRACE(kind);
        renew();
        handler().connect(loginQos());
        plugin.fail(kind, LOST);
        const std::vector<MessageUnit> units{message(global(), "1")};
        const auto send = [&] {
            if (std::string(kind) == "publish")
                handler().publish(units[0]);
            else if (std::string(kind) == "publishArr")
                handler().publishArr(units);
            else
                handler().publishOneway(units);
        };
        // The request that meets the loss gets the plug-in's error and turns the handler DEAD. The
        // second is refused because of that state, with a code of its own.
        EXPECT_EQ(failureOf(send).getErrorCodeStr(), LOST);
        EXPECT_EQ(handler().getStatusString(), "DEAD");
        EXPECT_EQ(listener.heard().back(), (Heard{ALIVE, DEAD}));
        EXPECT_EQ(failureOf(send).getErrorCodeStr(), "communication.noConnection.dead");
        EXPECT_FALSE(handler().hasQueuedRequests());
    }
    EXPECT_THAT(wholeLog(), HasSubstr("-delay 10000: "));
}

TEST_F(ConnectionsHandlerTest, APositiveDelayPollsEvenWithoutPingInterval)
{
    configure({{"dispatch/connection/pingInterval", "0"}});
    handler().connect(loginQos());
    // Without pings a loss shows only when a request fails. This get is given the plug-in's own
    // error, but the handler polls from then on.
    plugin.fail("get", LOST);
    EXPECT_EQ(failureOf([&] {
                  handler().get(SubscribeKey(global(), "t"), client::qos::GetQos(global()));
              }).getErrorCodeStr(),
              LOST);
    EXPECT_THAT(listener.waitFor(3),
                ElementsAre(Heard{START, ALIVE}, Heard{ALIVE, POLLING}, Heard{POLLING, ALIVE}));
    EXPECT_EQ(plugin.calls("ping"), 0);
    // The login and one reconnect. With no ping interval to take the limit from, both use the
    // delay of 50.
    EXPECT_THAT(plugin.limits("connect"), ElementsAre(50, 50));
}

TEST_F(ConnectionsHandlerTest, AFlushResendsOnlyWhatDidNotGoOutAndDropsWhatTheServerRefused)
{
    connectThenPoll();
    for (const char *content : {"1", "2", "3", "4", "5"})
        handler().publish(message(global(), content));
    int publishes = 0;
    // The third call fails as a lost connection: 1 and 2 are out, 3 stays queued and the handler
    // polls again. The next flush begins with 3, so calls four to six send 3, 4 and 5, and no
    // message goes out twice.
    plugin.hook("publish", [&] {
        if (++publishes == 3)
            throw QuarvelException(util::COMMUNICATION_NO_CONNECTION, "scripted", "lost");
    });
    plugin.clear("connect");
    ASSERT_TRUE(plugin.waitForPublished(5));
    EXPECT_THAT(plugin.published(), ElementsAre("1", "2", "3", "4", "5"));
    EXPECT_THAT(listener.waitFor(5),
                ElementsAre(Heard{START, ALIVE}, Heard{ALIVE, POLLING}, Heard{POLLING, ALIVE},
                            Heard{ALIVE, POLLING}, Heard{POLLING, ALIVE}));

    listener.flush = false;
    plugin.fail("connect", LOST, 0);
    plugin.fail("ping", LOST);
    EXPECT_EQ(listener.waitFor(6).back(), (Heard{ALIVE, POLLING}));
    for (const char *content : {"a", "b", "c"})
        handler().publish(message(global(), content));
    plugin.clear("connect");
    EXPECT_EQ(listener.waitFor(7).back(), (Heard{POLLING, ALIVE}));
    plugin.fail("publish", "user.publish");
    // The refusal hits a, which leaves the queue unsent. The flush goes on with b and c all the
    // same and reports the refusal only after them.
    const QuarvelException refused = failureOf([&] { handler().flushQueue(); });
    EXPECT_EQ(refused.getErrorCodeStr(), "user.publish");
    EXPECT_THAT(plugin.published(), ElementsAre("1", "2", "3", "4", "5", "b", "c"));
    EXPECT_EQ(queued(), 0);
    EXPECT_THAT(takeProblems(), HasSubstr("it is dropped"));
}

TEST_F(ConnectionsHandlerTest, AListenerThatThrowsStopsNeitherTheTimerNorTheReconnect)
{
    // A plain std::runtime_error, so a handler that caught nothing but QuarvelException would let
    // it escape into the timer thread.
    listener.setOnPolling([](auto *) { throw std::runtime_error("polling hurts"); });
    int alive = 0;
    listener.setOnAlive([&](auto *) -> bool {
        if (++alive == 2)
            throw QuarvelException(util::USER_ILLEGAL_ARGUMENT, "listener", "not yet");
        return true;
    });
    connectThenPoll();
    handler().publish(message(global(), "1"));
    plugin.clear("connect");
    // The second reachedAlive throws: that attempt failed, and the next one succeeds.
    ASSERT_TRUE(plugin.waitForPublished(1));
    EXPECT_THAT(listener.heard(),
                ElementsAre(Heard{START, ALIVE}, Heard{ALIVE, POLLING}, Heard{POLLING, ALIVE},
                            Heard{ALIVE, POLLING}, Heard{POLLING, ALIVE}));
    EXPECT_THAT(takeProblems(), HasSubstr("The connection listener failed in reachedPolling: "
                                          "polling hurts"));

    configure({{"dispatch/connection/retries", "1"}});
    renew();
    listener.setOnAlive([&](auto *) -> bool {
        throw QuarvelException(util::USER_ILLEGAL_ARGUMENT, "listener", "never");
    });
    handler().connect(loginQos());
    plugin.fail("ping", LOST);
    // Five changes were heard before renew(), so these are four more. A listener that throws uses
    // up the one retry like a failed connect, and the last change leads from ALIVE to DEAD.
    EXPECT_EQ(listener.waitFor(9).back(), (Heard{ALIVE, DEAD}));
}

TEST_F(ConnectionsHandlerTest, ListenersMayCallTheHandlerFromTheTimerThread)
{
    listener.setOnPolling([&](auto *h) { h->publish(message(global(), "from reachedPolling")); });
    listener.setOnAlive([&](auto *h) {
        // The login comes through here too, with isReconnected() still false, so the subscribe
        // waits for the reconnect.
        if (h->getConnectReturnQos()->isReconnected())
            h->subscribe(SubscribeKey(global(), "again"), SubscribeQos(global()));
        return true;
    });
    handler().connect(loginQos());
    plugin.fail("ping", LOST);
    ASSERT_TRUE(plugin.waitForCalls("subscribe", 1));
    ASSERT_TRUE(plugin.waitForPublished(1));
    EXPECT_THAT(plugin.published(), ElementsAre("from reachedPolling"));
}

TEST_F(ConnectionsHandlerTest, DestructionWaitsForAReconnectThatIsUnderWay)
{
    Event entered, release, destroyed;
    std::atomic<bool> destroyedBeforeTheAttemptEnded{false};
    connectThenPoll();
    // Set after connectThenPoll(), so it holds up a reconnect and not the login. destroyed.wait(0)
    // just asks: were destroyed already set, the destructor would have returned while the attempt
    // still ran.
    plugin.hook("connect", [&] {
        entered.set();
        release.wait();
        destroyedBeforeTheAttemptEnded = destroyed.wait(0);
    });
    ASSERT_TRUE(entered.wait());
    // On a thread of its own, because the destructor called in renew() blocks until release is
    // set.
    std::thread destroyer([&] {
        renew();
        destroyed.set();
    });
    // A destruction that does not wait ends well within this.
    EXPECT_FALSE(destroyed.wait(500));
    release.set();
    EXPECT_TRUE(destroyed.wait());
    destroyer.join();
    EXPECT_FALSE(destroyedBeforeTheAttemptEnded);
    // The handler that polled made its last attempt; only the new one's registrations remain.
    plugin.hook("connect", {});
    // renew() left a handler in START, which has registered nothing.
    EXPECT_EQ(global().getPingTimer().getSize(), 0);
}

TEST_F(ConnectionsHandlerTest, DisconnectAnswersByStateAndClearsTheQueueWhenAsked)
{
    listener.flush = false;
    connectThenPoll();
    EXPECT_EQ(failureOf([&] {
                  handler().disconnect(util::qos::DisconnectQos(global()));
              }).getErrorCodeStr(),
              "communication.noConnection.polling");
    handler().publish(message(global(), "1"));
    plugin.clear("connect");
    EXPECT_EQ(listener.waitFor(3).back(), (Heard{POLLING, ALIVE}));
    EXPECT_EQ(queued(), 1);
    util::qos::DisconnectQos bye(global());
    bye.setClearClientQueue(true);
    EXPECT_TRUE(handler().disconnect(bye));
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(handler().getStatusString(), "DEAD");
    EXPECT_EQ(listener.waitFor(4).back(), (Heard{ALIVE, DEAD}));
    // Unlike in POLLING, a disconnect in DEAD is no error: it returns false and logs a warning.
    EXPECT_FALSE(handler().disconnect(bye));
    EXPECT_THAT(takeProblems(), HasSubstr("WARN already disconnected"));

    // A connect from DEAD releases what is left of the connection first.
    const int shutdowns = plugin.calls("shutdown");
    // The check runs inside the plug-in's connect, so the shutdown has to come before the new
    // login and not just at some time.
    plugin.hook("connect", [&] { EXPECT_EQ(plugin.calls("shutdown"), shutdowns + 1); });
    handler().connect(loginQos());
    EXPECT_EQ(handler().getStatusString(), "ALIVE");
}

TEST_F(ConnectionsHandlerTest, AFullQueueRefusesTheRequest)
{
    configure({{"queue/connection/maxEntries", "2"}});
    connectThenPoll();
    handler().publish(message(global(), "1"));
    // A subscribe takes up an entry just like a message, so the limit of 2 is reached here.
    handler().subscribe(SubscribeKey(global(), "t"), SubscribeQos(global()));
    EXPECT_EQ(failureOf([&] { handler().publish(message(global(), "3")); }).getErrorCodeStr(),
              "resource.overflow.queue.entries");
    EXPECT_EQ(queued(), 2);
}

} // namespace org::quarvel::test
