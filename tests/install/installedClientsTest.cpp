// Runs the programs built against the installed tree, against the test server.
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <cstdio>

#include <sys/wait.h>

using namespace testserver;
using namespace testing;

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

// The shell splits the arguments at their blanks, while the quotes keep the program's path whole.
// Standard error joins the output, and the time limit ends a client that hangs, so a stuck client
// fails the test instead of stopping it. The exit code is -1 when the shell did not exit by
// itself.
Outcome run(const std::string &program, const std::string &arguments)
{
    std::string command = "timeout 20 '" + program + "' " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    // The output is read to its end before pclose waits for the exit; the other way round, a
    // client with more output than the pipe holds would block.
    for (int c; (c = fgetc(pipe)) != EOF;)
        output += static_cast<char>(c);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string at(int port)
{
    return "-plugin/socket/hostname 127.0.0.1 -plugin/socket/port " + std::to_string(port);
}

const struct {
    const char *program;
    const char *content;
} clients[] = {
    {CLIENTS_DIR "/cmake/publishOnceC", "from C"},
    {CLIENTS_DIR "/make/publishOnceC", "from C"},
    {CLIENTS_DIR "/cmake/publishOnceCpp", "from C++"},
    {CLIENTS_DIR "/make/publishOnceCpp", "from C++"},
};

} // namespace

TEST(InstalledClients, ConnectPublishAndDisconnect)
{
    for (const auto &client : clients) {
        SCOPED_TRACE(client.program);
        // A server for each client: the first publish it received is then this client's.
        TestServer server;
        Outcome outcome = run(client.program, at(server.port()));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr("<key oid='installCheck'/>")); // the server's answer

        EXPECT_THAT(decodeUnits(server.waitForRequests("publish")[0].payload),
                    ElementsAre(AllOf(Field(&Unit::key, HasSubstr("oid='installCheck'")),
                                      Field(&Unit::content, client.content))));
        server.waitForRequests("disconnect");
        EXPECT_THAT(server.violations(), IsEmpty());
    }
}

TEST(InstalledClients, ReportAFailureByTheirExitCode)
{
    // The temporary server is gone at the end of this statement, which leaves a port that had a
    // listener a moment ago.
    const std::string noServer = at(TestServer().port());
    for (const auto &client : clients) {
        SCOPED_TRACE(client.program);
        EXPECT_EQ(run(client.program, noServer).exitCode, 1) << "no server";

        TestServer server;
        server.setFault("publish", Fault::exceptionReply);
        Outcome refused = run(client.program, at(server.port()));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_THAT(refused.output, HasSubstr("user.security.authorization"));
    }
}
