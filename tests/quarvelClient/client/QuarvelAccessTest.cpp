#include "quarvelClient/client/QuarvelAccess.h"

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"
#include "tests/quarvelClient/support/DriverTest.h"

namespace org::quarvel::test {
namespace {

using client::QuarvelAccess;
using client::key::SubscribeKey;
using client::key::UnSubscribeKey;
using client::qos::EraseQos;
using client::qos::GetQos;
using client::qos::SubscribeQos;
using client::qos::UnSubscribeQos;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using util::MessageUnit;
using util::qos::ConnectQosData;

MessageUnit message(Global &global, const std::string &oid, const std::string &content = "text")
{
    return MessageUnit(client::key::PublishKey(global, oid), content,
                       client::qos::PublishQos(global));
}

/// A facade on the test server's Global.
class QuarvelAccessTest : public DriverTest {
protected:
    ConnectQosData loginQos(long publicSessionId = 0)
    {
        return ConnectQosData(global(), "tev", "secret", publicSessionId);
    }

    QuarvelAccess access{global()};
};

} // namespace

TEST_F(QuarvelAccessTest, BeforeConnectEveryRequestFailsWithNotConnected)
{
    EXPECT_EQ(access.getStatusString(), "DEAD");
    EXPECT_FALSE(access.isConnected());
    SubscribeKey key(global(), "topic");
    const struct {
        const char *name;
        std::function<void()> request;
    } requests[] = {
        {"subscribe", [&] { access.subscribe(key, SubscribeQos(global())); }},
        {"get", [&] { access.get(key, GetQos(global())); }},
        {"unSubscribe", [&] { access.unSubscribe(key, UnSubscribeQos(global())); }},
        {"publish", [&] { access.publish(message(global(), "topic")); }},
        {"publishOneway", [&] { access.publishOneway({message(global(), "topic")}); }},
        {"publishArr", [&] { access.publishArr({message(global(), "topic")}); }},
        {"erase", [&] { access.erase(key, EraseQos(global())); }},
        {"ping", [&] { access.ping(); }},
    };
    for (const auto &row : requests) {
        const QuarvelException e = failureOf(row.request);
        EXPECT_EQ(e.getErrorCodeStr(), "user.notConnected") << row.name;
        EXPECT_EQ(e.getNode(), std::string("QuarvelAccess-UNCONNECTED::") + row.name);
        EXPECT_EQ(e.getEmbeddedMessage(), "you are not connected to the quarvel");
    }
    EXPECT_EQ(failureOf([&] { access.flushQueue(); }).getErrorCodeStr(), "internal.nullpointer");
    EXPECT_EQ(failureOf([&] { access.leaveServer(); }).getEmbeddedMessage(),
              "You are not connected to the quarvel");
    EXPECT_FALSE(access.disconnect(util::qos::DisconnectQos(global())));
    EXPECT_EQ(access.getQueue(), nullptr);
    EXPECT_EQ(server().received([](const testserver::Frame &) { return true; }).size(), 0u);
}

TEST_F(QuarvelAccessTest, RoutesEachUpdateToTheCallbackOfItsSubscription)
{
    UpdateRecorder a, b, c;
    const ConnectQosData answer = access.connect(loginQos(), &c);
    EXPECT_EQ(access.getStatusString(), "ALIVE");
    EXPECT_EQ(answer.getSecretSessionId(), server().sessionId());

    const std::string idA =
        access.subscribe(SubscribeKey(global(), "A"), SubscribeQos(global()), &a)
            .getSubscriptionId();
    const std::string idB =
        access.subscribe(SubscribeKey(global(), "B"), SubscribeQos(global()), &b)
            .getSubscriptionId();
    access.subscribe(SubscribeKey(global(), "C"), SubscribeQos(global()));
    EXPECT_NE(idA, idB);

    EXPECT_EQ(access.publish(message(global(), "A", "1")).getState(), "OK");
    access.publish(message(global(), "B", "2"));
    access.publish(message(global(), "C", "3"));
    access.publish(message(global(), "A", "4"));
    EXPECT_EQ(a.waitFor(2).at(1).content, "4");
    EXPECT_EQ(b.waitFor(1).at(0).subscriptionId, idB);
    EXPECT_EQ(c.waitFor(1).at(0).content, "3");

    const std::vector<client::qos::SubscribeReturnQos> gone =
        access.unSubscribe(UnSubscribeKey(global(), idA), UnSubscribeQos(global()));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].getSubscriptionId(), idA);
    // An update that still names the subscription goes to the connect's callback.
    const std::string late =
        server().update(server().sessionId(),
                        {{"<qos><subscribe id='" + idA + "'/></qos>", "<key oid='A'/>", "late"}});
    EXPECT_EQ(server().waitForUpdateReply(late).type, 'R');
    EXPECT_EQ(c.waitFor(2).at(1).content, "late");
    access.publish(message(global(), "A", "5"));
    access.publish(message(global(), "B", "6"));
    EXPECT_EQ(b.waitFor(2).at(1).content, "6");
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(c.count(), 2u);
}

} // namespace org::quarvel::test
