/*
 * Checks the use counting of SocketDriverFactory, which keeps one driver per Global:
 * getDriverInstance adds a use, killDriverInstance takes one away and returns how many are left,
 * and findDriverInstance looks without counting. The last test adds the lifetime manager, whose
 * fini has to end drivers that are still in use and wait for an update that is still running.
 * After a new init the factory starts without any of the earlier drivers.
 */
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"

#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "tests/quarvelClient/support/DriverTest.h"

#include <future>

namespace org::quarvel::test {
namespace {

using client::protocol::socket::SocketDriver;
using client::protocol::socket::SocketDriverFactory;

class SocketDriverFactoryTest : public ModelTest {
protected:
    SocketDriverFactory &factory() { return SocketDriverFactory::getFactory(global()); }
};

} // namespace

TEST_F(SocketDriverFactoryTest, KeepsOneDriverPerGlobalUntilItsLastUse)
{
    SocketDriver &driver = factory().getDriverInstance(&global());
    EXPECT_EQ(&factory().getDriverInstance(&global()), &driver);
    EXPECT_EQ(factory().findDriverInstance(&global()), &driver);
    // Two uses were taken, so the first kill leaves 1 and the driver stays; the second leaves 0
    // and destroys it.
    EXPECT_EQ(factory().killDriverInstance(&global()), 1);
    EXPECT_EQ(factory().findDriverInstance(&global()), &driver);
    EXPECT_EQ(factory().killDriverInstance(&global()), 0);
    EXPECT_EQ(factory().findDriverInstance(&global()), nullptr);
    // Without a driver the answer is -1, which tells "nothing to end" from "the last use has
    // ended".
    EXPECT_EQ(factory().killDriverInstance(&global()), -1);
    EXPECT_THAT(wholeLog(), HasSubstr("~SocketDriver()"));
}

TEST_F(SocketDriverFactoryTest, NamesEachDriverAfterItsGlobal)
{
    Global other;
    SocketDriver &first = factory().getDriverInstance(&global());
    SocketDriver &second = factory().getDriverInstance(&other);
    EXPECT_NE(&first, &second);
    EXPECT_EQ(first.me(), "SocketDriver-" + util::lexical_cast<std::string>(
                                                static_cast<const void *>(&global())));
    EXPECT_NE(first.me(), second.me());
    EXPECT_EQ(first.getType(), "SOCKET");
    EXPECT_EQ(first.getVersion(), "1.0");
    EXPECT_THAT(SocketDriver::usage(), testing::StartsWith("\nThe SOCKET plugin configuration:"));
    // Given back while other still exists, since it is a local of this test and its address is the
    // factory's key.
    factory().killDriverInstance(&other);
    factory().killDriverInstance(&global());
}

TEST_F(SocketDriverFactoryTest, GoesWithTheLifetimeManagerAndComesBackAfterIt)
{
    // init and fini act on objects of the whole process, so they run in one of their own and
    // cannot disturb other tests.
    inFreshProcess([] {
        testserver::TestServer server;
        util::Object_Lifetime_Manager::init();
        Global &global = Global::getInstance();
        global.getProperty().setProperty("log4cplus.rootLogger", "OFF");
        Global other;
        for (Global *each : {&global, &other}) {
            each->getProperty().setProperty("plugin/socket/hostname", "127.0.0.1");
            each->getProperty().setProperty("plugin/socket/port", std::to_string(server.port()));
        }
        SocketDriverFactory *first = &SocketDriverFactory::getFactory(global);
        UpdateRecorder idle;
        first->getDriverInstance(&global).initialize("left", idle); // left for the lifetime manager
        // Reaching for the first connection before the second driver starts keeps the numbering
        // fixed: idle's driver is peer 0, killer's is peer 1.
        server.peer(0);

        // The other one goes from its own update, which has not returned when fini begins.
        Event killed, proceed;
        UpdateRecorder killer([&](const Received &) {
            // The client is detached before the driver goes; the kill then returns 0 from inside
            // the update although that update is still running in the driver.
            first->findDriverInstance(&other)->clearCallbackClient();
            EXPECT_EQ(first->killDriverInstance(&other), 0);
            killed.set();
            EXPECT_TRUE(proceed.wait());
            return std::string("<qos><state id='OK'/></qos>");
        });
        first->getDriverInstance(&other).initialize("killed", killer);
        server.peer(1).invoke("update", {{"", "<key oid='a'/>", "x"}});
        ASSERT_TRUE(killed.wait());

        auto finished = std::async(std::launch::async, [] { util::Object_Lifetime_Manager::fini(); });
        // fini must still be waiting here, because killer's update is held by proceed. Returning
        // early would pull the driver's objects away under it.
        EXPECT_NE(finished.wait_for(std::chrono::milliseconds(200)), std::future_status::ready);
        proceed.set();
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        server.waitForClosed(2); // both drivers released their connections

        util::Object_Lifetime_Manager::init();
        Global &again = Global::getInstance();
        SocketDriverFactory &second = SocketDriverFactory::getFactory(again);
        // Neither the driver that fini ended nor the one that was killed may show up in the new
        // factory.
        EXPECT_EQ(second.findDriverInstance(&again), nullptr);
        EXPECT_EQ(second.findDriverInstance(&other), nullptr);
        second.getDriverInstance(&again);
        EXPECT_EQ(second.killDriverInstance(&again), 0);
        util::Object_Lifetime_Manager::fini();
    });
}

} // namespace org::quarvel::test
