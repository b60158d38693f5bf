/*
 * Checks which plug-in a DispatchManager hands out: the socket driver, which the callback server
 * manager shares, or a plug-in that a test has substituted. The driver's factory counts the uses,
 * so each successful getPlugin() for SOCKET is paired with a releasePlugin().
 */
#include "quarvelClient/util/dispatch/DispatchManager.h"

#include "quarvelClient/client/protocol/CbServerPluginManager.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"
#include "tests/quarvelClient/support/DriverTest.h"
#include "tests/quarvelClient/support/ScriptedConnection.h"

#include <memory>

namespace org::quarvel::test {
namespace {

using client::protocol::I_QuarvelConnection;
using client::protocol::socket::SocketDriverFactory;
using util::dispatch::ConnectionsHandler;
using util::dispatch::DispatchManager;

class DispatchManagerTest : public DriverTest {
protected:
    DispatchManager &manager() { return global().getDispatchManager(); }
    // Leaves the count as it was: a use is added and taken back, and the factory answers with the
    // number left.
    int uses()
    {
        auto &factory = SocketDriverFactory::getFactory(global());
        factory.getDriverInstance(&global());
        return factory.killDriverInstance(&global());
    }
};

} // namespace

TEST_F(DispatchManagerTest, HandsOutTheDriverThatTheCallbackServerIs)
{
    for (const char *version : {"1.0", "", "2.5"}) {
        I_QuarvelConnection &connection = manager().getPlugin("me", "SOCKET", version);
        client::protocol::I_CallbackServer &callback =
            global().getCbServerPluginManager().getPlugin("me", "SOCKET", "1.0");
        // Both managers return a reference to a base of the driver. The driver is cast to the same
        // base before comparing, since two bases of one object can have different addresses.
        EXPECT_EQ(&connection, static_cast<I_QuarvelConnection *>(&driver()));
        EXPECT_EQ(&callback, static_cast<client::protocol::I_CallbackServer *>(&driver()));
        EXPECT_EQ(uses(), 3); // and the fixture's
        manager().releasePlugin("me", "SOCKET", version);
        global().getCbServerPluginManager().releasePlugin("me", "SOCKET", "1.0");
        EXPECT_EQ(uses(), 1);
    }
}

TEST_F(DispatchManagerTest, ServesNoOtherTypeUnlessSubstituted)
{
    // Releasing IOR is accepted although getPlugin() refuses it below, while releasing the
    // lower-case socket throws.
    manager().releasePlugin("me", "IOR", "1.0");
    for (const char *type : {"socket", "IOR", "SCRIPTED"}) {
        const QuarvelException e = failureOf([&] { manager().getPlugin("me", type, "2.0"); });
        EXPECT_EQ(e.getErrorCodeStr(), "resource.configuration.pluginFailed");
        EXPECT_EQ(e.getLocation(), "DispatchManager::getPlugin");
        EXPECT_EQ(e.getNode(), "quarvelClient");
        EXPECT_EQ(e.getEmbeddedMessage(),
                  "plugin: '" + std::string(type) + "' and version: '2.0' not supported");
    }
    EXPECT_EQ(failureOf([&] { manager().releasePlugin("me", "socket", "1.0"); }).getLocation(),
              "DispatchManager::releasePlugin");
    EXPECT_EQ(SocketDriverFactory::getFactory(global()).findDriverInstance(&global()), nullptr);

    ScriptedConnection scripted(global());
    manager().substitutePlugin("SCRIPTED", &scripted);
    EXPECT_EQ(&manager().getPlugin("me", "SCRIPTED", "1.0"), &scripted);
    manager().releasePlugin("me", "SCRIPTED", "1.0");
    // Takes the substitute out again before scripted leaves its scope. SOCKET itself cannot be
    // substituted.
    manager().substitutePlugin("SCRIPTED", nullptr);
    EXPECT_EQ(failureOf([&] { manager().getPlugin("me", "SCRIPTED", "1.0"); }).getErrorCodeStr(),
              "resource.configuration.pluginFailed");
    EXPECT_EQ(failureOf([&] { manager().substitutePlugin("SOCKET", &scripted); }).getErrorCodeStr(),
              "internal.illegalArgument");
}

TEST_F(DispatchManagerTest, MakesANewHandlerOnEveryCall)
{
    // The caller owns the handler. Both are kept alive together, or the second could be given the
    // address of the first.
    std::unique_ptr<ConnectionsHandler> first(manager().getConnectionsHandler("me"));
    std::unique_ptr<ConnectionsHandler> second(manager().getConnectionsHandler("me"));
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->getStatusString(), "START");
}

} // namespace org::quarvel::test
