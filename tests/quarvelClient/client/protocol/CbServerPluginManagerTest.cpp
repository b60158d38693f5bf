/*
 * Asks the plugin manager for callback servers and checks that type SOCKET yields the very driver
 * of the Global, whatever the version, while other types are refused. A getPlugin counts as a use
 * of the driver in SocketDriverFactory and releasePlugin gives it back, so the tests ask the
 * factory afterwards what is left. Releasing also detaches the callback client, even if the driver
 * itself lives on.
 */
#include "quarvelClient/client/protocol/CbServerPluginManager.h"

#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "tests/quarvelClient/support/DriverTest.h"

namespace org::quarvel::test {
namespace {

using client::protocol::CbServerPluginManager;
using client::protocol::socket::SocketDriverFactory;

class CbServerPluginManagerTest : public DriverTest {
protected:
    CbServerPluginManager &manager() { return global().getCbServerPluginManager(); }
};

} // namespace

TEST_F(CbServerPluginManagerTest, HandsOutTheGlobalsDriverForSocket)
{
    for (const char *version : {"1.0", ""}) {
        client::protocol::I_CallbackServer &plugin = manager().getPlugin("me", "SOCKET", version);
        EXPECT_EQ(&plugin, static_cast<client::protocol::I_CallbackServer *>(&driver()));
        manager().releasePlugin("me", "SOCKET", version);
    }
    // Both rounds gave back the use they took, so the one ended here is that of driver(). A
    // release that forgot to count down would leave a number above 0.
    EXPECT_EQ(SocketDriverFactory::getFactory(global()).killDriverInstance(&global()), 0);
}

TEST_F(CbServerPluginManagerTest, RefusesEveryOtherType)
{
    // The type is compared exactly, so lower case is refused just like an empty text.
    for (const char *type : {"socket", "IOR", ""}) {
        for (bool get : {true, false}) {
            QuarvelException e = failureOf([&] {
                if (get)
                    manager().getPlugin("me", type, "2.0");
                else
                    manager().releasePlugin("me", type, "2.0");
            });
            EXPECT_EQ(e.getErrorCodeStr(), "resource.configuration.pluginFailed");
            EXPECT_EQ(e.getLocation(), get ? "CbServerPluginManager::getPlugin"
                                           : "CbServerPluginManager::releasePlugin");
            EXPECT_EQ(e.getNode(), "quarvelClient");
            EXPECT_EQ(e.getEmbeddedMessage(),
                      "plugin: '" + std::string(type) + "' and version: '2.0' not supported");
        }
    }
    // A refused request must not leave a driver behind as a side effect.
    EXPECT_EQ(SocketDriverFactory::getFactory(global()).findDriverInstance(&global()), nullptr);
}

TEST_F(CbServerPluginManagerTest, ReleasingThePluginEndsTheDeliveriesToItsClient)
{
    UpdateRecorder client;
    auto &plugin = manager().getPlugin("me", "SOCKET", "1.0");
    plugin.initialize("tev", client);
    driver().connect(connectQos());
    server().waitForReply(server().peer().invoke("update", {{"", "<key oid='a'/>", "x"}}));
    manager().releasePlugin("me", "SOCKET", "1.0");
    EXPECT_EQ(driver().getCallbackClient(), nullptr);

    // The driver still answers this update, but the count stays at the 1 from before the release.
    server().waitForReply(server().peer().invoke("update", {{"", "<key oid='b'/>", "y"}}));
    EXPECT_EQ(client.count(), 1u);
    EXPECT_TRUE(driver().isLoggedIn()); // the connection's own use goes on
}

} // namespace org::quarvel::test
