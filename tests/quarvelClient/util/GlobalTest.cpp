#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Log.h"
#include "quarvelClient/util/Log4cplusLog.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/Timeout.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/Sandbox.h"
#include "tests/quarvelClient/support/Threads.h"

#include <set>

namespace org::quarvel::util {
namespace {

using Map = Property::MapType;
using test::failureOf;

class GlobalTest : public test::Sandbox {
protected:
    GlobalTest() { Object_Lifetime_Manager::init(); }
    ~GlobalTest() override { Object_Lifetime_Manager::fini(); }

    static std::vector<std::string> argumentsOf(const Global &global)
    {
        ArgsStruct args;
        global.fillArgs(args);
        const std::vector<std::string> texts(args.argv, args.argv + args.argc);
        Global::freeArgs(args);
        Global::freeArgs(args);
        return texts;
    }

    static GlobalRef withConsoleLog()
    {
        Global::getInstance().getLog();
        return Global::createInstance("console", nullptr, false);
    }
};

TEST_F(GlobalTest, HeldInstancesLiveUntilDestroyedAndOthersWithTheirHolders)
{
    const Map settings{{"key", "value"}};
    const Global *held = Global::createInstance("held", &settings, true).getElement();
    EXPECT_EQ(Global::createInstance("held").getElement(), held);
    EXPECT_EQ(held->getProperty().get("key", ""), "value");
    EXPECT_EQ(held->getInstanceName(), "held");
    EXPECT_TRUE(Global::destroyInstance("held"));
    EXPECT_FALSE(Global::containsInstance("held"));
    EXPECT_FALSE(Global::destroyInstance("held"));
    EXPECT_FALSE(Global::destroyInstance(""));

    GlobalRef loose = Global::createInstance("loose", nullptr, false);
    EXPECT_EQ(&Global::getInstance("loose"), loose.getElement());
    EXPECT_TRUE(Global::containsInstance("loose"));
    loose = nullptr;
    EXPECT_FALSE(Global::containsInstance("loose"));

    EXPECT_EQ(&Global::getInstance(), &Global::getInstance("default"));
    EXPECT_EQ(Global::getInstance().getInstanceName(), "default");
}

TEST_F(GlobalTest, AnOldInstanceLeavesItsSuccessorRegistered)
{
    for (const bool hold : {true, false}) {
        GlobalRef old = Global::createInstance("name", nullptr, hold);
        Global::destroyInstance("name");
        const GlobalRef successor = Global::createInstance("name", nullptr, hold);
        old = nullptr;
        EXPECT_TRUE(Global::destroyInstance("name"));
    }
}

TEST_F(GlobalTest, Refusals)
{
    const GlobalRef held = Global::createInstance("held");
    const GlobalRef loose = Global::createInstance("loose", nullptr, false);
    const struct {
        void (*action)();
        const char *location, *text;
    } cases[] = {
        {[] { Global::getInstance("x"); }, "Global::getInstance",
         "The Global instance 'x' is not known"},
        {[] { Global::getInstance("held"); }, "Global::getInstance",
         "The Global instance 'held' is not known"},
        {[] { Global::createInstance(""); }, "Global::createInstance",
         "Please call createInstance with none empty name argument"},
        {[] { Global::createInstance("default"); }, "Global::createInstance",
         "Please call getInstance to access the 'default' Global instance"},
        {[] { Global::createInstance("loose"); }, "Global::createInstance",
         "Please call getInstance to access the 'loose' Global instance"},
        {[] { Global::destroyInstance("default"); }, "Global::destroyInstance",
         "The 'default' Global instance is handled by the life time manager and can't be destroyed "
         "manually"},
    };
    for (const auto &c : cases) {
        const QuarvelException e = failureOf(c.action);
        EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
        EXPECT_EQ(e.getNode(), "UNKNOWN NODE");
        EXPECT_EQ(e.getLocation(), c.location);
        EXPECT_EQ(e.getEmbeddedMessage(), c.text);
    }
}

TEST_F(GlobalTest, InitializeRefillsTheSameStoreOnce)
{
    const GlobalRef global = withConsoleLog();
    Property &early = global->getProperty();
    early.setProperty("before", "x");
    writeFile("quarvel.properties", "key=file\nextra=file\n");
    const char *argv[] = {"program", "-key", "option"};
    global->initialize(3, argv);

    const auto console = test::captureConsole([&] { global->initialize(Map{{"key", "again"}}); });
    EXPECT_EQ(console.err, "WARN  Global ::initialize: the global is already initialized. Ignoring "
                           "this initialization\n");
    EXPECT_EQ(&early, &global->getProperty());
    EXPECT_EQ(early.get("key", ""), "option");
    EXPECT_EQ(early.get("extra", ""), "file");
    EXPECT_FALSE(early.propertyExists("before"));
    EXPECT_EQ(global->getArgs(), 3);
    EXPECT_EQ(global->getArgc(), argv);
    EXPECT_EQ(argumentsOf(*global).at(0), "program");
}

TEST_F(GlobalTest, WantsHelp)
{
    const std::pair<std::vector<const char *>, bool> cases[] = {{{"p"}, false},
                                                                {{"p", "-?"}, true},
                                                                {{"p", "--help"}, true},
                                                                {{"p", "-h", " 1 "}, true},
                                                                {{"p", "-help", ""}, true},
                                                                {{"p", "-help", "false"}, false},
                                                                {{"p", "-help", "-x"}, false}};
    setenv("help", "true", 1);
    for (const auto &[argv, wanted] : cases)
        EXPECT_EQ(Global().initialize(argv.size(), argv.data()).wantsHelp(), wanted) << argv.back();
}

TEST_F(GlobalTest, FillArgsListsThePropertiesInKeyOrder)
{
    EXPECT_THAT(argumentsOf(Global().initialize(Map{{"passwd", "needed"}})),
                testing::ElementsAre("quarvelClient", "-file.separator", "/", "-java.io.tmpdir",
                                     "/tmp", "-passwd", "needed", "-path.separator", ":",
                                     "-user.home", ""));
}

TEST_F(GlobalTest, AssignmentLeavesTheTargetUnconfigured)
{
    Global target;
    target.setId("id");
    target.getPingTimer();
    target = Global::getInstance();
    EXPECT_EQ(target.getId(), "");
    EXPECT_TRUE(argumentsOf(target).empty());
    EXPECT_EQ(failureOf([&] { target.getProperty(); }).getErrorCodeStr(), "user.configuration");
}

TEST_F(GlobalTest, IdsAndHostNames)
{
    Global global;
    global.setId("/node/a.b:c\\d");
    global.setImmutableId("client/sub/1");
    EXPECT_EQ(global.getStrippedId(), "nodea_b_cd");
    EXPECT_EQ(global.getStrippedImmutableId(), "clientsub1");

    global.setId("joe");
    const std::string first = global.getInstanceId();
    EXPECT_THAT(first, testing::MatchesRegex("joe/instanceId/[0-9]{19}"));
    EXPECT_EQ(global.getInstanceId(), first);
    global.setId("joe");
    EXPECT_NE(global.getInstanceId(), first);

    EXPECT_EQ(global.getCbHostname(), "127.0.0.1");
    setenv("bootstrapHostname", "server", 1);
    EXPECT_EQ(global.getBootstrapHostname(), "server");
}

TEST_F(GlobalTest, TheReleaseIdNamesTheRevisionOnlyWhenThereIsOne)
{
    const std::string &revision = Global::getRevisionNumber();
    EXPECT_THAT(revision, testing::MatchesRegex("1\\.4|[0-9a-f]+"));
    EXPECT_EQ(Global::getReleaseId(), revision == "1.4" ? "1.4" : "1.4 #" + revision);
}

TEST_F(GlobalTest, OnlyTheFirstInstanceToLogUsesLog4cplus)
{
    inFreshProcess([] {
        Global broken;
        broken = Global::getInstance();
        const QuarvelException e = failureOf([&] { broken.getLog(); });
        EXPECT_EQ(e.getErrorCodeStr(), "internal.unknown");
        EXPECT_EQ(e.getEmbeddedMessage(), "Global::getLog() failed to setup logging configuration");

        Global first;
        EXPECT_TRUE(dynamic_cast<Log4cplusLog *>(&first.getLog("a")));
        EXPECT_TRUE(dynamic_cast<Log *>(&Global::getInstance().getLog("a")));
    });
}

TEST_F(GlobalTest, ConsoleLoggersFollowTheDefaultInstanceAndOutliveIt)
{
    const GlobalRef global = withConsoleLog();
    global->initialize(Map{{"dump", "true"}});
    Global::getInstance().getProperty().setProperty("trace", "true");
    auto &log = dynamic_cast<Log &>(global->getLog("a"));
    global->getLogManager().getLogFactory().releaseLog("a");
    EXPECT_EQ(&global->getLog("a"), &log);

    Object_Lifetime_Manager::fini();
    log.initialize();
    EXPECT_TRUE(log.trace());
    EXPECT_FALSE(log.dump());
}

TEST_F(GlobalTest, ConcurrentFirstUseCreatesEverythingOnce)
{
    inFreshProcess([] {
        Object_Lifetime_Manager::fini();
        std::vector<std::tuple<Global *, I_Log *, Timeout *, std::string>> seen(16);
        test::inParallel(8, [&](int i) {
            Global *globals[] = {&Global::getInstance(), Global::createInstance("a").getElement()};
            for (int g = 0; g < 2; ++g)
                seen[2 * i + g] = {globals[g], &globals[g]->getLog("x"),
                                   &globals[g]->getPingTimer(), globals[g]->getInstanceId()};
        });
        EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 2u);
        Object_Lifetime_Manager::fini();
    });
}

TEST_F(GlobalTest, ARunningListenerMayUseTheInstanceWhileItIsDestroyed)
{
    Global &global = *Global::createInstance("doomed");
    test::Event entered;
    bool finished = false;
    test::Listener listener([&](void *) {
        Timeout *timer = &global.getPingTimer();
        const Timestamp pending = timer->addTimeoutListener(&listener, test::NEVER, nullptr);
        entered.set();
        while (!timer->isExpired(pending)) // until the destructor has shut the timer down
            thread::Thread::sleep(1);
        EXPECT_FALSE(Global::containsInstance("doomed"));
        EXPECT_EQ(&global.getPingTimer(), timer);
        EXPECT_EQ(global.getProperty().get("file.separator", ""), "/");
        global.getLog("late");
        finished = true;
    });
    global.getPingTimer().addTimeoutListener(&listener, 1, nullptr);
    EXPECT_TRUE(entered.wait());
    Global::destroyInstance("doomed");
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace org::quarvel::util
