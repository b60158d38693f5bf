// Runs PublishTool against the test server and looks at what arrives there.
#include "tests/demo/support/Program.h"
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace org::quarvel::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testserver::Frame;
using testserver::TestServer;
using testserver::Unit;

// Runs the tool as a process with command line options and compares the frames that reached the
// server with what those options ask for. Most tests go through publish(), which blocks until the
// tool has ended and keeps its output, and then read the requests back decoded. The fixture's
// server serves every run of one test, so its requests add up from run to run, and tests with
// several runs must allow for that. Prompts are tested with programs started directly, since
// publish() turns them off.
class PublishToolTest : public ProgramTest {
protected:
    // Gives the messages of all runs so far in the order received, not just those of the last run.
    // One frame may carry several units, so they are flattened into one list. One-way publishes
    // have another method name and are left out.
    std::vector<Unit> published()
    {
        std::vector<Unit> units;
        for (const Frame &frame :
             server_.received([](const Frame &f) { return f.method == "publish"; })) {
            for (const Unit &unit : testserver::decodeUnits(frame.payload))
                units.push_back(unit);
        }
        return units;
    }

    // Compares the whole method name, so counting "publish" does not include "publishOneway".
    size_t count(const std::string &method)
    {
        return server_.received([&](const Frame &f) { return f.method == method; }).size();
    }

    /// Runs it without waiting for keys, with the options, and gives its exit code.
    int publish(const std::string &options)
    {
        Program program("PublishTool",
                        arguments(server_.port(), words("-interactive false -sleep 0 " + options)));
        const int exitCode = program.wait();
        // Overwritten by each run, so after several runs it shows the last one only.
        output_ = program.output();
        return exitCode;
    }

    // GoogleTest builds a new fixture for each test, so requests do not carry over from one test
    // to the next.
    TestServer server_;
    std::string output_;
};

TEST_F(PublishToolTest, PublishesCountedMessagesThenErasesTheTopic)
{
    ASSERT_EQ(publish("-numPublish 3 -oid news -destroyDelay 5000 -clientProperty.key StringKey "
                      "-clientProperty.value hello"),
              0)
        << output_;

    const std::vector<Unit> units = published();
    // An assertion, not an expectation: the loop below indexes by this size and should not run on
    // a wrong number of messages.
    ASSERT_EQ(units.size(), 3u) << output_;
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        // The index starts at 0 and the tool's counter at 1, so units[0] has to hold "Hi-1" and
        // units[2] "Hi-3".
        EXPECT_EQ(units[i].content, "Hi-" + std::to_string(i + 1));
        EXPECT_EQ(units[i].key, "\n <key oid='news' contentMime='text/xml' "
                                "contentMimeExtended='1.0'/>");
        EXPECT_THAT(units[i].qos,
                    AllOf(HasSubstr("<clientProperty name='StringKey'>hello</clientProperty>"),
                          HasSubstr("<clientProperty name='ALONG' type='long'>12</clientProperty>"),
                          HasSubstr("<persistent/>")));
        // The topic's settings go with the first message alone.
        EXPECT_EQ(units[i].qos.find("<topic destroyDelay='5000'") != std::string::npos, i == 0);
    }
    EXPECT_THAT(output_, AllOf(HasSubstr("INFO  PublishKey: "), HasSubstr("Publish 'news' #3/3"),
                               HasSubstr("   -clientProperty[StringKey]   hello"),
                               HasSubstr("Erasing topic 'news'")));
    // The map is the one configured, without the added ALONG.
    EXPECT_THAT(output_, HasSubstr("INFO  mapSize=1 PublishQos: "));
    // The erase has to name the topic that was published to, not the tool's default one.
    EXPECT_THAT(testserver::decodeQuery(server_.waitForRequests("erase")[0].payload).key,
                HasSubstr("oid='news'"));
    server_.waitForRequests("disconnect");
}

TEST_F(PublishToolTest, TakesItsSettings)
{
    // The expected texts apply to the first message of a run, and an empty notInQos asks for no
    // check. The rows cover the edges: priority 12 is cut to 9 and -3 raised to 0, a contentSize
    // of 3 wins over the given content and yields "XXX", and %counter is replaced at each place,
    // giving "1-1" for the first message. A configured ALONG of 7 takes the place of the added one
    // of type long, and the markup in <a/> is sent as base64.
    const struct {
        std::string options;
        size_t messages;
        std::string firstContent, firstQos, notInQos;
    } cases[] = {
        {"", 1, "Hi-1", "<topic destroyDelay='86400000'>", "<clientProperty"},
        // 60000 is the default, which is not written.
        {"-queue/history/maxEntries 10", 1, "Hi-1", "<topic>", "destroyDelay"},
        {"-queue/history/maxEntries 10", 1, "Hi-1", "<queue relating='history' maxEntries='10'",
         ""},
        {"-queue/history/maxEntries 0", 1, "Hi-1", "<topic destroyDelay='86400000'>", ""},
        {"-queue/history/maxEntries 0", 1, "Hi-1", "<queue relating='history' maxEntries='0'", ""},
        {"-destroyDelay 5000", 1, "Hi-1", "<topic destroyDelay='5000'>", ""},
        {"-priority 12", 1, "Hi-1", "<priority>9</priority>", ""},
        {"-priority -3", 1, "Hi-1", "<priority>0</priority>", ""},
        {"-persistent false -forceUpdate false", 1, "Hi-1", "<forceUpdate>false</forceUpdate>",
         "<persistent/>"},
        {"-lifeTime 5000", 1, "Hi-1", "lifeTime='5000'", ""},
        {"-contentSize 3 -content ignored", 1, "XXX", "<qos>", ""},
        {"-contentSize 0", 1, "", "<qos>", ""},
        {"-content %counter-%counter -numPublish 2", 2, "1-1", "<qos>", ""},
        {"-numPublish 0", 0, "", "", ""},
        {"-disconnect false", 1, "Hi-1", "<qos>", ""},
        {"-destination client/joe/1 -forceQueuing false", 1, "Hi-1",
         "<destination queryType='EXACT' forceQueuing='false'>client/joe/1</destination>", ""},
        {"-clientProperty.key ALONG -clientProperty.value 7", 1, "Hi-1",
         "<clientProperty name='ALONG'>7</clientProperty>", "type='long'"},
        {"-clientProperty.key data -clientProperty.value <a/>", 1, "Hi-1",
         "<clientProperty name='data' encoding='base64'>PGEvPg==</clientProperty>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        // The server keeps the messages of earlier rows, so their number is noted before this run.
        const size_t before = published().size();
        ASSERT_EQ(publish(c.options), 0) << output_;
        std::vector<Unit> units = published();
        // Drops the messages of earlier rows. In the second row, before is 1, so units[0] becomes
        // that row's own first message.
        units.erase(units.begin(), units.begin() + static_cast<long>(before));
        ASSERT_EQ(units.size(), c.messages) << output_;
        // Without a message there is no units[0] to look at; the exit code and the count are the
        // whole check for this row.
        if (c.messages == 0)
            continue;
        EXPECT_EQ(units[0].content, c.firstContent);
        EXPECT_THAT(units[0].qos, HasSubstr(c.firstQos));
        // Every string contains the empty string, so Not(HasSubstr("")) would fail for any qos.
        if (!c.notInQos.empty()) {
            EXPECT_THAT(units[0].qos, Not(HasSubstr(c.notInQos)));
        }
    }
    // The erase and the disconnect follow even when nothing was published.
    EXPECT_EQ(count("erase"), std::size(cases));
    EXPECT_EQ(count("disconnect"), std::size(cases) - 1) << "one run was told not to";
}

TEST_F(PublishToolTest, SendsTheWholeContentFile)
{
    // The length is given because a string built from the literal alone would end at the first
    // zero byte. It is 3+1+3+2+5 = 14.
    const std::string binary("one\0two\0\0three", 14);
    writeFile(path("binary"), binary);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs
    // its own thread. The 100000 bytes are more than a Linux pipe holds by default, so the tool
    // has to keep reading until the end to get the binary tail.
    std::thread writer([&] { writeFile(path("pipe"), std::string(100000, 'p') + binary); });

    ASSERT_EQ(publish("-contentFile " + path("binary")), 0) << output_;
    // A pipe gives its content once.
    ASSERT_EQ(publish("-numPublish 3 -contentFile " + path("pipe")), 0) << output_;
    writer.join();
    // A file that can't be read is no failure: the tool warns, falls back to -content and still
    // ends with 0.
    ASSERT_EQ(publish("-numPublish 2 -contentFile " + path("missing") + " -content kept"), 0)
        << output_;
    EXPECT_THAT(output_, HasSubstr("WARN  Can't read the contentFile"));

    const std::vector<Unit> units = published();
    // One message from the binary file, three from the pipe and two from the fallback run.
    ASSERT_EQ(units.size(), 6u);
    EXPECT_EQ(units[0].content, binary);
    for (size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(units[i].content, std::string(100000, 'p') + binary) << i;
    EXPECT_EQ(units[4].content, "kept");
    EXPECT_EQ(units[5].content, "kept");
}

TEST_F(PublishToolTest, PublishesOneway)
{
    ASSERT_EQ(publish("-oneway true -numPublish 2"), 0) << output_;
    // Waits for both frames, since the end of the program alone does not tell that the server has
    // taken in one-way requests.
    const std::vector<Frame> oneway = server_.waitForRequests("publishOneway", 2);
    EXPECT_EQ(testserver::decodeUnits(oneway[1].payload)[0].content, "Hi-2");
    EXPECT_THAT(published(), IsEmpty());
}

TEST_F(PublishToolTest, EndsWithExitCode1WhenAStepFails)
{
    // The numbers are the requests the server saw, the refused one included. A refused publish
    // gives 1 and not 2, because the first exception ends the run before the second message; a
    // refused erase comes after both publishes.
    const struct {
        const char *method;
        size_t publishes, erases;
    } cases[] = {
        {"connect", 0, 0},
        {"publish", 1, 0},
        {"erase", 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        // A server for each row keeps the injected exception and the request counts apart from the
        // other rows.
        TestServer server;
        server.throwOn(c.method, "user.custom", "refused");
        Program program("PublishTool", arguments(server.port(), words("-interactive false -sleep 0 "
                                                                      "-numPublish 2")));
        EXPECT_EQ(program.wait(), 1);
        EXPECT_THAT(program.output(), HasSubstr("<exception errorCode='user.custom'>"));
        // count() looks at the fixture's server, which takes no part here, so the local one is
        // asked.
        const auto requests = [&](const char *method) {
            return server.received([&](const Frame &f) { return f.method == method; }).size();
        };
        EXPECT_EQ(requests("publish"), c.publishes);
        EXPECT_EQ(requests("erase"), c.erases);
        // A run that ends on an exception sends no disconnect, whichever step it was.
        EXPECT_EQ(requests("disconnect"), 0u);
    }

    Program unreachable("PublishTool",
                        arguments(TestServer().port(), words("-interactive false -sleep 0")));
    EXPECT_EQ(unreachable.wait(), 1);
}

TEST_F(PublishToolTest, PublishesOnKeyPressesAndAsksBeforeErasing)
{
    Program program("PublishTool", arguments(server_.port(), words("-numPublish 3")),
                    {/*terminal*/ true, {}});
    ASSERT_TRUE(program.waitFor("Hit a key to publish 'Hello' #1/3 ('b' to break) >> "));
    program.write("\n");
    // The second prompt shows that the first key press was taken as a publish; the break is typed
    // only now, so exactly one message goes out.
    ASSERT_TRUE(program.waitFor("#2/3 ('b' to break) >> ")) << program.output();
    server_.waitForRequests("publish");
    program.write("b\n");
    ASSERT_TRUE(program.waitFor("Hit 'e' to erase topic 'Hello' ('q' to exit without erase) >> "))
        << program.output();
    program.write("e\n");
    EXPECT_EQ(program.wait(), 0) << program.output();
    EXPECT_EQ(published().size(), 1u);
    EXPECT_EQ(count("erase"), 1u);

    // Breaks at the first prompt and leaves without erasing, so the totals on the shared server
    // must stay at the one publish and one erase of the run before.
    Program leaving("PublishTool", arguments(server_.port(), words("-numPublish 3")),
                    {/*terminal*/ true, {}});
    ASSERT_TRUE(leaving.waitFor("#1/3"));
    leaving.write("b\n");
    ASSERT_TRUE(leaving.waitFor("('q' to exit without erase) >> "));
    leaving.write("q\n");
    EXPECT_EQ(leaving.wait(), 0) << leaving.output();
    EXPECT_EQ(published().size(), 1u);
    EXPECT_EQ(count("erase"), 1u);
}

TEST_F(PublishToolTest, EndsAtTheEndOfItsInput)
{
    Program program("PublishTool", arguments(server_.port(), words("-numPublish 3")));
    // No terminal and no more input: the first publish prompt meets the end of the input, which
    // ends the loop before anything is sent.
    program.closeInput();
    EXPECT_EQ(program.wait(), 0) << program.output();
    EXPECT_THAT(published(), IsEmpty());
    EXPECT_EQ(count("erase"), 0u) << "the end of the input answers the erase prompt like 'q'";
    EXPECT_EQ(count("disconnect"), 1u);
}

TEST_F(PublishToolTest, ShowsItsUsage)
{
    Program program("PublishTool", arguments(server_.port(), {"-help"}));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_THAT(program.output(),
                AllOf(HasSubstr("-numPublish (int): the number of publishes which have to be done"),
                      HasSubstr("PublishTool -destination tev -oid Hello -content 'Hi tev'"),
                      HasSubstr("plugin/socket/port")));
    // The usage is shown without connecting, although a server is listening on the given port.
    EXPECT_EQ(count("connect"), 0u);
}

TEST_F(PublishToolTest, ShowsNoPasswordAtTraceAndDump)
{
    Program program("PublishTool",
                    arguments(server_.port(),
                              words("-interactive false -sleep 0 -passwd sentinelPw7 -logLevel "
                                    "DUMP -trace true -dump true"),
                              "TRACE"));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_THAT(program.output(), AllOf(HasSubstr("Connect qos:"), Not(HasSubstr("sentinelPw7")),
                                        Not(HasSubstr(server_.sessionId()))));
    // The server received the password in full, so the output lacks it because it was kept out
    // there, not because the option was lost.
    EXPECT_THAT(server_.connection().connectQos, HasSubstr("sentinelPw7"));
}

} // namespace
} // namespace org::quarvel::test
