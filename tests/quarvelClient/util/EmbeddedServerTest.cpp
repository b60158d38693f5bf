// Starts the test server through a stand-in for the server's launcher ("java" first on PATH).
#include "quarvelClient/util/EmbeddedServer.h"

#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "tests/quarvelClient/support/DriverTest.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace org::quarvel::test {
namespace {

using client::QuarvelAccess;
using client::protocol::socket::SocketDriverFactory;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using util::EmbeddedServer;

// A port that nothing listens on now.
int freePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = testserver::loopback(0);
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

bool processIsGone(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class EmbeddedServerTest : public DriverTest {
protected:
    EmbeddedServerTest()
    {
        setenv("PATH", STAND_IN_DIR ":/usr/bin:/bin", 1);
        setenv("QUARVEL_TEST_SERVER", TEST_SERVER, 1);
        setenv("QUARVEL_STANDIN_PIDFILE", "standIn.pid", 1);
        setLogLevels(true, true, false);
        // Generous: the stand-in's server may be slow to come up on a loaded machine.
        configure({{"embeddedServer/attempts", "200"},
                   {"embeddedServer/retryDelay", "100"},
                   {"embeddedServer/stopTimeout", "20000"}});
    }

    /// Points the Global at a port of its own, where the stand-in's server will listen.
    std::string ownServerArguments()
    {
        const std::string port = std::to_string(freePort());
        configure({{"plugin/socket/port", port}});
        return "-plugin/socket/port " + port;
    }

    /// The process id that the last stand-in wrote, once it has; 0 when none does within 20 s.
    pid_t standInPid()
    {
        for (int i = 0; i < 2000; ++i) {
            const std::string written = readFile("standIn.pid");
            if (!written.empty() && written.back() == '\n')
                return std::stoi(written);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no stand-in wrote its process id";
        return 0;
    }

    bool applicationHasADriver()
    {
        return SocketDriverFactory::getFactory(global()).findDriverInstance(&global()) != nullptr;
    }
};

TEST_F(EmbeddedServerTest, ShowsItsCommandWithoutSecrets)
{
    const struct {
        const char *command, *shown;
    } cases[] = {
        {"java  org.quarvel.Main ", "java  org.quarvel.Main "},
        {"java -Xmx64m org.quarvel.Main -passwd s3cret -port 7607",
         "java -Xmx64m org.quarvel.Main -passwd *** -port 7607"},
        {"java -Dquarvel.Password=s3cret org.quarvel.Main --admin.secret  s3cret",
         "java -Dquarvel.Password=*** org.quarvel.Main --admin.secret  ***"},
        {"java org.quarvel.Main -session.sessionId s3 -passwd", "java org.quarvel.Main "
                                                                "-session.sessionId *** -passwd"},
        {"java org.quarvel.Main passwd=s3cret -s3cret x", "java org.quarvel.Main passwd=*** "
                                                          "-s3cret x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EmbeddedServer::maskSecrets(c.command), c.shown) << c.command;

    EXPECT_EQ(EmbeddedServer(global(), "", "").getCommandLine(), "java  org.quarvel.Main ");
    {
        EmbeddedServer embedded(global(), "-Dpasswd=s3cret",
                                ownServerArguments() + " -passwd s3cret -standIn.exit 0");
        EXPECT_TRUE(embedded.start(false));
    }
    EXPECT_THAT(wholeLog(),
                AllOf(HasSubstr("starting the embedded server with command line: "
                                "'java -Dpasswd=*** org.quarvel.Main "),
                      HasSubstr("-passwd *** -standIn.exit 0'"), Not(HasSubstr("s3cret"))));
}

TEST_F(EmbeddedServerTest, StartsProbesAndStopsTheServer)
{
    EmbeddedServer embedded(global(), "-Xmx64m", ownServerArguments());
    EXPECT_FALSE(embedded.isSomeServerResponding());

    ASSERT_TRUE(embedded.start(true));
    EXPECT_TRUE(embedded.isRunning());
    // The shell's, whose group holds whatever it started.
    EXPECT_GT(embedded.getProcessId(), 0);
    EXPECT_EQ(getpgid(standInPid()), embedded.getProcessId());
    EXPECT_FALSE(embedded.start(true)) << "one server at a time";
    EXPECT_TRUE(embedded.isSomeServerResponding());
    EXPECT_FALSE(applicationHasADriver()) << "the logins use a Global of their own";

    EXPECT_TRUE(embedded.stop(false, true));
    EXPECT_FALSE(embedded.isRunning());
    EXPECT_EQ(embedded.getProcessId(), -1);
    EXPECT_FALSE(embedded.isSomeServerResponding());
    EXPECT_THAT(wholeLog(), HasSubstr("has been stopped, return code is: 0"));

    takeProblems();
    EXPECT_FALSE(embedded.stop(false, true));
    EXPECT_THAT(takeProblems(), HasSubstr("the current embedded server is not running"));
    EXPECT_FALSE(embedded.stop(true, false));
    EXPECT_THAT(takeProblems(), HasSubstr("there is no server responding"));

    // Once stopped, it starts again.
    ASSERT_TRUE(embedded.start(true));
    EXPECT_TRUE(embedded.stop());
}

TEST_F(EmbeddedServerTest, EndsAServerThatIgnoresTheStopMessage)
{
    configure({{"embeddedServer/stopTimeout", "200"}});
    pid_t standIn = 0;
    {
        EmbeddedServer embedded(global(), "", ownServerArguments() + " -standIn.linger true");
        ASSERT_TRUE(embedded.start(true));
        standIn = standInPid();
        EXPECT_TRUE(embedded.stop(false, true));
        EXPECT_FALSE(embedded.isRunning());
        EXPECT_THAT(takeProblems(), HasSubstr("did not end within 200 ms of the stop message"));
    }
    EXPECT_TRUE(processIsGone(standIn));

    // The destructor ends one that is still coming up.
    std::filesystem::remove("standIn.pid");
    {
        EmbeddedServer embedded(global(), "", ownServerArguments() + " -standIn.linger true");
        ASSERT_TRUE(embedded.start(false));
        standIn = standInPid();
        ASSERT_GT(standIn, 0);
        EXPECT_EQ(getpgid(standIn), embedded.getProcessId());
    }
    EXPECT_TRUE(processIsGone(standIn));
}

TEST_F(EmbeddedServerTest, GivesUpWhenNoServerComesUp)
{
    configure({{"embeddedServer/attempts", "3"}, {"embeddedServer/retryDelay", "10"}});
    {
        EmbeddedServer embedded(global(), "", ownServerArguments() + " -standIn.exit 3");
        const util::QuarvelException failure = failureOf([&] { embedded.start(true); });
        EXPECT_EQ(failure.getErrorCodeStr(), "communication.noConnection");
        EXPECT_EQ(failure.getEmbeddedMessage(),
                  " start: could not establish a connection to the embedded server");
        EXPECT_FALSE(embedded.stop(false, false));
    }
    const std::string log = wholeLog();
    for (const char *trial : {"'0'", "'2'", "'4'"})
        EXPECT_THAT(log, HasSubstr(std::string("establishing a connection: trial nr. ") + trial));
    EXPECT_THAT(log, AllOf(Not(HasSubstr("trial nr. '6'")), HasSubstr("return code is: 3")));
    EXPECT_THAT(takeProblems(), HasSubstr("maximum number of retrials"));
}

TEST_F(EmbeddedServerTest, ProbesThroughTheExternalAccessWithoutReconnectingIt)
{
    QuarvelAccess access(global());
    access.connect(util::qos::ConnectQosData(global(), "app", "secret"), nullptr);
    EmbeddedServer embedded(global(), "", "", &access);

    EXPECT_TRUE(embedded.isSomeServerResponding());
    server().waitForRequests("ping");
    EXPECT_EQ(
        server().received([](const testserver::Frame &f) { return f.method == "connect"; }).size(),
        1u);

    server().restart();
    EXPECT_FALSE(embedded.isSomeServerResponding());
}

TEST_F(EmbeddedServerTest, LogsInWithAGlobalOfItsOwn)
{
    QuarvelAccess access(global());
    access.connect(util::qos::ConnectQosData(global(), "app", "secret"), nullptr);
    EmbeddedServer embedded(global(), "", "");

    EXPECT_TRUE(embedded.isSomeServerResponding());
    EXPECT_THAT(server().connection(1).connectQos, HasSubstr("embeddedTester"));
    EXPECT_NO_THROW(access.ping()) << "the application's connection is untouched";

    // Stops a server it did not start.
    EXPECT_TRUE(embedded.stop(true, false));
    server().waitUntilStopped();
    EXPECT_EQ(server().exitCode(), 0);
    EXPECT_THAT(server().connection(2).connectQos, HasSubstr("embeddedKiller"));
}

} // namespace
} // namespace org::quarvel::test
