// Runs SubscribeTool against the test server, with PublishTool or with updates of the server's own.
#include "tests/demo/support/Program.h"
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <memory>

namespace org::quarvel::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testserver::Frame;
using testserver::Options;
using testserver::TestServer;
using testserver::Unit;

// Checks what a subscribing process prints, how it answers updates and when it ends, while
// messages come from PublishTool or straight from the test server. The usual path is to start the
// subscriber, wait for this line, which it prints once subscribed, send messages, and then let an
// erase notice end the run. Sending before the line has appeared would race with the subscription.
// The server is held by pointer, so that tests can take it down or replace it while the subscriber
// runs. Request counts belong to one server object and start again with a new one.
const std::string SUBSCRIBED = "I will exit when the publisher destroys the topic ...";

// Counts matches that overlap as well, because the search goes on one character after the last
// hit: "aa" is found twice in "aaa". An empty part is found at each position and at the end, so
// the loop still stops.
size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class SubscribeToolTest : public ProgramTest {
protected:
    // Reads the port from server_, so it can't be called while the server is taken down. With a
    // terminal the program asks for keys; the tests without one mostly pass -interactive false.
    std::unique_ptr<Program> subscriber(const std::string &options, bool terminal = false)
    {
        return std::make_unique<Program>("SubscribeTool",
                                         arguments(server_->port(), words(options)),
                                         Program::Options{terminal, {}});
    }

    // Blocks until the publisher has ended and gives its exit code. The topic is erased at the end
    // unless the options say -doErase false. The entries of more are passed on as they are, for
    // values with blanks that words() would split.
    int publish(const std::string &options, const std::vector<std::string> &more = {})
    {
        std::vector<std::string> all = words("-interactive false -sleep 0 " + options);
        all.insert(all.end(), more.begin(), more.end());
        Program publisher("PublishTool", arguments(server_->port(), all));
        return publisher.wait();
    }

    /// Sends one message of the subscription to the subscriber's session; returns the request id.
    std::string update(const std::string &content, const std::string &state = "OK",
                       const std::string &subscriptionId = "__subId:1")
    {
        // The defaults fit the first subscription a server hands out and the tool's default topic.
        // The state "ERASED" with empty content makes the unit an erase notice.
        const Unit unit{"<qos><state id='" + state + "'/><subscribe id='" + subscriptionId +
                            "'/></qos>",
                        "<key oid='Hello'/>", content};
        // Index 0 is the session that connected first, so the subscriber has to be the first
        // client of this server. The call does not wait for the answer; the returned id is what
        // waitForUpdateReply() needs for that.
        return server_->update(server_->sessionId(0), {unit});
    }

    std::unique_ptr<TestServer> server_ = std::make_unique<TestServer>();
};

TEST_F(SubscribeToolTest, PrintsWhatThePublisherSendsUntilTheTopicIsErased)
{
    auto program = subscriber("-interactive false -oid news -reportUpdateProgress true");
    ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
    // Keeps the topic, so that the messages and the erase come from two separate publishers. The
    // value with two blanks is passed unsplit and has to come out with both.
    ASSERT_EQ(publish("-numPublish 3 -doErase false -oid news -clientProperty.key StringKey",
                      {"-clientProperty.value", "hello  world"}),
              0);
    // Publishes nothing and just erases the topic, which is what ends the subscriber.
    ASSERT_EQ(publish("-numPublish 0 -oid news"), 0);
    EXPECT_EQ(program->wait(), 0) << program->output();

    // Each dump is whole.
    const std::string output = program->output();
    // The expected pieces run from the START line into the key, around the content, and from the
    // qos to the END line. Output of another thread in between would break one of them. The size 4
    // is the length of "Hi-1".
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_THAT(output, HasSubstr("============= START #" + n +
                                      " 'news' =======================\n"
                                      "<quarvel>\n   <key oid='news' contentMime='text/xml'"));
        EXPECT_THAT(output, HasSubstr(" <content size='4'>\nHi-" + n + "\n </content>\n   <qos>"));
        EXPECT_THAT(output, HasSubstr("</qos>\n</quarvel>\n============= END #" + n +
                                      " 'news' =========================\n"));
    }
    // Once per message: the erase notice adds no client property lines.
    EXPECT_EQ(occurrences(output, "INFO  ClientProperty StringKey=hello  world\n"), 3u);
    EXPECT_EQ(occurrences(output, "INFO  ClientProperty ALONG=12\n"), 3u);
    EXPECT_THAT(output,
                AllOf(HasSubstr("============= Topic 'news' is ERASED ======================="),
                      HasSubstr("INFO  Disconnected"),
                      HasSubstr("INFO  Progress of incoming message is currBytesRead=")));

    // Subscribed again after the erase, and that subscription is the one it cancels.
    const auto subscribes =
        server_->received([](const Frame &f) { return f.method == "subscribe"; });
    EXPECT_EQ(subscribes.size(), 2u);
    EXPECT_THAT(testserver::decodeQuery(server_->waitForRequests("unSubscribe")[0].payload).key,
                HasSubstr("oid='__subId:2'"));
    server_->waitForRequests("disconnect");
}

TEST_F(SubscribeToolTest, ShowsEveryUpdateThatCameBeforeTheEraseNotification)
{
    // Sent back-to-back, each on a thread of its own: the notification overtakes some of them.
    // With an XPath query nothing delays the end of the run that the notification brings.
    const int updates = 100;
    auto program = subscriber("-interactive false -xpath //key");
    ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
    // No reply is waited for between the updates; waiting would put them in order and take away
    // the overtaking this test is about.
    for (int i = 1; i <= updates; ++i)
        update("u" + std::to_string(i));
    update("", "ERASED");
    EXPECT_EQ(program->wait(), 0) << program->output();
    const std::string output = program->output();
    // The notification is dumped too.
    EXPECT_EQ(occurrences(output, "============= END #"), updates + 1u) << output;
    // An update that was still under way when its callback was removed would show up with this
    // text.
    EXPECT_THAT(output, Not(HasSubstr("has not registered a callback")));
}

TEST_F(SubscribeToolTest, EndsAnXPathRunWhenASelectedTopicIsErased)
{
    // The query selects by the start of the oid, so the topic 'news' matches without being named.
    auto program = subscriber("-interactive false -xpath //key[starts-with(@oid,'ne')]");
    ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
    // One message and then the erase, which makes the two dumps expected below.
    ASSERT_EQ(publish("-oid news"), 0);
    EXPECT_EQ(program->wait(), 0) << program->output();
    // The erase notification is dumped and counted like any other message.
    EXPECT_THAT(program->output(),
                AllOf(HasSubstr("============= START #1 'news'"),
                      HasSubstr("============= START #2 'news'"), Not(HasSubstr("is ERASED"))));
    // With a query the tool does not subscribe again at an erase, unlike a run on a single topic,
    // which would show 2 here.
    EXPECT_EQ(server_->received([](const Frame &f) { return f.method == "subscribe"; }).size(), 1u);
}

TEST_F(SubscribeToolTest, ShowsEachMessageOnceAcrossErasesOnEitherDelivery)
{
    // The subscribe at each erase notice; on the reading thread its answer could not be read.
    const char *deliveries[] = {"", "-plugin/socket/multiThreaded false"};
    for (const std::string delivery : deliveries) {
        SCOPED_TRACE(delivery);
        // A new server for each delivery mode lets the subscribe count below start at zero.
        server_ = std::make_unique<TestServer>();
        // Run from a terminal, the tool stays after an erase until 'q' is typed, so one process
        // can live through several erases.
        auto program = subscriber("-oid R " + delivery, true);
        ASSERT_TRUE(program->waitFor("Hit a key to subscribe 'R'")) << program->output();
        program->write("\n");
        ASSERT_TRUE(program->waitFor("Subscribed on topic 'R'")) << program->output();
        // Each round publishes 2 messages and erases the topic. Three rounds give 6 START lines, 3
        // notices, and 4 subscribes: the first one and one per notice.
        for (int run = 0; run < 3; ++run) {
            ASSERT_EQ(publish("-numPublish 2 -oid R"), 0);
            ASSERT_TRUE(program->waitFor("is ERASED")) << program->output();
            // The next run publishes to the subscription made at the notice.
            ASSERT_TRUE(program->waitFor("Subscribed on topic 'R'")) << program->output();
        }
        program->write("q\n");
        EXPECT_EQ(program->wait(), 0) << program->output();

        const std::string output = program->output();
        // A subscription left over from an earlier round would deliver messages twice and push
        // this above 6.
        EXPECT_EQ(occurrences(output, "============= START #"), 6u) << output;
        EXPECT_EQ(occurrences(output, "============= Topic 'R' is ERASED"), 3u) << output;
        EXPECT_THAT(output, AllOf(Not(HasSubstr("ERROR")), Not(HasSubstr("user.wrongApiUsage"))));
        EXPECT_EQ(server_->received([](const Frame &f) { return f.method == "subscribe"; }).size(),
                  4u);
    }
}

TEST_F(SubscribeToolTest, SubscribesOnceWhenStartedBeforeTheServer)
{
    // Remembers the port before the server goes, so that a later one can be found at the same
    // place.
    Options samePort;
    samePort.port = server_->port();
    server_.reset();
    // Built by hand, since subscriber() asks server_ for the port and there is no server at this
    // point.
    auto program = std::make_unique<Program>(
        "SubscribeTool",
        arguments(samePort.port, words("-interactive false -oid A -session.name sub/1 "
                                       "-dispatch/connection/delay 200")));
    ASSERT_TRUE(program->waitFor("INFO  reachedPolling()")) << program->output();
    // The tool reports its subscription while it is still polling; the request itself waits in the
    // queue.
    ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
    server_ = std::make_unique<TestServer>(samePort);
    ASSERT_TRUE(program->waitFor("INFO  reachedAlive()")) << program->output();
    // The subscription queued while polling has reached the server.
    server_->waitForRequests("subscribe");

    ASSERT_EQ(publish("-numPublish 5 -oid A"), 0);
    EXPECT_EQ(program->wait(), 0) << program->output();
    const std::string output = program->output();
    // 5 and not 10: a request sent both from the queue and again on reconnecting would deliver
    // each message twice.
    EXPECT_EQ(occurrences(output, "============= START #"), 5u) << output;
    EXPECT_EQ(occurrences(output, "is ERASED"), 1u) << output;
    // The queued one and the one made at the erase notice.
    EXPECT_EQ(server_->received([](const Frame &f) { return f.method == "subscribe"; }).size(), 2u);
}

TEST_F(SubscribeToolTest, AnswersUpdatesAsItsSettingsSay)
{
    // Type 'R' is a normal reply and 'E' an exception. If both an errorCode and a runtime text are
    // set, the errorCode decides; a runtime text alone arrives as user.update.error. The errorCode
    // is compared exactly, while an empty inMessage matches any message.
    const struct {
        std::string options;
        char type;
        std::string errorCode, inMessage;
    } cases[] = {
        {"", 'R', "", ""},
        {"-updateException.errorCode user.custom -updateException.message went.wrong", 'E',
         "user.custom", "went.wrong"},
        {"-updateException.runtime boom", 'E', "user.update.error", ""},
        {"-updateException.errorCode user.custom -updateException.runtime boom", 'E', "user.custom",
         ""},
        {"-updateSleep 100 -interactiveUpdate true", 'R', "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        server_ = std::make_unique<TestServer>();
        auto program = subscriber("-interactive false " + c.options);
        ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();

        // The id returned by update() ties the reply to this very message.
        const testserver::UpdateReply reply = server_->waitForUpdateReply(update("x"));
        EXPECT_EQ(reply.type, c.type);
        if (c.type == 'R') {
            EXPECT_THAT(reply.qos, testing::ElementsAre("<qos><state id='OK'/></qos>"));
        }
        EXPECT_EQ(reply.errorCode, c.errorCode);
        EXPECT_THAT(reply.message, HasSubstr(c.inMessage));

        // Without an erase the program would not end. It has to exit with 0 even where it answered
        // the update with an exception.
        update("", "ERASED");
        EXPECT_EQ(program->wait(), 0) << program->output();
    }
}

TEST_F(SubscribeToolTest, CutsLongContent)
{
    // The limit is 250 unless set, and content that reaches it is cut: 249 characters are shown
    // whole, while 250 become 250 - 5 = 245 and " ...". With a limit of 3 nothing is left of the
    // text, so only " ..." remains; 2 characters stay below that limit and are shown as they are.
    const struct {
        std::string options;
        size_t size;
        std::string shown;
    } cases[] = {
        {"", 249, std::string(249, 'c')},
        {"", 250, std::string(245, 'c') + " ..."},
        {"-maxContentLength 3", 10, " ..."},
        {"-maxContentLength 3", 2, "cc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options + " " + std::to_string(c.size));
        server_ = std::make_unique<TestServer>();
        auto program = subscriber("-interactive false " + c.options);
        ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
        // Waits for the reply, so that the message has been handled before the erase notice is
        // sent.
        server_->waitForUpdateReply(update(std::string(c.size, 'c')));
        update("", "ERASED");
        EXPECT_EQ(program->wait(), 0) << program->output();
        // The size attribute keeps the full length, even when the text under it is cut.
        EXPECT_THAT(program->output(), HasSubstr("<content size='" + std::to_string(c.size) +
                                                 "'>\n" + c.shown + "\n </content>"));
    }
}

TEST_F(SubscribeToolTest, SwitchesTheDispatcherFromTheKeyboard)
{
    // Asks for the subscriber's session, which is the first one; the publishers connect later. If
    // the session is not known, a default SessionInfo stands in, so the comparison fails instead
    // of the access.
    const auto held = [this] {
        return server_->session(server_->sessionId(0))
            .value_or(testserver::SessionInfo{})
            .heldUpdates;
    };
    auto program = subscriber("", true);
    ASSERT_TRUE(program->waitFor("Hit a key to subscribe 'Hello'")) << program->output();
    program->write("\n");
    ASSERT_TRUE(program->waitFor("(Enter 'd' to deactivate dispatcher 'q' to exit) >> "))
        << program->output();
    // The topic must survive the publishes of this test, because an erase would add a notice and
    // another subscription.
    ASSERT_EQ(publish("-doErase false -content sent-before"), 0);
    ASSERT_TRUE(program->waitFor("sent-before")) << program->output();

    program->write("d\n");
    // The changed prompt shows that the switch has been made, so the next publish meets a paused
    // dispatcher.
    ASSERT_TRUE(program->waitFor("(Enter 'a' to activate dispatcher 'q' to exit) >> "));
    // The line end shows the prompt once more.
    ASSERT_TRUE(program->waitFor("(Enter 'a' to activate dispatcher 'q' to exit) >> "));
    ASSERT_EQ(publish("-doErase false -content sent-paused"), 0);
    // The server answers a publish once its updates have gone out or are held.
    EXPECT_EQ(held(), 1u);

    program->write("a\n");
    // The held message is delivered after the activation without being published again.
    ASSERT_TRUE(program->waitFor("sent-paused")) << program->output();
    EXPECT_EQ(held(), 0u);
    ASSERT_EQ(publish("-doErase false -content sent-after"), 0);
    ASSERT_TRUE(program->waitFor("sent-after")) << program->output();
    program->write("q\n");
    EXPECT_EQ(program->wait(), 0) << program->output();

    const std::string output = program->output();
    // One dump for each publish: the pause neither lost the held message nor showed it twice.
    EXPECT_EQ(occurrences(output, "============= START #"), 3u);
    EXPECT_GT(output.rfind("(Enter 'd' to deactivate dispatcher"),
              output.rfind("(Enter 'a' to activate dispatcher"));
    // Switching the dispatcher travels as a publish too, to a key with "__cmd:" in it. The filter
    // separates these from the messages of the publishers, which arrive under the same method
    // name.
    const auto commands = server_->received([](const Frame &f) {
        return f.method == "publish" &&
               testserver::decodeUnits(f.payload)[0].key.find("__cmd:") != std::string::npos;
    });
    // The two entries are indexed below, so the test stops here on another count. The pause has to
    // come first and the activation second.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_THAT(testserver::decodeUnits(commands[0].payload)[0].key,
                AllOf(HasSubstr("oid='__cmd:"), HasSubstr("/?dispatcherActive=false'")));
    EXPECT_THAT(testserver::decodeUnits(commands[1].payload)[0].key,
                HasSubstr("/?dispatcherActive=true'"));
    server_->waitForRequests("unSubscribe");
    server_->waitForRequests("disconnect");
}

TEST_F(SubscribeToolTest, EndsAtTheEndOfItsInput)
{
    auto program = subscriber("-dispatcherActive false");
    // With no input left, the prompts end the program, without an erase and with exit code 0. It
    // still has to cancel its subscription and disconnect.
    program->closeInput();
    EXPECT_EQ(program->wait(), 0) << program->output();
    // The option is sent with the connect itself and needs no command afterwards.
    EXPECT_THAT(server_->connection().connectQos, HasSubstr("dispatcherActive='false'"));
    server_->waitForRequests("unSubscribe");
    server_->waitForRequests("disconnect");
}

TEST_F(SubscribeToolTest, ReportsPollingAndAliveAndGetsTheNextMessage)
{
    // In the first case the server keeps its session and subscription over the outage; in the
    // second the replacement knows neither.
    const char *restarts[] = {"the same server again", "a new server on the same port"};
    for (const std::string restart : restarts) {
        SCOPED_TRACE(restart);
        server_ = std::make_unique<TestServer>();
        auto program = subscriber("-interactive false -dispatch/connection/pingInterval 200 "
                                  "-dispatch/connection/delay 200");
        ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();

        if (restart == restarts[0]) {
            // The server takes no connections until acceptAgain(), which is called once the client
            // has reported polling, so the outage can't pass unnoticed.
            server_->restart();
        } else {
            Options samePort;
            samePort.port = server_->port();
            // The old server has to give up the port before the new one can listen on it.
            server_.reset();
            server_ = std::make_unique<TestServer>(samePort);
        }
        ASSERT_TRUE(program->waitFor("INFO  reachedPolling()")) << program->output();
        if (restart == restarts[0])
            server_->acceptAgain();
        ASSERT_TRUE(program->waitFor("INFO  reachedAlive()")) << program->output();
        // A new server has not heard of the subscription: it is made again.
        if (restart == restarts[1]) {
            ASSERT_TRUE(program->waitFor("Subscribed on topic 'Hello'")) << program->output();
        }

        // Publishes and then erases, which brings the subscribe count to 2 in both cases. The
        // resumed server saw the first subscription and the one at the erase; the new server saw
        // the repeated one and the one at the erase.
        ASSERT_EQ(publish("-content after"), 0);
        EXPECT_EQ(program->wait(), 0) << program->output();
        EXPECT_THAT(program->output(), AllOf(HasSubstr("<content size='5'>\nafter\n </content>"),
                                             HasSubstr("is ERASED")));
        // A resumed session keeps the subscription; then only the erase makes it subscribe.
        EXPECT_EQ(server_->received([](const Frame &f) { return f.method == "subscribe"; }).size(),
                  2u);
    }
}

TEST_F(SubscribeToolTest, FailsAndSaysWhyWhenTheConnectionIsDeadWhileItWaitsForTheErase)
{
    // Three ways to lose the server for good. In each the program must notice by itself, as no
    // erase notice will ever come.
    const char *settings[] = {
        // Polling that gives up.
        "-dispatch/connection/pingInterval 100 -dispatch/connection/delay 100 "
        "-dispatch/connection/retries 2",
        // No polling, or no pings: the end of the connection's stream is noticed all the same.
        "-dispatch/connection/delay 0",
        "-dispatch/connection/pingInterval 0 -dispatch/connection/delay 100 "
        "-dispatch/connection/retries 1",
    };
    for (const std::string setting : settings) {
        SCOPED_TRACE(setting);
        server_ = std::make_unique<TestServer>();
        auto program = subscriber("-interactive false " + setting);
        ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
        // Takes the server away for good while the program waits for the erase; none follows on
        // this port.
        server_.reset();
        // The run did not end by an erase, so the exit code is 1, and the reason is printed.
        EXPECT_EQ(program->wait(), 1) << program->output();
        EXPECT_THAT(program->output(), AllOf(HasSubstr("INFO  reachedDead()"),
                                             HasSubstr("communication.noConnection.dead"),
                                             HasSubstr("The connection to the server is DEAD")));
    }
}

TEST_F(SubscribeToolTest, ShowsItsUsageAndEndsWithExitCode1)
{
    Program help("SubscribeTool", arguments(server_->port(), {"-help"}));
    // Here the usage ends with 1, whereas PublishTool gives 0 for the same option.
    EXPECT_EQ(help.wait(), 1);
    EXPECT_THAT(help.output(), AllOf(HasSubstr("SubscribeTool -xpath '//key' -filter.query '^H.*'"),
                                     HasSubstr("plugin/socket/port")));

    Program unreachable("SubscribeTool",
                        arguments(TestServer().port(), words("-interactive false")));
    EXPECT_EQ(unreachable.wait(), 1);
    // Neither run may have reached the fixture's server: the first one just prints its usage, and
    // the second was given the port of another server.
    EXPECT_EQ(server_->received([](const Frame &) { return true; }).size(), 0u);
}

TEST_F(SubscribeToolTest, ShowsNoPasswordAtTraceAndDump)
{
    // subscriber() has no parameter for the log level, so the TRACE configuration is named by its
    // file among the options.
    auto program = subscriber("-interactive false -passwd sentinelPw7 -logLevel DUMP -trace true "
                              "-dump true -quarvel/logging/configFileName " +
                              path("log4cplus-TRACE.properties"));
    ASSERT_TRUE(program->waitFor(SUBSCRIBED)) << program->output();
    // Lets a message and the erase pass through the dumps as well, and the erase ends the program.
    ASSERT_EQ(publish("-oid Hello"), 0);
    EXPECT_EQ(program->wait(), 0);
    // The dump of the connect qos must be present for the two absences to mean anything.
    EXPECT_THAT(program->output(), AllOf(HasSubstr("Connect qos:"), Not(HasSubstr("sentinelPw7")),
                                         Not(HasSubstr(server_->sessionId()))));
}

} // namespace
} // namespace org::quarvel::test
