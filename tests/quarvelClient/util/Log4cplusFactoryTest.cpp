/*
 * Runs log4cplus with many different settings and compares the exact text it writes. A case builds
 * a property map, mostly with toFile, applies it to a Global inside inFreshProcess and logs
 * through the I_Log that getLog returns. The result is read back from the file "log" or from the
 * captured console. Several cases write in the fresh process and read "log" afterwards in the test
 * itself, so both must work in the same directory. The last case uses exit assertions instead,
 * because the calls under test end the process.
 */
#include "quarvelClient/util/Log4cplusFactory.h"
#include "quarvelClient/util/Global.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/Sandbox.h"

namespace org::quarvel::util {
namespace {

using Map = Property::MapType;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::Not;

// log4cplus keeps its configuration for the life of a process, so each case gets a new one.
class Log4cplusTest : public test::Sandbox {
protected:
    // Entries in more win over the standard ones, because insert leaves a key that is already
    // present alone. The level goes in front of the appender name, so "OFF" becomes the root
    // logger value "OFF,file".
    static Map toFile(const std::string &level, const std::string &pattern, Map more = {})
    {
        more.insert({{"log4cplus.rootLogger", level + ",file"},
                     {"log4cplus.appender.file", "log4cplus::FileAppender"},
                     {"log4cplus.appender.file.File", "log"},
                     {"log4cplus.appender.file.layout", "log4cplus::PatternLayout"},
                     {"log4cplus.appender.file.layout.ConversionPattern", pattern}});
        return more;
    }

    // The capture spans both the initialization and the message, so whatever the setup prints is
    // part of the result too. The temporary Global lives until the end of the full expression,
    // which keeps it alive while error() runs on the logger taken from it.
    static test::Console configure(const Map &settings)
    {
        return test::captureConsole(
            [&] { Global().initialize(settings).getLog("app").error("At", "hello"); });
    }
};

TEST_F(Log4cplusTest, WithoutAFileThePropertiesConfigureIt)
{
    inFreshProcess([] { configure(toFile("INFO", "%p %c %m%n")); });
    // The first two lines come from the factory itself, under its own category. They arrive in
    // "log" with the given pattern, so the properties must be in force before the missing file is
    // reported. "At" doesn't show up because the pattern has no field for it.
    EXPECT_EQ(readFile("log"), "WARN org.quarvel Couldn't find file logging configuration file "
                               "\"-quarvel/logging/configFileName log4cplus.properties\", you can "
                               "use the example in quarvel/config/log4cplus.properties\n"
                               "INFO org.quarvel We continue with default logging configuration.\n"
                               "ERROR app hello\n");
}

TEST_F(Log4cplusTest, MapsTheLevels)
{
    // The root logger is OFF, so a line can get through only by the level of its own category:
    // all, debug or info.
    inFreshProcess([] {
        Global global;
        global.initialize(toFile("OFF", "%p %F%M %m%n",
                                 {{"log4cplus.logger.all", "TRACE"},
                                  {"log4cplus.logger.debug", "DEBUG"},
                                  {"log4cplus.logger.info", "INFO"}}));
        // Gives the answers in the order call, time, dump, trace. DEBUG therefore turns off just
        // the last one, while INFO turns off all four.
        const auto checks = [&](const char *category) {
            const I_Log &log = global.getLog(category);
            return std::vector<int>{log.call(), log.time(), log.dump(), log.trace()};
        };
        EXPECT_EQ(checks("all"), (std::vector{1, 1, 1, 1}));
        EXPECT_EQ(checks("debug"), (std::vector{1, 1, 1, 0}));
        EXPECT_EQ(checks("info"), (std::vector{0, 0, 0, 0}));

        // A call is written as DEBUG, which is below the INFO of this category, so "dropped" must
        // be missing from the file.
        global.getLog("info").call("At", "dropped");
        I_Log &log = global.getLog("all");
        log.call("At", "call");
        log.time("At", "time");
        log.trace("At", "trace");
        log.dump("At", "dump");
        log.info("At", "info");
        // The percent sign checks that the message isn't taken as a format string.
        log.plain("At", "100%s");
        log.warn("At", "warn");
        log.error("At", "error");
    });
    // Several kinds of message share a log4cplus level: time, trace and dump all appear as TRACE,
    // call as DEBUG and plain as INFO. The "%F%M" in the pattern yields just "At".
    EXPECT_EQ(readFile("log"), "DEBUG At call\nTRACE At time\nTRACE At trace\nTRACE At dump\n"
                               "INFO At info\nINFO At 100%s\nWARN At warn\nERROR At error\n");
}

TEST_F(Log4cplusTest, FindsItsFileAndSetsThePropertiesOverIt)
{
    const std::string key = "quarvel/logging/configFileName";
    // Ordered from the lowest rank to the highest. The files of earlier rounds stay in place, so
    // in each round the newest one has to win against all the others.
    const std::vector<std::string> files = {"home/log4cplus.properties", "log4cplus.properties",
                                            "fromEnvironment", "fromProperty"};
    // Each round adds a candidate that outranks the ones before it.
    for (const std::string &file : files) {
        inFreshProcess([&] {
            std::string content;
            // Each candidate holds a complete configuration whose pattern starts with its own
            // name, so every logged line tells which file was read. Its root logger is OFF, so
            // nothing would be logged if the file overruled the INFO set as a property below.
            for (const auto &[name, value] : toFile("OFF", file + ": %m%n"))
                content += name + "=" + value + "\n";
            writeFile(file, content);

            Map settings{{"log4cplus.rootLogger", "INFO,file"}};
            // The relative path makes "home/log4cplus.properties" the candidate in the home
            // directory.
            setenv("HOME", "home", 1);
            // The existence of a file decides whether it gets named. In the third round just the
            // environment variable is set; in the fourth the property is set as well and must
            // outrank it.
            if (std::filesystem::exists("fromEnvironment"))
                setenv(key.c_str(), "fromEnvironment", 1);
            if (std::filesystem::exists("fromProperty"))
                settings[key] = "fromProperty";
            configure(settings);
            // The comparison is exact, so "log" also has to start empty in every round.
            EXPECT_EQ(readFile("log"), file + ": Configured log4cplus with configuration file " +
                                           key + "=" + file + "\n" + file + ": hello\n");
        });
    }
}

TEST_F(Log4cplusTest, AFileMayIncludeAnother)
{
    // The root logger given as a property is OFF, so "hello" reaches the file only if the included
    // file was read and its ERROR level for app applied. The factory's own lines fall under the
    // root level and stay out.
    writeFile("log4cplus.properties", "include levels\n");
    writeFile("levels", "log4cplus.logger.app=ERROR\n");
    inFreshProcess([] { configure(toFile("OFF", "%m%n")); });
    EXPECT_EQ(readFile("log"), "hello\n");
}

TEST_F(Log4cplusTest, TheExampleFileLogsToTheConsole)
{
    inFreshProcess([] {
        const auto console = configure({{"quarvel/logging/configFileName", EXAMPLE_LOG_CONFIG}});
        // Just the end of the line is compared, which leaves the text in front of the level free
        // to vary. The error has to go to standard output, as standard error must stay empty.
        EXPECT_THAT(console.out, testing::EndsWith(" ERROR app [At] hello\n"));
        EXPECT_EQ(console.err, "");
    });
}

TEST_F(Log4cplusTest, WithNothingConfiguredTheConsoleGetsInfoAndAbove)
{
    // Logs one INFO line and one method call, then returns what reached standard output. The
    // Global is created outside the capture and lives until run returns. expectTrace is checked
    // inside, while the logger is still in use.
    const auto run = [](const Map &settings, bool expectTrace) {
        Global global;
        return test::captureConsole([&] {
                   I_Log &log = global.initialize(settings).getLog("app");
                   log.info("At", "hello");
                   log.call("At", "a call");
                   EXPECT_EQ(log.trace(), expectTrace);
               })
            .out;
    };
    inFreshProcess([&] {
        const std::string out = run({}, false);
        EXPECT_THAT(out, HasSubstr(" WARN  org.quarvel [Log4cplusFactory] Couldn't find"));
        EXPECT_THAT(out, HasSubstr(" INFO  app [At] hello\n"));
        EXPECT_THAT(out, Not(HasSubstr("a call"))) << "method calls stay off";
    });
    // A root logger value with a level but no appender still gets the console, and TRACE then lets
    // the method call through as DEBUG.
    inFreshProcess([&] {
        const std::string out = run({{"log4cplus.rootLogger", "TRACE"}}, true);
        EXPECT_THAT(out, HasSubstr(" DEBUG app [At] a call\n")) << "the level given stays";
    });
    // With the file appender configured, "hello" goes to "log" and the console must stay empty.
    inFreshProcess([&] {
        EXPECT_EQ(run(toFile("INFO", "%m%n"), false), "")
            << "an appender of the properties is the only one";
    });
}

TEST_F(Log4cplusTest, OnlyTheExactWordFalseSkipsTheConfiguration)
{
    // The order matters: "false" has to run first, because a "log" left behind by the other round
    // would already contain "hello".
    for (const std::string word : {"false", "FALSE"}) {
        inFreshProcess([&] {
            // Level ERROR keeps the factory's WARN and INFO lines about the missing file out, so
            // "hello" is the whole content when the configuration runs.
            configure(toFile("ERROR", "%m", {{"quarvel/logging/initialize", word}}));
            EXPECT_EQ(readFile("log"), word == "false" ? "" : "hello");
        });
    }
}

TEST_F(Log4cplusTest, InternalDiagnosticsAreSwitchableAndShowNoPassword)
{
    for (const std::string debug : {"true", "yes"}) {
        inFreshProcess([&] {
            // The password ends in an unclosed "${", so this also covers diagnostics about a
            // reference that can't be resolved.
            const auto console = configure(
                toFile("INFO", "%m", {{"quarvel/logging/debug", debug}, {"passwd", "hush${"}}));
            // Only "true" turns the internal output on; "yes" has to leave it off.
            EXPECT_EQ(console.out.find("log4cplus:") != std::string::npos, debug == "true");
            EXPECT_THAT(console.out + console.err + readFile("log"), Not(HasSubstr("hush")));
        });
    }
}

TEST_F(Log4cplusTest, PanicAndExitEndTheProcessNormally)
{
    // Runs in the child process of each exit assertion. The handler's text on standard error shows
    // that the process ended through the normal exit path, as abort() or _Exit() would skip it.
    // The process-wide Global is used because the returned logger must outlive this lambda.
    const auto logAt = [](const char *level) -> I_Log & {
        std::atexit([] { std::fputs("handlers ran", stderr); });
        return Global::getInstance().initialize(toFile(level, "%p %m%n")).getLog("app");
    };
    EXPECT_EXIT(logAt("ERROR").panic("At", "bye"), ExitedWithCode(1), "^handlers ran$");
    EXPECT_EQ(readFile("log"), "FATAL bye\n");
    // With logging OFF nothing is written, yet panic still has to end the process with code 1.
    EXPECT_EXIT(logAt("OFF").panic("At", "bye"), ExitedWithCode(1), "^handlers ran$");
    EXPECT_EQ(readFile("log"), "");
    // exit() is logged as ERROR but ends the process with code 0.
    EXPECT_EXIT(logAt("ERROR").exit("At", "bye"), ExitedWithCode(0), "^handlers ran$");
    EXPECT_EQ(readFile("log"), "ERROR bye\n");
}

} // namespace
} // namespace org::quarvel::util
