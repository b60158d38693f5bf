/*
 * Checks the logger that writes straight to the console: which levels the properties turn on,
 * which stream and text each level gets, and how the process ends on panic and exit. Most cases
 * build a ConsoleLog, which is initialized at once, and compare the captured output or the level
 * bits. Two cases use a bare Log instead, to see the first logged line do the initialization. The
 * case for panic and exit runs in child processes and reads standard output back from a file.
 */
#include "quarvelClient/util/Log.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/Sandbox.h"
#include "tests/quarvelClient/support/Threads.h"

namespace org::quarvel::util {
namespace {

using Map = Property::MapType;
using test::captureConsole;
using testing::ExitedWithCode;
using LogTest = test::Sandbox;

// Keeps a Log together with the properties it is built from. The explicit initialize() means that
// the levels are settled before the first line is logged.
struct ConsoleLog {
    explicit ConsoleLog(const Map &settings = {}) : properties(settings) { log.initialize(); }

    // Sends one line through each kind of message and ends with the statistics, whose counts
    // depend on which of the warn and error lines were let through.
    test::Console writeEveryLevel()
    {
        return captureConsole([this] {
            log.call("At", "c");
            log.trace("At", "t");
            log.dump("At", "d");
            log.info("At", "i");
            log.warn("At", "w");
            log.error("At", "e");
            log.plain("At", "p");
            log.displayStatistics();
        });
    }

    // Must stay declared before log: members are constructed in declaration order, and the
    // initializer of log uses this one.
    Property properties;
    Log log{properties, 0, nullptr, "my.category"};
};

TEST_F(LogTest, LinesAndStreams)
{
    // Warnings and errors go to standard error, the rest to standard output. The statistics are an
    // INFO line, so they vanish with info=0, while plain text still appears. A warning or error
    // that is switched off isn't counted: with both off the last line reports none, and with just
    // error off it reports 0 and 1.
    const struct {
        Map settings;
        const char *out, *err;
    } cases[] = {
        {{},
         "INFO  At i\n  p\nINFO  Log There were 1 ERRORS and 1 WARNINGS\n",
         "WARN  At w\nERROR At e\n"},
        {{{"call", "1"}, {"trace", "1"}, {"dump", "1"}, {"info", "0"}},
         "CALL  At c\nTRACE At t\n At d\n  p\n",
         "WARN  At w\nERROR At e\n"},
        {{{"warn", "0"}, {"error", "0"}},
         "INFO  At i\n  p\nINFO  Log No errors/warnings were reported\n",
         ""},
        {{{"quarvel.withXtermColor", "true"}, {"error", "0"}},
         "\033[32;40mINFO \033[0m At i\n  p\n"
         "\033[32;40mINFO \033[0m Log \033[40;45mThere were 0 ERRORS and 1 WARNINGS\033[0m\n",
         "\033[33;40mWARN \033[0m At w\n"},
    };
    for (const auto &c : cases) {
        const test::Console console = ConsoleLog(c.settings).writeEveryLevel();
        EXPECT_EQ(console.out, c.out);
        EXPECT_EQ(console.err, c.err);
    }
    // The time stamp has the layout of ctime: "Thu Jan  1 00:00:00 1970" splits into the 8
    // characters "Thu Jan ", the 3 characters " 1 ", the clock and the year. The expression must
    // match the whole output, so no other line may appear.
    EXPECT_THAT(captureConsole([] {
                    ConsoleLog(Map{{"time", "true"}}).log.time("At", "x");
                }).out,
                testing::MatchesRegex("TIME  [A-Za-z ]{8}[0-9 ]{3}[0-9:]{8} [0-9]{4}: At x\n"));
}

TEST_F(LogTest, LevelsFromTheProperties)
{
    // The four low bits, which stand for PANIC, ERROR, WARN and INFO.
    constexpr int USUAL = 15;
    // A key with the category in brackets overrides the plain key, but only for that category. A
    // key with "+" can turn a level on and can't turn one off: trace=true with +trace=false stays
    // on. The last case shows the limits: a value that is no boolean turns INFO off, +info doesn't
    // bring it back, and panic=false has no effect.
    const std::pair<Map, int> cases[] = {
        {{{"trace[my.category]", "true"}}, USUAL | Log::L_TRACE},
        {{{"trace[other]", "true"}}, USUAL},
        {{{"trace", "true"}, {"trace[my.category]", "false"}}, USUAL},
        {{{"trace", "true"}, {"+trace", "false"}}, USUAL | Log::L_TRACE},
        {{{"call", "false"}, {"+call", "true"}}, USUAL | Log::L_CALL},
        {{{"time", "true"}, {"+dump", "true"}}, USUAL | Log::L_TIME | Log::L_DUMP},
        {{{"info", "nonsense"}, {"+info", "true"}, {"panic", "false"}}, USUAL & ~Log::L_INFO},
    };
    for (const auto &[settings, bits] : cases) {
        const ConsoleLog console(settings);
        const Log &log = console.log;
        EXPECT_EQ(log.getLogLevel(), bits) << testing::PrintToString(settings);
        // Rebuilds the upper bits from the four query methods. With time and dump on, the sum is
        // 32 + 128 = 160, which must equal the level without the usual four bits.
        EXPECT_EQ(log.call() * 16 + log.time() * 32 + log.trace() * 64 + log.dump() * 128,
                  bits & ~USUAL);
    }
}

TEST_F(LogTest, LevelNames)
{
    ConsoleLog console;
    EXPECT_EQ(console.log.getLogLevelStr(), "PANIC | ERROR | WARN | INFO");
    console.log.removeLogLevel("PANIC");
    console.log.addLogLevel("DUMP");
    // Level names are case-sensitive, so this one adds nothing and TRACE is missing from the
    // string below.
    console.log.addLogLevel("trace");
    EXPECT_EQ(console.log.getLogLevelStr(), " | ERROR | WARN | INFO | DUMP");
    EXPECT_TRUE(console.log.dump());
}

TEST_F(LogTest, TheFirstLineInitializesAndAHelpOptionDoesNot)
{
    setenv("trace", "true", 1);
    Property properties;
    Log log(properties);
    const char *argv[] = {"program", "-h"};
    // The usage text already shows the value from the environment, although the log isn't
    // initialized yet.
    EXPECT_THAT(captureConsole([&] { log.setLogLevel(2, argv); }).out,
                testing::StartsWith("\nLogging options:\n   -trace true "));
    // Until the log is initialized, the dump check answers true. Logging the first line below
    // settles the levels, and the same check then answers false because dump is off by default.
    EXPECT_TRUE(log.dump());

    const auto console = captureConsole([&] {
        log.info("At", "first");
        log.trace("At", "second");
    });
    EXPECT_EQ(console.out, "INFO  At first\nTRACE At second\n");
    EXPECT_FALSE(log.dump());
}

TEST_F(LogTest, PanicAndExitEndTheProcessWithoutExitHandlers)
{
    // Runs one operation in a child process and makes its way of ending visible in the exit code:
    // 9 if exit handlers ran, 7 if the operation returned, otherwise the code it chose itself.
    const auto end = [](void (Log::*operation)(const std::string &, const std::string &),
                        int level) {
        std::atexit([] { std::_Exit(9); });
        // The exit assertion looks at standard error only, so standard output goes to a file. Mode
        // "w" empties it for every run. The text must be flushed before the process ends, as no
        // handler does it later.
        ASSERT_TRUE(std::freopen("out", "w", stdout));
        ConsoleLog console;
        console.log.setLogLevel(level);
        (console.log.*operation)("At", "bye");
        std::_Exit(7);
    };
    EXPECT_EXIT(end(&Log::panic, Log::L_PANIC), ExitedWithCode(1), "^PANIC At bye\nbye\n$");
    // With no level set, panic does nothing and returns, which gives code 7. exit() below still
    // prints its line and ends the process at level 0, and adds the statistics once INFO is on.
    EXPECT_EXIT(end(&Log::panic, 0), ExitedWithCode(7), "^$");
    EXPECT_EXIT(end(&Log::exit, 0), ExitedWithCode(0), "^$");
    EXPECT_EQ(readFile("out"), "EXIT  At bye\n");
    EXPECT_EXIT(end(&Log::exit, Log::L_INFO), ExitedWithCode(0), "^$");
    EXPECT_EQ(readFile("out"), "EXIT  At bye\nINFO  Log No errors/warnings were reported\n");
}

TEST_F(LogTest, LinesOfSeveralThreadsStayWholeAndAreAllCounted)
{
    Property properties;
    Log log(properties);
    const auto console = captureConsole([&] {
        // The log isn't initialized beforehand, so the threads also compete for the initialization
        // done by the first line. Adding a level in between changes the level bits while other
        // threads read them.
        test::inParallel(8, [&](int) {
            for (int i = 0; i < 50; ++i) {
                log.warn("At", "w");
                log.addLogLevel("DUMP");
            }
        });
        log.displayStatistics();
    });
    // Eight threads with 50 warnings each make 400 lines. The expression covers the whole stream,
    // so a torn or mixed line fails, and the total below fails if a count is lost.
    EXPECT_THAT(console.err, testing::MatchesRegex("(WARN  At w\n){400}"));
    EXPECT_EQ(console.out, "INFO  Log There were 0 ERRORS and 400 WARNINGS\n");
}

} // namespace
} // namespace org::quarvel::util
