#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"

#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "tests/quarvelClient/support/ModelTest.h"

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
    EXPECT_EQ(factory().killDriverInstance(&global()), 1);
    EXPECT_EQ(factory().findDriverInstance(&global()), &driver);
    EXPECT_EQ(factory().killDriverInstance(&global()), 0);
    EXPECT_EQ(factory().findDriverInstance(&global()), nullptr);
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
    factory().killDriverInstance(&other);
    factory().killDriverInstance(&global());
}

TEST_F(SocketDriverFactoryTest, GoesWithTheLifetimeManagerAndComesBackAfterIt)
{
    inFreshProcess([] {
        util::Object_Lifetime_Manager::init();
        Global &global = Global::getInstance();
        global.getProperty().setProperty("log4cplus.rootLogger", "OFF");
        SocketDriverFactory *first = &SocketDriverFactory::getFactory(global);
        first->getDriverInstance(&global); // left for the lifetime manager
        util::Object_Lifetime_Manager::fini();

        util::Object_Lifetime_Manager::init();
        Global &again = Global::getInstance();
        SocketDriverFactory &second = SocketDriverFactory::getFactory(again);
        EXPECT_EQ(second.findDriverInstance(&again), nullptr);
        second.getDriverInstance(&again);
        EXPECT_EQ(second.killDriverInstance(&again), 0);
        util::Object_Lifetime_Manager::fini();
    });
}

} // namespace org::quarvel::test
