// Runs EmptyContentCheck against the test server, and without one.
#include "tests/demo/support/Program.h"
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

namespace org::quarvel::test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
using testserver::Frame;
using testserver::TestServer;

// Starts the program as a client of a TestServer and checks it from two sides: its exit code and
// printed lines, and the requests the server received. The server has to exist first, because its
// port goes into the program's arguments. wait() comes before the output is judged, so that the
// text is complete. One test swaps the server's handling of a publish, to reach a failure that the
// normal exchange does not show.
class EmptyContentCheckTest : public ProgramTest {};

// The lines of these texts, in this order.
testing::Matcher<std::string> inOrder(const std::vector<std::string> &texts)
{
    std::string pattern;
    // The texts are regular expressions themselves, so callers escape a literal plus or dot. {"a",
    // "b"} becomes a.*b, and the gap may span line ends.
    for (const std::string &text : texts)
        pattern += (pattern.empty() ? "" : ".*") + text;
    return ContainsRegex(pattern);
}

TEST_F(EmptyContentCheckTest, GetsItsMessageWithoutContentBack)
{
    TestServer server;
    Program program("EmptyContentCheck", arguments(server.port(), words("-passwd own7")));
    EXPECT_EQ(program.wait(), 0) << program.output();
    EXPECT_THAT(program.output(),
                inOrder({"INFO  Trying to connect to quarvel with C\\+\\+ client lib 1\\.4 from ",
                         "INFO  connecting to quarvel", "INFO  successfully connected",
                         "INFO  subscribing to quarvel", "INFO  successfully subscribed",
                         "INFO  publishing to quarvel", "INFO  update: key: ",
                         "INFO  update: mime: text/plain\n", "INFO  erasing the published message",
                         "INFO  successfully erased the message",
                         "INFO  going to sleep for 2 sec and disconnect"}));
    EXPECT_THAT(program.output(), Not(HasSubstr("own7")));

    const Frame publish = server.waitForRequests("publish")[0];
    const testserver::Unit unit = testserver::decodeUnits(publish.payload)[0];
    EXPECT_EQ(unit.content, "");
    EXPECT_THAT(unit.key, HasSubstr("<key oid='EmptyContentCheck' contentMime='text/plain'"));
    // The password did reach the server, so its absence from the output above is not due to an
    // ignored option.
    EXPECT_THAT(server.connection().connectQos,
                AllOf(HasSubstr("<user>tev</user>"), HasSubstr("<passwd>own7</passwd>")));
    server.waitForRequests("disconnect");
}

TEST_F(EmptyContentCheckTest, FailsWithoutAServer)
{
    // The unnamed server lends its port number and is destroyed at the end of this declaration,
    // before wait() is called.
    Program program("EmptyContentCheck", arguments(TestServer().port()));
    EXPECT_EQ(program.wait(), 1);
    EXPECT_THAT(program.output(), AllOf(inOrder({"INFO  Trying to connect", "INFO  connecting to",
                                                 "ERROR <exception errorCode='"}),
                                        Not(HasSubstr("subscribing"))));
}

TEST_F(EmptyContentCheckTest, FailsWhenTheMessageDoesNotComeBack)
{
    TestServer server;
    // The publish is answered with OK but no update follows, so the missing message is the one
    // thing that goes wrong.
    server.intercept("publish", [](testserver::Peer &peer, const Frame &request) {
        peer.reply(request, "<qos><state id='OK'/></qos>");
    });
    Program program("EmptyContentCheck", arguments(server.port()));
    EXPECT_EQ(program.wait(), 1) << program.output();
    EXPECT_THAT(program.output(),
                AllOf(HasSubstr("ERROR the message without content did not come back"),
                      HasSubstr("INFO  erasing the published message")));
    // The failed run still has to erase and to disconnect in order.
    server.waitForRequests("disconnect");
}

TEST_F(EmptyContentCheckTest, ShowsNoPasswordAtTraceAndDump)
{
    TestServer server;
    Program program("EmptyContentCheck",
                    arguments(server.port(),
                              words("-passwd sentinelPw7 -logLevel DUMP -trace true -dump true"),
                              "TRACE"));
    EXPECT_EQ(program.wait(), 0) << program.output();
    // "Connect qos:" proves that the dump was written; without it the two absences would prove
    // nothing.
    EXPECT_THAT(program.output(), AllOf(HasSubstr("Connect qos:"), Not(HasSubstr("sentinelPw7")),
                                        Not(HasSubstr(server.sessionId()))));
}

} // namespace
} // namespace org::quarvel::test
