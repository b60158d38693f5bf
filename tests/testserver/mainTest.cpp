// The standalone program, as a script runs it.
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <cstdio>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testserver;
using testing::HasSubstr;

namespace {

// exitCode stays -1 when popen fails or the program ends other than by exiting, so it equals none
// of the codes expected here.
struct Outcome {
    std::string output;
    int exitCode;
};

// Runs the program to its end; `during` sees the first line of its output while it runs.
Outcome run(const std::string &arguments,
            const std::function<void(const std::string &)> &during = {})
{
    FILE *program = popen((PROGRAM " " + arguments + " 2>&1").c_str(), "r");
    Outcome result{"", -1};
    char line[4096];
    if (program == nullptr)
        return result;
    if (std::fgets(line, sizeof line, program) != nullptr) {
        result.output = line;
        if (during)
            during(result.output);
    }
    while (std::fgets(line, sizeof line, program) != nullptr)
        result.output += line;
    // The loop above has read to the end of the output, so pclose only has to wait for the exit
    // status.
    int status = pclose(program);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Publishes the exit command as the embedded-server starter does.
void stop(int port, const std::string &command)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    // A failed ASSERT leaves only this function; run then reads on until the program ends.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    Peer client(fd);
    client.send({'I', "1", "connect", "", "<qos></qos>"});
    std::string reply = client.receive().value().payload;
    // The 11 characters of sessionId=' are skipped, so that at points to the id itself, which runs
    // to the next quote.
    size_t at = reply.find("sessionId='") + 11;
    client.send({'I', "2", "publish", reply.substr(at, reply.find('\'', at) - at),
                 encodeUnits({{"<qos/>", "<key oid='" + command + "'/>", "0"}})});
    EXPECT_EQ(client.receive().value().type, 'R');
}

} // namespace

TEST(Program, ServesAGivenPortAgainAfterAnExitCommand)
{
    // The temporary server picks a free port and gives it up at the end of this statement, before
    // the program asks for it.
    const int port = TestServer().port();
    const std::string arguments = "-port " + std::to_string(port) + " -history 2 -seconds 30";
    // The second round binds the port that the first program has just served on, and expects
    // another exit code, so a constant 0 cannot pass.
    for (const char *command : {"__cmd:?exit=0", "__cmd:?exit=7"}) {
        Outcome ran = run(arguments, [&](const std::string &printed) {
            EXPECT_EQ(printed, std::to_string(port) + "\n");
            stop(port, command);
        });
        EXPECT_EQ(ran.exitCode, std::string(command) == "__cmd:?exit=0" ? 0 : 7) << ran.output;
    }
}

TEST(Program, ExplainsItsOptions)
{
    // Help asked for exits with 0 and refused options with 2, but both have to print the option
    // list.
    const std::pair<const char *, int> cases[] = {
        {"-help", 0}, {"-bogus", 2}, {"-port 65536", 2}, {"-history 0", 2}, {"-seconds", 2}};
    for (const auto &[arguments, exitCode] : cases) {
        Outcome ran = run(arguments);
        EXPECT_EQ(ran.exitCode, exitCode) << arguments;
        EXPECT_THAT(ran.output, HasSubstr("-port N")) << arguments;
        EXPECT_THAT(ran.output, HasSubstr("-history N")) << arguments;
    }
}
