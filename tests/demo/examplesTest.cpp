// Runs the example programs as a user would, against the test server.
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <sstream>

#include <sys/wait.h>

using namespace testserver;
using namespace testing;

namespace {

using Strings = std::vector<std::string>;

struct Outcome {
    int exitCode;
    std::string output;

    Strings lines(const std::string &prefix = "[client] ") const
    {
        Strings found;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line.substr(prefix.size()));
        }
        return found;
    }
};

// The arguments are shell words.
Outcome run(const std::string &program, const std::string &arguments)
{
    std::string command = "timeout 20 '" PROGRAM_DIR "/" + program + "' " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    for (int c; (c = fgetc(pipe)) != EOF;)
        output += static_cast<char>(c);
    int status = pclose(pipe);
    EXPECT_THAT(output, Not(AnyOf(HasSubstr("Sanitizer"), HasSubstr("runtime error"))));
    EXPECT_THAT(output, Not(AnyOf(HasSubstr("plover"), HasSubstr("greenKite"))));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string at(const TestServer &server)
{
    return "-plugin/socket/hostname 127.0.0.1 -plugin/socket/port " + std::to_string(server.port());
}

std::string login(const std::string &password)
{
    return "<qos> <securityService type='htpasswd' version='1.0'>  <![CDATA[   <user>harlo</user>  "
           " "
           "<passwd>" +
           password + "</passwd>  ]]> </securityService>";
}

const std::string callbackLine =
    "CALLBACK update(): Asynchronous message update arrived:<key oid='HelloWorld'/>";

} // namespace

TEST(UdpGreeter, GreetsOverTcpAndUdp)
{
    const struct {
        std::string arguments, password, callbackSessionId;
        bool udp, updateOneway;
    } cases[] = {
        {"", "plover", "greenKite", false, true},
        {"-dispatch/connection/plugin/socket/useUdpForOneway true", "plover", "greenKite", true,
         true},
        {"-updateOneway no -passwd 'a b' -dispatch/callback/sessionId mine", "a b", "mine", false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        TestServer server;
        Outcome outcome = run("UdpGreeter", at(server) + " " + c.arguments);
        EXPECT_EQ(outcome.exitCode, 0);

        // The updates come on threads of their own, some time between publishing and erasing.
        Strings lines = outcome.lines();
        ASSERT_EQ(lines.size(), 11u) << outcome.output;
        std::sort(lines.begin() + 5, lines.begin() + 8);
        EXPECT_THAT(
            lines,
            ElementsAre(MatchesRegex("Quarvel .+ C SOCKET client, try option '-help' if you need "
                                     "usage informations"),
                        "Connected to quarvel, do some tests ...",
                        std::string("Subscribe message 'HelloWorld' with updateOneway=") +
                            (c.updateOneway ? "true" : "false") + " callback ...",
                        StartsWith("Subscribe success, returned status is '<qos>"),
                        "Publishing oneway messages 'HelloWorld' ...", callbackLine, callbackLine,
                        "Waiting one second on update messages ...",
                        "Erasing message 'HelloWorld' ...",
                        StartsWith("Erase success, returned status is '<qos>"), "Good bye."));
        EXPECT_THAT(outcome.output, AllOf(HasSubstr("[Some message payload]"),
                                          HasSubstr("[Some other message payload]")));

        EXPECT_EQ(server.waitForRequests("connect")[0].payload,
                  login(c.password) +
                      "<queue relating='callback' maxEntries='50000' maxEntriesCache='10000'>  "
                      "<callback type='SOCKET' sessionId='" +
                      c.callbackSessionId + "'>    socket://127.0.0.1:" +
                      std::to_string(server.peer().port()) + "  </callback></queue></qos>");
        EXPECT_EQ(decodeQuery(server.waitForRequests("subscribe")[0].payload).qos,
                  c.updateOneway ? "<qos><updateOneway/><notify>false</notify></qos>"
                                 : "<qos><notify>false</notify></qos>");
        Frame oneway = server.waitForRequests("publishOneway")[0];
        EXPECT_EQ(oneway.viaUdp, c.udp);
        const char *qos =
            "<qos><expiration lifeTime='1000'/><forceUpdate>false</forceUpdate></qos>";
        const char *key = "<key oid='HelloWorld'/>";
        EXPECT_THAT(decodeUnits(oneway.payload),
                    ElementsAre(Unit{qos, key, "Some message payload"},
                                Unit{qos, key, "Some other message payload"}));
        EXPECT_THAT(server.violations(), IsEmpty());
    }
}

TEST(UdpGreeter, TakesAnyValueAsItsSleepInterval)
{
    for (const char *value : {"-5", "-help"}) {
        TestServer server;
        EXPECT_EQ(run("UdpGreeter", at(server) + " -sleepInterval " + value).exitCode, 0) << value;
    }
}

TEST(LogDivert, RoutesTheLibrarysLinesThroughItsOwnFunction)
{
    TestServer server;
    Outcome quiet = run("LogDivert", at(server));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output,
              "[client] Try option '-help' if you need usage informations\n"
              "[client] Connected to quarvel, do some tests ...\n"
              "[client] Pinging a connected server, response=<qos><state id='OK'/></qos>\n"
              "[client] Good bye.\n");
    EXPECT_THAT(server.waitForRequests("connect")[0].payload,
                StartsWith(login("plover") + "<queue relating='callback'>"));

    Outcome traced = run("LogDivert", at(server) + " -logLevel TRACE");
    EXPECT_EQ(traced.lines(), quiet.lines());
    EXPECT_THAT(traced.lines("TRACE "),
                Contains("Got response for ping '<qos><state id='OK'/></qos>'"));
    EXPECT_THAT(
        traced.lines("{"),
        Contains(MatchesRegex("... .. ....-..:..:..-INFO\\} "
                              "\\[socket/QuarvelConnectionUnparsed.c\\] Connected to quarvel")));
}

TEST(Examples, ReportTheStepThatFailed)
{
    const std::string denied = " errorCode=user.security.authorization, message=Not allowed";
    const struct {
        const char *program, *method;
        Fault fault;
        std::string lastLine;
        bool disconnects;
    } cases[] = {
        {"UdpGreeter", "connect", Fault::exceptionReply, "Caught exception during connect" + denied,
         false},
        {"UdpGreeter", "subscribe", Fault::exceptionReply, "Caught exception in subscribe" + denied,
         true},
        {"UdpGreeter", "erase", Fault::exceptionReply, "Caught exception in erase" + denied, true},
        {"LogDivert", "disconnect", Fault::exceptionReply,
         "Caught exception in disconnect," + denied, true},
        {"LogDivert", "ping", Fault::withholdReply,
         "ERROR: Pinging a connected server failed: errorCode=communication.responseTimeout",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        TestServer server;
        server.setFault(c.method, c.fault);
        server.intercept("publishOneway", [](Peer &, const Frame &) {}); // no callback lines
        Outcome outcome =
            run(c.program, at(server) + " -plugin/socket/responseTimeout 1000 -sleepInterval 0");
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_THAT(outcome.lines().back(), StartsWith(c.lastLine));
        EXPECT_EQ(server.received([](const Frame &f) { return f.method == "disconnect"; }).size(),
                  c.disconnects ? 1u : 0u);
    }
}

TEST(Examples, EndEarlyWithAReason)
{
    const std::string noServer = at(TestServer()) + " ";
    const std::string tooLong(256, 'x');
    const struct {
        std::string program, arguments, text;
    } cases[] = {
        {"UdpGreeter", "-help", "Usage:\nQuarvel C SOCKET client "},
        {"UdpGreeter", "--help",
         "[WARN]\n   -sleepInterval       Milliseconds to wait on callback messages [1000]\n"},
        {"LogDivert", "-help", "[WARN]\n\nExample:\n  LogDivert -logLevel TRACE"},
        {"UdpGreeter", "", "[client] Connection to quarvel failed, please start the server"},
        {"LogDivert", "", "[client] Caught exception during connect errorCode=user.configuration"},
        {"UdpGreeter", "-passwd 'plover]]>'", "[client] The password must not contain"},
        {"LogDivert", "-passwd 'plover</passwd>'", "[client] The password must not contain"},
        {"LogDivert", "-passwd " + tooLong, "[client] The password must not be longer"},
        {"UdpGreeter", "-dispatch/callback/sessionId \"a'b\"",
         "[client] The callback session id must not contain"},
        {"UdpGreeter", "-dispatch/callback/sessionId 'a<b'",
         "[client] The callback session id must not contain"},
        {"UdpGreeter", "-dispatch/callback/sessionId " + tooLong,
         "[client] The callback session id must not be longer"},
        {"UdpGreeterWithoutHandle", "", "[client] Creating the client handle failed"},
        {"LogDivertWithoutHandle", "", "[client] Creating the client handle failed"},
    };
    for (const auto &c : cases) {
        Outcome outcome = run(c.program, noServer + c.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << c.program << " " << c.arguments;
        EXPECT_THAT(outcome.output, HasSubstr(c.text));
    }
}

TEST(Examples, ShowNoSecretInTheirFrameDumps)
{
    for (const char *program : {"UdpGreeter", "LogDivert"}) {
        TestServer server;
        Outcome outcome = run(program, at(server) + " -logLevel PLAIN -sleepInterval 100");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_THAT(outcome.output, HasSubstr("[hidden]</securityService>"));
        EXPECT_THAT(outcome.output, Not(HasSubstr(server.sessionId())));
    }
}

TEST(OrbProbe, SaysThatThereIsNothingToDo)
{
    Outcome outcome = run("OrbProbe", "-help");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "OrbProbe: COMPILE_CORBA_PLUGIN is not defined, nothing to do\n");
}
