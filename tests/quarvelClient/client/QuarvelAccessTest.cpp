/*
 * Drives QuarvelAccess against a test server that is restarted, frozen, slowed down or scripted,
 * and checks what callers, callbacks, the client queue and the server get to see. In the load
 * tests Publishers keep the answers of their calls, Arrivals keeps what reached the server, and
 * judge() compares the two. The tests wait for state changes that a ProblemRecorder hears of, so a
 * step starts only after the change it depends on. Recorders are declared before the facade that
 * calls them and therefore outlive its connection.
 */
#include "quarvelClient/client/QuarvelAccess.h"

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/protocol/I_ProgressListener.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/Timeout.h"
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "tests/quarvelClient/support/DriverTest.h"
#include "tests/quarvelClient/support/ScriptedConnection.h"

#include <array>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace org::quarvel::test {
namespace {

using namespace std::chrono_literals;
using client::QuarvelAccess;
using client::key::SubscribeKey;
using client::key::UnSubscribeKey;
using client::qos::EraseQos;
using client::qos::GetQos;
using client::qos::SubscribeQos;
using client::qos::UnSubscribeQos;
using testing::AllOf;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using testserver::Frame;
using testserver::Peer;
using testserver::Unit;
using util::MessageUnit;
using util::dispatch::ALIVE;
using util::dispatch::DEAD;
using util::dispatch::POLLING;
using util::dispatch::START;
using util::qos::ConnectQosData;

// The priority matters only while messages wait in the client queue, and persistence only for a
// queue that outlives the process; a test names them when it looks at one of these.
MessageUnit message(Global &global, const std::string &oid, const std::string &content = "text",
                    int priority = 5, bool persistent = false)
{
    client::qos::PublishQos qos(global);
    qos.setPriority(util::int2Priority(priority));
    qos.setPersistent(persistent);
    return MessageUnit(client::key::PublishKey(global, oid), content, qos);
}

/// Each publish that reaches the server, in the order of arrival, with its connection.
class Arrivals {
public:
    // The connection serves as an identity that judge() compares; nothing here follows the
    // pointer.
    struct Arrival {
        std::string content;
        const Peer *connection;
    };

    explicit Arrivals(testserver::TestServer &server) : server_(server)
    {
        // The handler takes the place of the server's own treatment of a publish, so it has to
        // pass the request on itself. It does so after recording: by the time a client has its
        // answer, the arrival is in the list. A request with several units gives several arrivals,
        // in their order.
        server.intercept("publish", [this](Peer &peer, const Frame &request) {
            {
                // The block ends before the request is served, so that a test woken by the arrival
                // can go on while the answer is still being written.
                std::lock_guard lock(mutex_);
                for (const Unit &unit : testserver::decodeUnits(request.payload))
                    all_.push_back({unit.content, &peer});
                changed_.notify_all();
            }
            server_.serve(peer, request);
        });
    }
    // Takes the handler away, as it refers to this object. The server must therefore outlive the
    // Arrivals.
    ~Arrivals() { server_.intercept("publish", {}); }
    Arrivals(const Arrivals &) = delete;
    Arrivals &operator=(const Arrivals &) = delete;

    // Hands out a copy, since the server may add arrivals while the caller looks through the
    // result.
    std::vector<Arrival> all()
    {
        std::lock_guard lock(mutex_);
        return all_;
    }
    std::vector<std::string> contents()
    {
        std::vector<std::string> result;
        for (const Arrival &arrival : all())
            result.push_back(arrival.content);
        return result;
    }
    size_t count()
    {
        std::lock_guard lock(mutex_);
        return all_.size();
    }
    /// Waits up to 30 s for more than `seen` arrivals.
    bool waitBeyond(size_t seen)
    {
        std::unique_lock lock(mutex_);
        // More than `seen`, not as many: with 10 arrivals so far, waitBeyond(count() + 5) returns
        // at the 16th.
        return changed_.wait_for(lock, 30s, [&] { return all_.size() > seen; });
    }
    /// Waits up to 30 s until each of the contents has arrived.
    bool waitForAll(const std::set<std::string> &contents)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] {
            // Works on a copy of the set in each check. A content that arrived twice is simply
            // erased twice, so repeats do not disturb the wait, and an empty set returns at once.
            std::set<std::string> missing = contents;
            for (const Arrival &arrival : all_)
                missing.erase(arrival.content);
            return missing.empty();
        });
    }

private:
    testserver::TestServer &server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Arrival> all_;
};

/// The answers that the publishing threads got, thread by thread, in the order published; the
/// content of publish i of thread t is "t:i".
class Answers {
public:
    // The number of threads is fixed here; add() uses the thread's number as an index without a
    // check.
    explicit Answers(size_t threads) : states_(threads) {}

    static std::string content(size_t thread, size_t i)
    {
        // Gives "1:7" for the publish with index 7 of thread 1. Publishers send this text and
        // judge() looks for it, so both must get it from here.
        return std::to_string(thread) + ":" + std::to_string(i);
    }
    void add(size_t thread, const std::string &state)
    {
        std::lock_guard lock(mutex_);
        // The position in the list is the index of the publish. This holds only because a thread
        // adds one answer for each publish, failed ones included, before it makes the next.
        states_[thread].push_back(state);
        if (state == "QUEUED")
            ++queued_;
        changed_.notify_all();
    }
    /// Waits up to 30 s until more than `seen` publishes were answered "QUEUED".
    bool waitForQueuedBeyond(size_t seen)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return queued_ > seen; });
    }
    size_t queued()
    {
        std::lock_guard lock(mutex_);
        return queued_;
    }
    std::vector<std::vector<std::string>> states()
    {
        std::lock_guard lock(mutex_);
        return states_;
    }
    std::set<std::string> contents()
    {
        std::set<std::string> all;
        // states() takes the lock itself, so this method must not hold it; the loops then run on
        // the copy.
        const auto every = states();
        for (size_t t = 0; t < every.size(); ++t)
            for (size_t i = 0; i < every[t].size(); ++i)
                all.insert(content(t, i));
        return all;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::string>> states_;
    size_t queued_ = 0;
};

/// What the server got of the answered publishes. Each one must arrive, and in the order that
/// its thread made them; one arrives twice only when it was the last to come on a connection
/// that then ended, that is when it was under way at the moment of the loss.
struct Verdict {
    // A lost publish shows both in the count and as a text in faults. A repeat that the rules
    // allow shows in doubles only, which the tests print and do not check.
    size_t answered = 0;
    size_t lost = 0;
    size_t doubles = 0;
    std::vector<std::string> faults;
};

// The first loop notes at which places each content arrived and which arrival was the last on each
// connection. The second walks through the answers of each thread and compares. Take "0:0" and
// "0:1" on connection P, then "0:1" and "0:2" on Q: "0:1" is found at 1 and 2, and 1 is the last
// place on P, so this is one double and no fault.
Verdict judge(const std::vector<Arrivals::Arrival> &arrivals,
              const std::vector<std::vector<std::string>> &answers)
{
    Verdict verdict;
    std::map<std::string, std::vector<size_t>> at;
    std::map<const Peer *, size_t> lastOn;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        at[arrivals[i].content].push_back(i);
        lastOn[arrivals[i].connection] = i;
    }
    for (size_t t = 0; t < answers.size(); ++t) {
        // Starts below the first place, so that an arrival at 0 counts as being in order.
        long previous = -1;
        for (size_t i = 0; i < answers[t].size(); ++i) {
            ++verdict.answered;
            const std::string content = Answers::content(t, i);
            // An exception's error code in place of a state is a fault, and the publish is looked
            // up among the arrivals all the same.
            if (answers[t][i] != "OK" && answers[t][i] != "QUEUED")
                verdict.faults.push_back(content + " was answered " + answers[t][i]);
            const std::vector<size_t> &found = at[content];
            // The order check is skipped for a lost publish and `previous` stays, so one loss does
            // not make the next publish look out of order.
            if (found.empty()) {
                ++verdict.lost;
                verdict.faults.push_back(content + " is lost");
                continue;
            }
            if (found.size() > 2)
                verdict.faults.push_back(content + " arrived " + std::to_string(found.size()) +
                                         " times");
            if (found.size() == 2) {
                ++verdict.doubles;
                const Arrivals::Arrival &first = arrivals[found[0]];
                // The first copy must have been the last thing on its connection: had another
                // message followed it there, the client would have sent on after this one and had
                // no cause to repeat it.
                if (lastOn[first.connection] != found[0])
                    verdict.faults.push_back(content + " arrived twice but was not under way");
                if (arrivals[found[1]].connection == first.connection)
                    verdict.faults.push_back(content + " arrived twice on one connection");
            }
            // Order is judged by the first copies. A second copy comes later by nature and may
            // well lie behind publishes that its thread made afterwards.
            if (static_cast<long>(found[0]) <= previous)
                verdict.faults.push_back(content + " arrived out of order");
            previous = static_cast<long>(found[0]);
        }
    }
    return verdict;
}

/// Publishes on threads of its own until stopped, and keeps every answer. While the connection
/// polls, each thread queues a few messages and then waits for the next reconnect, as a real
/// publisher would not fill the queue in a tight loop. A run of QUEUED answers counts from the
/// last loss that the listener heard of: answers queued behind a flush do not shorten the next
/// run, so that every loss gets its few QUEUED answers before the thread waits.
class Publishers {
public:
    // The threads use the facade and the listener by reference until stop() has joined them, so
    // both must outlive this object.
    Publishers(QuarvelAccess &access, ProblemRecorder &listener, size_t threads) : answers(threads)
    {
        for (size_t t = 0; t < threads; ++t) {
            threads_.emplace_back([this, &access, &listener, t] {
                size_t queuedInARow = 0;
                size_t aliveBefore = 0;
                // Taken before the first publish, so that a loss during that publish already
                // counts as a new one.
                size_t pollingSeen = listener.changes(POLLING);
                for (size_t i = 0; !stop_; ++i) {
                    std::string state;
                    const auto start = std::chrono::steady_clock::now();
                    try {
                        state = access
                                    .publish(
                                        message(access.getGlobal(), "load", Answers::content(t, i)))
                                    .getState();
                    } catch (const QuarvelException &e) {
                        // The error code is kept as the answer. The thread goes on, and judge()
                        // reports the publish as a fault.
                        state = e.getErrorCodeStr();
                    }
                    // Noted before the answer is added: whoever has waited for an answer finds its
                    // duration already in longest().
                    noteDuration(std::chrono::steady_clock::now() - start);
                    answers.add(t, state);
                    if (state != "QUEUED") {
                        queuedInARow = 0;
                        continue;
                    }
                    // A new loss since the last look starts a new run, also when no OK came
                    // between the two losses.
                    const size_t polling = listener.changes(POLLING);
                    if (polling != pollingSeen) {
                        pollingSeen = polling;
                        queuedInARow = 0;
                    }
                    if (queuedInARow++ == 0)
                        aliveBefore = listener.changes(ALIVE);
                    // The loss may be heard of only now, while this thread waits.
                    if (queuedInARow >= 20 && !access.isAlive()) {
                        // The numbers are totals, not steps. aliveBefore was read at the first
                        // QUEUED of the run, so a reconnect that came between then and now is not
                        // missed by waiting for yet another one.
                        listener.waitForChanges({{ALIVE, aliveBefore + 1}, {POLLING, polling + 1}});
                        queuedInARow = 0;
                    }
                }
            });
        }
    }
    ~Publishers() { stop(); }

    void stop()
    {
        // May be called more than once, as a test calls it before it judges and the destructor
        // calls it again; joinable() skips threads that have ended. A thread that waits for a
        // reconnect ends only after that wait, so the server should be back by the time of the
        // call.
        stop_ = true;
        for (std::thread &thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    /// The longest publish call so far.
    std::chrono::milliseconds longest()
    {
        std::lock_guard lock(mutex_);
        return longest_;
    }

    // Complete only after stop(); before that a thread may be between its publish and the note of
    // the answer.
    Answers answers;

private:
    void noteDuration(std::chrono::steady_clock::duration duration)
    {
        std::lock_guard lock(mutex_);
        longest_ =
            std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    }

    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::chrono::milliseconds longest_{0};
};

/// The pings of the tests with a server that stops answering. Each request waits for its answer
/// with the default response time-out; the loss must be found within the ping interval and the
/// ping's limit, and within FROZEN_BOUND on a loaded machine.
constexpr auto FROZEN_PING_INTERVAL = 300ms;
constexpr auto FROZEN_PING_LIMIT = 300ms;
// 300 ms + 300 ms + 3 s make 3.6 s. The last part is for the loaded machine alone.
constexpr auto FROZEN_BOUND = FROZEN_PING_INTERVAL + FROZEN_PING_LIMIT + 3s;

/// Freezes the server while it lives, and times the client's way into POLLING from then on.
class Frozen {
public:
    // The time is taken before the freeze, so the measured way includes the freeze itself and
    // comes out too long rather than too short.
    Frozen(testserver::TestServer &server, ProblemRecorder &listener)
        : server_(server), listener_(listener), since_(std::chrono::steady_clock::now())
    {
        // Set before the server freezes, as the client may find the loss at any time from then on.
        listener.setOnPolling([this](auto *) {
            std::lock_guard lock(mutex_);
            polling_ = std::chrono::steady_clock::now();
        });
        server.freeze();
    }
    ~Frozen()
    {
        // The server goes on first, and then the listener drops the handler that refers to this
        // object. As a destructor this also happens when a failed ASSERT leaves the test early, so
        // the threads that still wait for the server can end.
        server_.thaw();
        listener_.setOnPolling({});
    }
    Frozen(const Frozen &) = delete;
    Frozen &operator=(const Frozen &) = delete;

    std::chrono::steady_clock::duration sinceFreeze() const
    {
        return std::chrono::steady_clock::now() - since_;
    }
    /// From the freeze to the first reachedPolling, which must have come.
    std::chrono::steady_clock::duration untilPolling()
    {
        std::lock_guard lock(mutex_);
        return polling_ - since_;
    }

private:
    testserver::TestServer &server_;
    ProblemRecorder &listener_;
    const std::chrono::steady_clock::time_point since_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point polling_;
};

class CountingProgress : public client::protocol::I_ProgressListener {
public:
    // Does nothing with the numbers. The tests look only at the pointers that
    // registerProgressListener returns, which tell what was registered before.
    void progress(const std::string &, unsigned long, unsigned long) override {}
};

/// Sends updates to one session as a stream that never pauses: each one once the one before has
/// reached the client, whose update returns only once the next one has come or the stream is let
/// go. Sending ends after a minute at most.
class UpdateStream {
public:
    explicit UpdateStream(testserver::TestServer &server) : server_(server) {}
    ~UpdateStream()
    {
        // Stopping comes before joining: the thread may be waiting for an update to reach the
        // client, and would otherwise sit there until its minute is over.
        stop();
        if (thread_.joinable())
            thread_.join();
    }
    /// Starts sending to the session.
    void start(std::string sessionId)
    {
        // Set before the thread starts, which reads it without the lock.
        sessionId_ = std::move(sessionId);
        thread_ = std::thread([this] { run(); });
    }
    UpdateStream(const UpdateStream &) = delete;
    UpdateStream &operator=(const UpdateStream &) = delete;

    /// The client's update: holds until the next update has come or the stream is let go.
    std::string hold(const Received &update)
    {
        std::unique_lock lock(mutex_);
        // The content of an update is its number in the stream, as run() sends it.
        const size_t index = std::stoul(update.content);
        // Updates may be handled on threads of their own and enter in another order than sent; the
        // maximum keeps a late one from turning the count back.
        entered_ = std::max(entered_, index + 1);
        changed_.notify_all();
        // Update 0 sets entered_ to 1 and waits for more than 1, which update 1 brings about when
        // it enters. At least one update is thus in progress at any time until release() or
        // stop().
        changed_.wait(lock, [&] { return entered_ > index + 1 || released_; });
        return "<qos><state id='OK'/></qos>";
    }
    /// Lets every update return, also those that wait for a next one.
    void release()
    {
        std::lock_guard lock(mutex_);
        // The sending goes on after this; only the updates no longer hold each other. stop() ends
        // the sending as well.
        released_ = true;
        changed_.notify_all();
    }
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = released_ = true;
        changed_.notify_all();
    }
    /// The content of each update sent, by its request id.
    std::map<std::string, std::string> sent()
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void run()
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        std::unique_lock lock(mutex_);
        for (size_t i = 0; !stopped_; ++i) {
            const std::string content = std::to_string(i);
            // hold() needs the mutex to note that an update has come in, and the sending may
            // block, so the lock is given up for this call.
            lock.unlock();
            const std::string id =
                server_.update(sessionId_, {{"<qos/>", "<key oid='stream'/>", content}});
            lock.lock();
            // The request id is known only after the sending, and it is the link to the client's
            // reply that expectNoAcknowledgedUpdateLost looks for.
            sent_[id] = content;
            // False means that the minute is over without the update having come in. This is also
            // the way out once the connection under test is gone and nobody calls stop().
            if (!changed_.wait_until(lock, end, [&] { return entered_ > i || stopped_; }))
                break;
        }
    }

    testserver::TestServer &server_;
    std::string sessionId_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t entered_ = 0;
    bool released_ = false;
    bool stopped_ = false;
    std::map<std::string, std::string> sent_;
    std::thread thread_;
};

/// Every update that the server got an OK for reached the client.
void expectNoAcknowledgedUpdateLost(testserver::TestServer &server,
                                    const std::map<std::string, std::string> &sent,
                                    UpdateRecorder &client)
{
    // Asks the recorder for as many updates as it has, which returns them without waiting for
    // more.
    std::set<std::string> delivered;
    for (const Received &update : client.waitFor(client.count()))
        delivered.insert(update.content);
    // Starts from the replies and not from the updates: an update without an OK may be missing at
    // the client, because the server knows that it was not taken. Replies to other requests are
    // skipped by their id.
    for (const Frame &reply : server.received([](const Frame &f) { return f.type == 'R'; })) {
        const auto found = sent.find(reply.requestId);
        if (found != sent.end()) {
            EXPECT_EQ(delivered.count(found->second), 1u) << "update " << found->second;
        }
    }
}

/// A facade on the test server's Global.
class QuarvelAccessTest : public DriverTest {
protected:
    // With the default of 0 no public session id is asked for. The tests about lost connections
    // give a positive one, since a session must have it to be resumed and to poll for an absent
    // server.
    ConnectQosData loginQos(long publicSessionId = 0, const std::string &login = "tev")
    {
        return ConnectQosData(global(), login, "pw-4711", publicSessionId);
    }
    /// Fast failsafe settings; the client queue in RAM unless a type is given.
    void failsafe(const std::string &queueType = "RAM", const std::string &retries = "-1")
    {
        // The delays are short, to keep the tests fast, and the limits of the queue are far above
        // what a test puts in. With retries at 0 a lost connection becomes DEAD, otherwise it
        // stays POLLING until the server is back.
        configure({{"dispatch/connection/delay", "50"},
                   {"dispatch/connection/pingInterval", "200"},
                   {"dispatch/connection/retries", retries},
                   {"queue/connection/type", queueType},
                   {"queue/connection/maxEntries", "1000000"},
                   {"queue/connection/maxBytes", "1000000000"}});
    }
    /// failsafe() with the pings of FROZEN_BOUND.
    void failsafeWithFrozenPings()
    {
        // Comes first, because it sets a ping interval of its own, which the next call replaces.
        failsafe();
        configure(
            {{"dispatch/connection/pingInterval", std::to_string(FROZEN_PING_INTERVAL.count())},
             {"plugin/socket/pingResponseTimeout", std::to_string(FROZEN_PING_LIMIT.count())}});
    }
    testserver::Unit lastPublish()
    {
        // Waits for a publish if none has come yet, then takes the first unit of the latest one.
        return testserver::decodeUnits(server().waitForRequests("publish").back().payload).at(0);
    }
};

} // namespace

// The table drives all requests through the same checks. The node of the exception names the
// request, so a method that reports under another one's name is found as well.
TEST_F(QuarvelAccessTest, BeforeConnectEveryRequestFailsWithNotConnected)
{
    QuarvelAccess access(global());
    EXPECT_EQ(access.getStatusString(), "DEAD");
    EXPECT_FALSE(access.isConnected());
    EXPECT_EQ(access.getServerNodeId(), "quarvel");
    EXPECT_EQ(access.getLoginName(), "tev");
    SubscribeKey key(global(), "topic");
    const struct {
        const char *name;
        std::function<void()> request;
    } requests[] = {
        {"subscribe", [&] { access.subscribe(key, SubscribeQos(global())); }},
        {"get", [&] { access.get(key, GetQos(global())); }},
        {"unSubscribe", [&] { access.unSubscribe(key, UnSubscribeQos(global())); }},
        {"publish", [&] { access.publish(message(global(), "topic")); }},
        {"publishOneway", [&] { access.publishOneway({message(global(), "topic")}); }},
        {"publishArr", [&] { access.publishArr({message(global(), "topic")}); }},
        {"erase", [&] { access.erase(key, EraseQos(global())); }},
        {"ping", [&] { access.ping(); }},
    };
    for (const auto &row : requests) {
        const QuarvelException e = failureOf(row.request);
        EXPECT_EQ(e.getErrorCodeStr(), "user.notConnected") << row.name;
        EXPECT_EQ(e.getNode(), std::string("QuarvelAccess-UNCONNECTED::") + row.name);
        EXPECT_EQ(e.getEmbeddedMessage(), "you are not connected to the quarvel");
    }
    // These two fail in other ways than the requests of the table: one with another error code,
    // the other with a message of its own.
    EXPECT_EQ(failureOf([&] { access.flushQueue(); }).getErrorCodeStr(), "internal.nullpointer");
    EXPECT_EQ(failureOf([&] { access.leaveServer(); }).getEmbeddedMessage(),
              "You are not connected to the quarvel");
    EXPECT_FALSE(access.disconnect(util::qos::DisconnectQos(global())));
    EXPECT_EQ(access.getQueue(), nullptr);
    CountingProgress progress;
    EXPECT_EQ(access.registerProgressListener(&progress), nullptr);
    EXPECT_THAT(QuarvelAccess::usage(),
                HasSubstr("                       Current setting is 'SOCKET\n\n"));
    // None of the calls may reach the server, not even as an attempt to log in.
    EXPECT_EQ(server().received([](const Frame &) { return true; }).size(), 0u);
}

TEST_F(QuarvelAccessTest, RoutesEachUpdateToTheCallbackOfItsSubscription)
{
    UpdateRecorder a, b, c;
    QuarvelAccess access(global());
    const ConnectQosData answer = access.connect(loginQos(), &c);
    EXPECT_EQ(access.getStatusString(), "ALIVE");
    EXPECT_EQ(answer.getSecretSessionId(), server().sessionId());

    const std::string idA =
        access.subscribe(SubscribeKey(global(), "A"), SubscribeQos(global()), &a)
            .getSubscriptionId();
    const std::string idB =
        access.subscribe(SubscribeKey(global(), "B"), SubscribeQos(global()), &b)
            .getSubscriptionId();
    // Subscribed without a callback of its own, so its updates go to the one given to connect.
    access.subscribe(SubscribeKey(global(), "C"), SubscribeQos(global()));
    EXPECT_NE(idA, idB);

    EXPECT_EQ(access.publish(message(global(), "A", "1")).getState(), "OK");
    access.publish(message(global(), "B", "2"));
    access.publish(message(global(), "C", "3"));
    access.publish(message(global(), "A", "4"));
    // Each update runs on a thread of its own, so they may come in any order.
    std::set<std::string> toA;
    for (const Received &got : a.waitFor(2)) {
        toA.insert(got.content);
        EXPECT_EQ(got.subscriptionId, idA);
    }
    EXPECT_THAT(toA, ElementsAre("1", "4"));
    EXPECT_EQ(b.waitFor(1).at(0).subscriptionId, idB);
    EXPECT_EQ(c.waitFor(1).at(0).content, "3");

    const std::vector<client::qos::SubscribeReturnQos> gone =
        access.unSubscribe(UnSubscribeKey(global(), idA), UnSubscribeQos(global()));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].getSubscriptionId(), idA);
    // An update that still names the subscription goes to the connect's callback.
    const std::string late =
        server().update(server().sessionId(),
                        {{"<qos><subscribe id='" + idA + "'/></qos>", "<key oid='A'/>", "late"}});
    // Waits for the reply before looking at the recorder: the update has then been handled and not
    // just sent.
    EXPECT_EQ(server().waitForUpdateReply(late).type, 'R');
    EXPECT_EQ(c.waitFor(2).at(1).content, "late");
    access.publish(message(global(), "A", "5"));
    access.publish(message(global(), "B", "6"));
    // The 6 was published after the 5. Waiting for its update gives a wrong update for the ended
    // subscription the time to show up before the counts are compared.
    EXPECT_EQ(b.waitFor(2).at(1).content, "6");
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(c.count(), 2u);
}

TEST_F(QuarvelAccessTest, AnUpdateWithoutCallbackIsLoggedAndAcknowledged)
{
    QuarvelAccess access(global());
    access.connect(loginQos());
    // Without a callback there is no callback server; the driver answers for the facade.
    const std::string id =
        server().update(server().sessionId(), {{"<qos/>", "<key oid='stray'/>", "x"}});
    // The server gets an OK although nobody took the message, so it does not send it again; the
    // only trace is the warning in the log.
    const testserver::UpdateReply reply = server().waitForUpdateReply(id);
    EXPECT_EQ(reply.type, 'R');
    EXPECT_THAT(reply.qos, ElementsAre("<qos><state id='OK'/></qos>"));
    EXPECT_THAT(takeProblems(), HasSubstr("Ignoring unexpected update message"));
}

TEST_F(QuarvelAccessTest, ConnectsWithACopyAndLeavesTheApplicationsQosAlone)
{
    failsafe();
    ConnectQosData qos = loginQos(1);
    // The text before the connect is the measure: neither the connect nor the later reconnect may
    // write an address into the application's object.
    const std::string before = qos.toXml("");
    UpdateRecorder client;
    ProblemRecorder listener;
    QuarvelAccess access(global());
    const ConnectQosData answer = access.connect(qos, &client);
    EXPECT_EQ(qos.toXml(""), before);
    const util::qos::address::AddressBaseRef sent = access.getConnectQos()->getCbAddress();
    const std::string firstAddress = sent->getRawAddress();
    // The server sends its updates over the client's own connection, so the callback address is
    // the client's end of it, with the port that the server sees.
    EXPECT_EQ(firstAddress, "socket://127.0.0.1:" + std::to_string(server().peer().port()));
    EXPECT_EQ(sent->getType(), "SOCKET");
    EXPECT_THAT(server().connection().connectQos, HasSubstr(firstAddress));
    EXPECT_EQ(access.getSessionName(), answer.getSessionQos().getAbsoluteName());
    EXPECT_EQ(access.getId(), access.getSessionName());
    EXPECT_EQ(global().getId(), access.getSessionName());
    EXPECT_EQ(access.getServerNodeId(), "test");
    CountingProgress progress;
    // Registering returns the listener that was there before: none at first, then the one just
    // registered. The second call also takes it away again before it goes out of scope.
    EXPECT_EQ(access.registerProgressListener(&progress), nullptr);
    EXPECT_EQ(access.registerProgressListener(nullptr), &progress);

    // The reconnect writes the new local address into the facade's copy only.
    access.initFailsafe(&listener);
    server().restart();
    server().acceptAgain();
    // The listener was set after the connect, so the reconnect is the first ALIVE it hears of.
    // Tests that set it before the connect wait for the second.
    EXPECT_TRUE(listener.waitForChanges(ALIVE, 1));
    EXPECT_NE(access.getConnectQos()->getCbAddress()->getRawAddress(), firstAddress);
    EXPECT_THAT(server().connection(1).connectQos,
                HasSubstr(access.getConnectQos()->getCbAddress()->getRawAddress()));
    EXPECT_EQ(qos.toXml(""), before);

    ConnectQosData ior = loginQos();
    ior.getSessionCbQueueProperty().getCurrentCallbackAddress()->setType("IOR");
    EXPECT_EQ(failureOf([&] { access.connect(ior, &client); }).getErrorCodeStr(),
              "resource.configuration.pluginFailed");
    // The first login and the reconnect make two. The connect with the unknown callback type
    // failed before it sent anything.
    EXPECT_EQ(server().waitForRequests("connect").size(), 2u);
}

TEST_F(QuarvelAccessTest, NoLogLineShowsThePasswordOrTheSessionId)
{
    // With all levels on, the test covers the lines that normal runs do not write.
    setLogLevels(true, true, true);
    failsafe();
    UpdateRecorder client;
    ProblemRecorder listener;
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &client);
    access.publish(message(global(), "topic"));
    server().restart();
    server().acceptAgain();
    ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
    access.disconnect(util::qos::DisconnectQos(global()));
    const std::string log = wholeLog();
    // Shows that the log did record the reconnect, without which the two checks for absence would
    // prove little.
    EXPECT_THAT(log, HasSubstr("Successfully reconnected as"));
    EXPECT_THAT(log, Not(HasSubstr("pw-4711")));
    EXPECT_THAT(log, Not(HasSubstr(server().sessionId())));
}

TEST_F(QuarvelAccessTest, DisconnectShutsDownWhatItIsAskedTo)
{
    UpdateRecorder client;
    QuarvelAccess access(global());
    access.connect(loginQos(), &client);
    // The call asks for the logout and leaves the driver and the callback server up, which the
    // next checks look at. Requests are refused all the same, as the state is DEAD.
    EXPECT_TRUE(access.disconnect(util::qos::DisconnectQos(global()), true, false, false));
    EXPECT_EQ(access.getStatusString(), "DEAD");
    EXPECT_TRUE(access.isDead());
    // The handle and the callback server stay.
    const auto *driver =
        client::protocol::socket::SocketDriverFactory::getFactory(global()).findDriverInstance(
            &global());
    ASSERT_NE(driver, nullptr);
    // The cast is needed because the lookup returns a pointer to const. The text compared with is
    // an address with neither host nor port.
    EXPECT_NE(const_cast<SocketDriver *>(driver)->getCbAddress(), "socket://:");
    CountingProgress progress;
    EXPECT_EQ(access.registerProgressListener(&progress), nullptr);
    EXPECT_EQ(access.registerProgressListener(nullptr), &progress);
    EXPECT_EQ(failureOf([&] { access.publish(message(global(), "t")); }).getErrorCodeStr(),
              "user.notConnected");

    // The same facade can connect again after a disconnect that left its driver standing.
    access.connect(loginQos(), &client);
    EXPECT_EQ(access.getStatusString(), "ALIVE");
    EXPECT_TRUE(access.disconnect(util::qos::DisconnectQos(global())));
    EXPECT_EQ(access.registerProgressListener(&progress), nullptr);

    // Without a callback there is no callback server to shut down.
    access.connect(loginQos());
    // By default the callback server is to be shut down too. There is none here, so the result is
    // false, yet the connection is ended.
    EXPECT_FALSE(access.disconnect(util::qos::DisconnectQos(global())));
    EXPECT_TRUE(access.isDead());
}

TEST_F(QuarvelAccessTest, LeavingTheServerDropsTheConnectionWithoutLoggingOut)
{
    UpdateRecorder client;
    QuarvelAccess access(global());
    access.connect(loginQos(1), &client);
    const std::string session = server().sessionId();
    access.leaveServer();
    EXPECT_FALSE(access.isConnected());
    EXPECT_EQ(access.getStatusString(), "DEAD");
    CountingProgress progress;
    EXPECT_EQ(access.registerProgressListener(&progress), nullptr);
    // The connection must be closed before the list of requests is read; a logout that was still
    // on its way would otherwise go unseen.
    server().waitForClosed();
    EXPECT_THAT(server().received([](const Frame &f) { return f.method == "disconnect"; }),
                IsEmpty());
    // The session is still there for the next connect.
    EXPECT_TRUE(access.connect(loginQos(1), &client).isReconnected());
    EXPECT_EQ(server().sessionId(1), session);
}

// A release that waits for all running updates before it closes the connection would wait for ever
// here, since the next update keeps coming before the last one ends. The connection has to go
// first.
TEST_F(QuarvelAccessTest, AReleaseEndsTheConnectionUnderAnEndlessUpdateStream)
{
    const struct {
        const char *name;
        std::function<void(std::unique_ptr<QuarvelAccess> &, UpdateRecorder &)> release;
    } cases[] = {
        {"destructor", [](auto &access, auto &) { access.reset(); }},
        {"second connect",
         [&](auto &access, auto &client) { access->connect(loginQos(), &client); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        replaceServer();
        // Declared before the recorder, whose callback uses it, and therefore destroyed after it.
        UpdateStream updates(server());
        UpdateRecorder client([&](const Received &update) { return updates.hold(update); });
        auto access = std::make_unique<QuarvelAccess>(global());
        access->connect(loginQos(), &client);
        updates.start(server().sessionId());
        // Two updates have come in, so the stream is going and the second is held when the release
        // begins.
        client.waitFor(2);
        // The release needs the held update to return, so it runs on another thread while this one
        // watches the server's side.
        auto released = std::async(std::launch::async, [&] { row.release(access, client); });
        // Only a release that ends the connection while the updates go on comes this far.
        EXPECT_NO_THROW(server().waitForClosed());
        // Only now may the held update end, and with it the release.
        updates.release();
        EXPECT_EQ(released.wait_for(30s), std::future_status::ready);
        // Throws here what the release threw on its thread.
        released.get();
        updates.stop();
        expectNoAcknowledgedUpdateLost(server(), updates.sent(), client);
        // The destructor leaves no facade. The second connect leaves one that has to be in use
        // again.
        if (access != nullptr) {
            EXPECT_TRUE(access->isConnected());
            access.reset();
        }
    }
}

TEST_F(QuarvelAccessTest, AReleaseEndsTheConnectionThatUpdateRepliesWaitOnForAFrozenServer)
{
    // Far more than the sockets hold: the replies' writes block until the connection ends. The
    // server takes in the one that it is receiving when it freezes.
    const std::string largeQos =
        "<qos><state id='OK' info='" + std::string(32 << 20, 'x') + "'/></qos>";
    // Two ways to end a connection that write nothing the server would have to answer.
    const struct {
        const char *name;
        std::function<void(std::unique_ptr<QuarvelAccess> &)> release;
    } cases[] = {
        {"destructor", [](auto &access) { access.reset(); }},
        {"leaveServer", [](auto &access) { access->leaveServer(); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        replaceServer();
        Event frozen;
        UpdateRecorder client([&](const Received &) {
            // Holds the replies back until the server has stopped reading, so that all of them run
            // into the frozen connection.
            EXPECT_TRUE(frozen.wait());
            return largeQos;
        });
        auto access = std::make_unique<QuarvelAccess>(global());
        access->connect(loginQos(), &client);
        std::map<std::string, std::string> sent;
        for (const char *content : {"1", "2", "3"})
            sent[server().update(server().sessionId(), {{"<qos/>", "<key oid='a'/>", content}})] =
                content;
        // All three updates are in their callbacks before the freeze; otherwise the server might
        // freeze with one of them still unsent.
        client.waitFor(sent.size());
        server().freeze();
        frozen.set();
        auto released = std::async(std::launch::async, [&] { row.release(access); });
        // Has to be over while the server is still frozen: the thaw below would free the blocked
        // writes by itself.
        EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
        server().thaw();
        released.get();
        server().waitForClosed();
        // The server may have taken in one reply, and that one must belong to an update that the
        // client did get.
        expectNoAcknowledgedUpdateLost(server(), sent, client);
        access.reset();
    }
}

TEST_F(QuarvelAccessTest, AnUpdateMayPublishWhileAnotherThreadDisconnects)
{
    ProblemRecorder listener;
    Event entered, go;
    std::string thrown;
    // The callback needs the facade, which is declared after the recorder so that it goes first;
    // the pointer bridges the gap.
    QuarvelAccess *facade = nullptr;
    UpdateRecorder client([&](const Received &) {
        entered.set();
        go.wait();
        thrown = failureOf([&] { facade->publish(message(global(), "reply")); }).getErrorCodeStr();
        return std::string("<qos/>");
    });
    QuarvelAccess access(global());
    facade = &access;
    access.initFailsafe(&listener);
    access.connect(loginQos(), &client);
    access.subscribe(SubscribeKey(global(), "request"), SubscribeQos(global()));
    access.publish(message(global(), "request"));
    ASSERT_TRUE(entered.wait());
    // The shutdown waits for this update, which needs the requests' lock.
    auto disconnected = std::async(
        std::launch::async, [&] { return access.disconnect(util::qos::DisconnectQos(global())); });
    // DEAD is reported while the update is still held. The publish that follows therefore meets a
    // facade in the middle of its disconnect.
    EXPECT_TRUE(listener.waitForChanges(DEAD, 1));
    go.set();
    // The disconnect ends only after the update has returned, so `thrown` is set when it is read
    // below.
    EXPECT_TRUE(disconnected.get());
    EXPECT_EQ(thrown, "user.notConnected");
}

TEST_F(QuarvelAccessTest, AnUpdateMayPublishWhileAnotherThreadLosesTheConnection)
{
    failsafe();
    ProblemRecorder listener;
    Event entered, go;
    std::string answered;
    QuarvelAccess *facade = nullptr;
    UpdateRecorder client([&](const Received &) {
        entered.set();
        go.wait();
        answered = facade->publish(message(global(), "topic", "from the update")).getState();
        return std::string("<qos/>");
    });
    Arrivals arrivals(server());
    QuarvelAccess access(global());
    facade = &access;
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &client);
    access.subscribe(SubscribeKey(global(), "request"), SubscribeQos(global()));
    access.publish(message(global(), "request"));
    ASSERT_TRUE(entered.wait());
    // The shutdown of the lost connection waits for this update, which needs the requests' lock.
    server().restart();
    // This publish finds the connection lost and has to come back while the update is still held.
    // If the caller kept the lock during the shutdown, the two would wait for each other.
    EXPECT_EQ(access.publish(message(global(), "topic", "from the test")).getState(), "QUEUED");
    go.set();
    server().acceptAgain();
    ASSERT_TRUE(arrivals.waitForAll({"from the test", "from the update"}));
    EXPECT_EQ(answered, "QUEUED");
}

TEST_F(QuarvelAccessTest, ALostConnectionPollsQueuesAndSendsTheQueueAfterTheSessionResumes)
{
    failsafe();
    ProblemRecorder listener;
    // Written on the thread that reports the state and read by the test, hence atomic.
    std::atomic<bool> resumed{false};
    listener.setOnAlive([&](auto *handler) {
        resumed = handler->getConnectReturnQos()->isReconnected();
        return true;
    });
    UpdateRecorder fallback, mine;
    Arrivals arrivals(server());
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &fallback);
    access.publish(message(global(), "topic", "before"));
    const std::string session = server().sessionId();

    server().restart();
    const struct {
        const char *content;
        int priority;
    } queued[] = {{"a", 5}, {"b", 9}, {"c", 5}, {"d", 1}, {"e", 9}};
    for (const auto &row : queued)
        EXPECT_EQ(access.publish(message(global(), "topic", row.content, row.priority)).getState(),
                  "QUEUED");
    EXPECT_EQ(listener.waitFor(2).back(), (Heard{ALIVE, POLLING}));
    EXPECT_EQ(access.getStatusString(), "POLLING");
    // A get needs an answer from the server at once and cannot be queued, unlike a publish or a
    // subscribe.
    EXPECT_EQ(failureOf([&] {
                  access.get(SubscribeKey(global(), "topic"), GetQos(global()));
              }).getErrorCodeStr(),
              "communication.noConnection.polling");
    const client::qos::SubscribeReturnQos subscribed =
        access.subscribe(SubscribeKey(global(), "mine"), SubscribeQos(global()), &mine);
    EXPECT_EQ(subscribed.getState(), "QUEUED");
    // The client makes up the id from its session name, because the server cannot be asked.
    EXPECT_THAT(subscribed.getSubscriptionId(), StartsWith("__subId:client/tev/1-"));
    EXPECT_EQ(access.flushQueue(), -1);
    // Five publishes and the subscription. flushQueue() left them all in place, as there is no
    // connection to send them on.
    EXPECT_EQ(access.getQueue()->getNumOfEntries(), 6);

    server().acceptAgain();
    EXPECT_EQ(listener.waitFor(3).back(), (Heard{POLLING, ALIVE}));
    // The queue goes out only after reachedAlive has answered, so `resumed` is set by now.
    ASSERT_TRUE(arrivals.waitForAll({"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(resumed);
    // The queue goes out by priority, and within one priority in the order of queueing: b and e
    // with 9, a and c with 5, d with 1. "before" was sent directly, ahead of the loss.
    EXPECT_THAT(arrivals.contents(), ElementsAre("before", "b", "e", "a", "c", "d"));
    EXPECT_EQ(server().sessionId(1), session);

    access.publish(message(global(), "mine", "for mine"));
    // The queued subscription has reached the server under the id that the client gave, and its
    // updates find the callback given while polling.
    EXPECT_EQ(mine.waitFor(1).at(0).subscriptionId, subscribed.getSubscriptionId());
    EXPECT_EQ(fallback.count(), 0u);
}

TEST_F(QuarvelAccessTest, ASubscriptionMadeWhilePollingGetsTheUpdatesOfTheIdThatTheServerAnswers)
{
    testserver::Options ownIds;
    // The server answers a subscribe with an id of its own and puts that one in the updates, so
    // the client has to learn which given id it stands for.
    ownIds.ownSubscriptionIds = true;
    replaceServer(ownIds);
    failsafe();
    ProblemRecorder listener;
    UpdateRecorder fallback, mine;
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &fallback);
    server().restart();
    ASSERT_TRUE(listener.waitForChanges(POLLING, 1));
    const std::string given =
        access.subscribe(SubscribeKey(global(), "mine"), SubscribeQos(global()), &mine)
            .getSubscriptionId();
    EXPECT_THAT(given, StartsWith("__subId:client/tev/1-"));
    // Sent right behind the subscription, their updates may overtake the note of its answer.
    for (const char *content : {"1", "2", "3"})
        EXPECT_EQ(access.publish(message(global(), "mine", content)).getState(), "QUEUED");

    server().acceptAgain();
    ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
    const std::vector<Received> updates = mine.waitFor(3);
    ASSERT_EQ(updates.size(), 3u);
    // Shows that the updates did carry another id than the application holds; the callback was
    // found all the same.
    EXPECT_NE(updates[0].subscriptionId, given);
    EXPECT_EQ(fallback.count(), 0u);
    // The application knows only the given id, so ending the subscription by it must work too.
    EXPECT_EQ(access.unSubscribe(UnSubscribeKey(global(), given), UnSubscribeQos(global())).size(),
              1u);
}

TEST_F(QuarvelAccessTest, EitherIdEndsTheRouteAndTheNoteOfASubscriptionMadeWhilePolling)
{
    const struct {
        const char *name;
        bool byTheServersId;
    } cases[] = {
        {"by the id it was given", false},
        {"by the id that its updates carry", true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        testserver::Options ownIds;
        ownIds.ownSubscriptionIds = true;
        replaceServer(ownIds);
        failsafe();
        ProblemRecorder listener;
        std::atomic<util::dispatch::ConnectionsHandler *> handler{nullptr};
        // Keeps the handler for a look at its notes further down. It is reported on another
        // thread, hence the atomic pointer.
        listener.setOnAlive([&](auto *alive) {
            handler = dynamic_cast<util::dispatch::ConnectionsHandler *>(alive);
            return true;
        });
        UpdateRecorder fallback, mine;
        QuarvelAccess access(global());
        access.initFailsafe(&listener);
        access.connect(loginQos(1), &fallback);
        server().restart();
        ASSERT_TRUE(listener.waitForChanges(POLLING, 1));
        const std::string given =
            access.subscribe(SubscribeKey(global(), "mine"), SubscribeQos(global()), &mine)
                .getSubscriptionId();
        server().acceptAgain();
        ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
        access.publish(message(global(), "mine", "1"));
        const std::string answered = mine.waitFor(1).at(0).subscriptionId;
        // If both ids were the same, the two rows would test the same thing.
        ASSERT_NE(answered, given);

        EXPECT_EQ(access
                      .unSubscribe(UnSubscribeKey(global(), row.byTheServersId ? answered : given),
                                   UnSubscribeQos(global()))
                      .size(),
                  1u);
        // The note that ties the two ids together must go with the subscription, whichever id
        // ended it, or the handler would keep one for each subscription ever queued.
        EXPECT_FALSE(handler.load()->hasQueuedSubscriptions());
        // Late updates that name either id go to the connect's callback.
        for (const std::string &id : {answered, given}) {
            // Each late update has the id it names as its content, which lets the test tell the
            // two apart at the connect's callback.
            const std::string late = server().update(
                server().sessionId(),
                {{"<qos><subscribe id='" + id + "'/></qos>", "<key oid='mine'/>", id}});
            EXPECT_EQ(server().waitForUpdateReply(late).type, 'R');
        }
        std::set<std::string> toFallback;
        for (const Received &got : fallback.waitFor(2))
            toFallback.insert(got.content);
        EXPECT_EQ(toFallback, (std::set<std::string>{answered, given}));
        EXPECT_EQ(mine.count(), 1u);
    }
}

// Every round runs through a full cycle: messages flow, the server goes, some answers are QUEUED,
// the server comes back. No time is assumed; each step waits for the proof of the one before.
TEST_F(QuarvelAccessTest, KillingAndRestartingTheServerTwentyTimesUnderLoadLosesNothing)
{
    failsafe();
    ProblemRecorder listener;
    Arrivals arrivals(server());
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1));
    Publishers publishers(access, listener, 1);
    for (size_t round = 1; round <= 20; ++round) {
        ASSERT_TRUE(arrivals.waitBeyond(arrivals.count() + 5));
        // Read before the restart, so that the answers given right after the loss count for this
        // round.
        const size_t queued = publishers.answers.queued();
        server().restart();
        ASSERT_TRUE(listener.waitForChanges(POLLING, round));
        ASSERT_TRUE(publishers.answers.waitForQueuedBeyond(queued + 3));
        server().acceptAgain();
        // The first ALIVE came with the connect, so round 1 waits for the second, round 2 for the
        // third.
        ASSERT_TRUE(listener.waitForChanges(ALIVE, round + 1));
    }
    publishers.stop();
    // The publisher has stopped, so the set of contents is final; the wait gives the queue the
    // time to empty itself.
    ASSERT_TRUE(arrivals.waitForAll(publishers.answers.contents()));
    const Verdict verdict = judge(arrivals.all(), publishers.answers.states());
    EXPECT_THAT(verdict.faults, IsEmpty());
    EXPECT_EQ(verdict.lost, 0u);
    std::cout << verdict.answered << " publishes answered, " << publishers.answers.queued()
              << " of them QUEUED, " << verdict.doubles << " under way at a kill arrived twice\n";
}

TEST_F(QuarvelAccessTest, UnderFrequentDropsTwoPublishersAndAResubscribingListenerLoseNothing)
{
    failsafe();
    ProblemRecorder listener;
    UpdateRecorder updates;
    std::atomic<int> resubscribed{0};
    Arrivals arrivals(server());
    QuarvelAccess access(global());
    listener.setOnAlive([&](auto *handler) {
        // As a subscriber does: the subscription again when the session was not resumed, and
        // one more that no message matches each time, so that every reconnect calls the facade.
        if (!handler->getConnectReturnQos()->isReconnected())
            access.subscribe(SubscribeKey(global(), "load"), SubscribeQos(global()), &updates);
        access.subscribe(SubscribeKey(global(), "quiet"), SubscribeQos(global()), &updates);
        ++resubscribed;
        return true;
    });
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &updates);
    Publishers publishers(access, listener, 2);
    std::atomic<bool> watching{true};
    // The results do not matter. The calls run against the changes of state to bring out a
    // deadlock or a data race.
    std::thread watcher([&] {
        while (watching) {
            access.isConnected();
            access.getStatusString();
            access.getQueue();
        }
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    size_t drops = 0;
    while (std::chrono::steady_clock::now() < end) {
        // More than 200 new arrivals between two drops: the client has reconnected and is under
        // load again when the next one comes.
        ASSERT_TRUE(arrivals.waitBeyond(arrivals.count() + 200));
        // No acceptAgain() follows here; the server takes connections again after the given time.
        server().restart(20ms);
        ++drops;
    }
    publishers.stop();
    watching = false;
    watcher.join();
    ASSERT_TRUE(arrivals.waitForAll(publishers.answers.contents()));
    const Verdict verdict = judge(arrivals.all(), publishers.answers.states());
    EXPECT_THAT(verdict.faults, IsEmpty());
    // The connect reports ALIVE once, so more than one means that a reconnect subscribed too.
    EXPECT_GT(resubscribed, 1);
    EXPECT_GT(updates.count(), 0u);
    std::cout << drops << " drops, " << verdict.answered << " publishes answered, "
              << publishers.answers.queued() << " QUEUED, " << verdict.doubles
              << " under way at a drop arrived twice\n";
}

TEST_F(QuarvelAccessTest, AHungServerIsFoundWithinThePingInterval)
{
    failsafe();
    // Without the handler's own limit a ping would wait for ever.
    configure({{"plugin/socket/pingResponseTimeout", "0"}});
    ProblemRecorder listener;
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1));
    // The server reads the pings and does not answer them. The connection stays open, so nothing
    // but the missing answer can tell the client.
    server().setFault("ping", testserver::Fault::withholdReply);
    ASSERT_TRUE(listener.waitForChanges(POLLING, 1));
    server().restart();
    // Takes the fault away before the server accepts again; the pings on the new connection would
    // otherwise go unanswered as well.
    server().intercept("ping", {});
    EXPECT_EQ(access.publish(message(global(), "topic", "meanwhile")).getState(), "QUEUED");
    // Counted and not assumed: the hung server still took logins before its restart, so the client
    // may have been ALIVE again in between.
    const size_t alive = listener.changes(ALIVE);
    server().acceptAgain();
    EXPECT_TRUE(listener.waitForChanges(ALIVE, alive + 1));
    EXPECT_EQ(lastPublish().content, "meanwhile");
}

TEST_F(QuarvelAccessTest, AServerThatStopsAnsweringABusyPublisherIsFoundWithinPingIntervalAndLimit)
{
    const struct {
        const char *name;
        bool dropsTheConnection;
    } cases[] = {
        {"a stopped server that goes on", false},
        {"a peer that reads nothing and then drops the connection", true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The first row uses the server of the fixture, each further row a new one.
        if (&row != cases)
            replaceServer();
        failsafeWithFrozenPings();
        ProblemRecorder listener;
        Arrivals arrivals(server());
        QuarvelAccess access(global());
        access.initFailsafe(&listener);
        access.connect(loginQos(1));
        {
            // Declared before the Frozen and so destroyed after it: the server goes on before the
            // publisher is joined.
            Publishers publishers(access, listener, 1);
            ASSERT_TRUE(arrivals.waitBeyond(20));
            // Goes on before the publisher is stopped, also when a check fails.
            Frozen frozen(server(), listener);
            ASSERT_TRUE(listener.waitForChanges(POLLING, 1));
            EXPECT_LT(frozen.untilPolling(), FROZEN_BOUND);
            ASSERT_TRUE(publishers.answers.waitForQueuedBeyond(3));
            // The publish that was waiting for its answer at the freeze must have come back when
            // the loss was found, not after the much longer response time-out.
            EXPECT_LT(publishers.longest(), FROZEN_BOUND);
            // The two rows differ here: either the old connection wakes up and delivers what lay
            // in it, or it is dropped with all that was under way.
            if (row.dropsTheConnection)
                server().restart(0ms);
            server().thaw();
            ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
            publishers.stop();
            // Checked once more, because calls made after the thaw could have been held up by the
            // sending of the queue.
            EXPECT_LT(publishers.longest(), FROZEN_BOUND);
            ASSERT_TRUE(arrivals.waitForAll(publishers.answers.contents()));
            const Verdict verdict = judge(arrivals.all(), publishers.answers.states());
            EXPECT_THAT(verdict.faults, IsEmpty());
        }
    }
}

TEST_F(QuarvelAccessTest, AFrozenServerThatKeepsSendingUpdatesIsFoundWithinPingIntervalAndLimit)
{
    failsafeWithFrozenPings();
    ProblemRecorder listener;
    // The replies soon fill what the server's socket takes, and wait behind each other.
    const std::string largeQos = "<qos>" + std::string(64 << 10, ' ') + "</qos>";
    UpdateRecorder client([&](const Received &) { return largeQos; });
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &client);
    const std::string sessionId = server().sessionId();
    Frozen frozen(server(), listener);
    // Bytes come in far more often than the ping's limit, until the client gives the server up.
    while (listener.changes(POLLING) == 0 && frozen.sinceFreeze() < 2 * FROZEN_BOUND) {
        // An update every 10 ms means about thirty within the ping's limit of 300 ms. A client
        // that took any incoming byte as the answer to its ping would not notice the freeze. The
        // loop ends after twice the bound, 7.2 s, if the client does not react.
        server().update(sessionId, {{"<qos/>", "<key oid='topic'/>", "stream"}});
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(listener.changes(POLLING), 1u);
    EXPECT_LT(frozen.untilPolling(), FROZEN_BOUND);
}

TEST_F(QuarvelAccessTest, APingBehindAWriteThatThePeerDoesNotReadEndsTheConnectionWithinItsLimit)
{
    // The ping interval also limits the queue's sends after the thaw: a second gives the server
    // under TSan beside busy CPUs time to answer the large publish, which otherwise rightly goes
    // out again.
    constexpr auto pingInterval = 1000ms;
    // 1 s + 300 ms + 3 s, so 4.3 s.
    constexpr auto bound = pingInterval + FROZEN_PING_LIMIT + 3s;
    failsafeWithFrozenPings();
    // Replaces the interval that the call before has set, so it has to stay behind it.
    configure({{"dispatch/connection/pingInterval", std::to_string(pingInterval.count())}});
    ProblemRecorder listener;
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1));
    Frozen frozen(server(), listener);
    // Far more than the sockets hold (a few MB): the write blocks until the connection ends.
    const std::string large(16 << 20, 'x');
    // Small enough for the socket to take although nobody reads it. A one-way publish has no
    // answer to wait for, so for the client it is sent.
    access.publishOneway({message(global(), "topic", "held")});
    access.publishOneway({message(global(), "topic", large)});
    // The blocked write has returned because the ping's limit ended the connection; the frozen
    // server did nothing to free it.
    EXPECT_LT(frozen.sinceFreeze(), bound);
    ASSERT_TRUE(listener.waitForChanges(POLLING, 1));
    EXPECT_LT(frozen.untilPolling(), bound);
    // Only the large message is in the queue, because its write was cut off; the small one had
    // gone out whole.
    EXPECT_EQ(access.getQueue()->getNumOfEntries(), 1);
    server().thaw();
    ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
    // The queued publish leaves the queue once the server has answered it: every copy that the
    // server took has come by then.
    for (int i = 0; i < 5000 && access.getQueue()->getNumOfEntries() != 0; i++)
        std::this_thread::sleep_for(2ms);
    // The loop above allows 10 s, 5000 times 2 ms.
    ASSERT_EQ(access.getQueue()->getNumOfEntries(), 0);
    // The filter runs under the server's lock: decoding 16 MB there would hold up its answers.
    const std::vector<Frame> copies = server().received([&](const Frame &frame) {
        return frame.type == 'I' && frame.method.rfind("publish", 0) == 0 &&
               frame.payload.size() > large.size();
    });
    // The part that was written before the connection ended is not a whole request, so the one
    // from the queue is the only copy.
    ASSERT_EQ(copies.size(), 1u);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts of 16 MB when they differ.
    EXPECT_TRUE(testserver::decodeUnits(copies[0].payload).at(0).content == large);
}

TEST_F(QuarvelAccessTest, ALargeMessageWhoseBytesMoveSlowlyKeepsTheConnectionAlive)
{
    // At most a step per pause: the messages go over hundreds of pauses, several times the pings'
    // interval and limit, and the pings' answers come behind them, while every step moves within
    // the limit. A larger message that arrives fast would leave the connection still for long
    // while the server works on it, beside busy CPUs.
    const struct {
        const char *name;
        bool serverSends;
        size_t size;
        size_t step;
    } cases[] = {
        {"a publish that the server reads slowly", false, 4 << 20, 8 << 10},
        {"an update that the server sends slowly", true, 4 << 20, 8 << 10},
        // The send buffer grows to megabytes on loopback, and a blocked write returns only once
        // about half of it is free: each write blocks for longer than the pings' limit.
        {"a publish whose every write blocks beyond the limit", false, 8 << 20, 16 << 10},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const std::string large(row.size, 'x');
        // Each row slows one direction: steps for sending when the server sends, for reading when
        // it reads. 4 MB in steps of 8 KB are 512 steps, and so are 8 MB in steps of 16 KB.
        testserver::Options slow;
        (row.serverSends ? slow.sendStep : slow.readStep) = row.step;
        replaceServer(slow);
        failsafeWithFrozenPings();
        // Raises the limit from 300 ms to 1 s, which leaves a single step enough room on a busy
        // machine while the whole message still takes longer.
        configure({{"plugin/socket/pingResponseTimeout", "1000"}});
        ProblemRecorder listener;
        UpdateRecorder client;
        QuarvelAccess access(global());
        access.initFailsafe(&listener);
        access.connect(loginQos(1), &client);
        if (row.serverSends) {
            const std::string id =
                server().update(server().sessionId(), {{"<qos/>", "<key oid='topic'/>", large}});
            const std::vector<Received> updates = client.waitFor(1);
            ASSERT_EQ(updates.size(), 1u);
            EXPECT_EQ(updates[0].content, large);
            EXPECT_EQ(server().waitForUpdateReply(id).type, 'R');
        } else {
            EXPECT_EQ(access.publish(message(global(), "topic", large)).getState(), "OK");
            EXPECT_EQ(server().waitForRequests("publish").size(), 1u);
        }
        // Not even a short loss is allowed; checking the state at the end alone would miss one
        // that was repaired by a reconnect.
        EXPECT_EQ(listener.changes(POLLING), 0u);
        EXPECT_TRUE(access.isAlive());
        EXPECT_EQ(access.ping(), "<qos><state id='OK'/></qos>");
    }
}

TEST_F(QuarvelAccessTest, WithUpdatesOnTheReadingThreadSubscribeDoesNotBlockThem)
{
    // Updates are now handled by the thread that also reads the answers, so a callback that blocks
    // keeps back the answer to the waiting request.
    configure({{"plugin/socket/multiThreaded", "false"}});
    UpdateRecorder first, second;
    QuarvelAccess access(global());
    access.connect(loginQos(), &first);
    const std::string idA =
        access.subscribe(SubscribeKey(global(), "A"), SubscribeQos(global()), &first)
            .getSubscriptionId();
    // An update of A comes ahead of the answer to the next subscribe.
    server().intercept("subscribe", [&](Peer &peer, const Frame &request) {
        server().update(server().sessionId(),
                        {{"<qos><subscribe id='" + idA + "'/></qos>", "<key oid='A'/>", "first"}});
        server().serve(peer, request);
    });
    const std::string idB =
        access.subscribe(SubscribeKey(global(), "B"), SubscribeQos(global()), &second)
            .getSubscriptionId();
    EXPECT_EQ(first.waitFor(1).at(0).content, "first");
    // Taken away before the publish, as the handler would send an update of A for any further
    // subscribe.
    server().intercept("subscribe", {});
    access.publish(message(global(), "B", "second"));
    EXPECT_EQ(second.waitFor(1).at(0).subscriptionId, idB);
    EXPECT_EQ(access.unSubscribe(UnSubscribeKey(global(), idB), UnSubscribeQos(global())).size(),
              1u);
}

TEST_F(QuarvelAccessTest, WithUpdatesOnTheReadingThreadAnUpdatesCallsEndAtOnceWhileARequestWaits)
{
    // 20 s for an answer against the 10 s that the server's handler waits further down: a call
    // that blocks in the update is noticed while the outer request can still be answered.
    configure(
        {{"plugin/socket/multiThreaded", "false"}, {"plugin/socket/responseTimeout", "20000"}});
    ProblemRecorder listener;
    std::atomic<util::dispatch::I_ConnectionsHandler *> handler{nullptr};
    listener.setOnAlive([&](auto *alive) {
        handler = alive;
        return true;
    });
    // A call to make from inside an update, with the text it must end with: its result, or the
    // error code it throws.
    struct Call {
        const char *name;
        std::function<std::string()> call;
        std::string outcome;
    };
    std::vector<Call> calls;
    CountingProgress progress;
    // Arrays of a fixed size, because the callback and the server's handler use the elements from
    // other threads. The ASSERT_EQ below keeps the size in step with the table.
    std::array<std::string, 9> outcomes;
    std::array<Event, 9> done;
    UpdateRecorder client([&](const Received &received) {
        // The content of the update is the row of the table to run. The rows are filled in after
        // the connect, as they need the driver and the address, and the first such update is sent
        // later still.
        const size_t index = std::stoul(received.content);
        try {
            outcomes.at(index) = calls.at(index).call();
        } catch (const QuarvelException &e) {
            outcomes.at(index) = e.getErrorCodeStr();
        }
        // Set after the outcome is stored, so whoever has waited for the event may read the
        // outcome.
        done.at(index).set();
        return std::string("<qos><state id='OK'/></qos>");
    });
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(), &client);
    access.publish(message(global(), "A", "kept"));
    auto *driver = const_cast<SocketDriver *>(
        client::protocol::socket::SocketDriverFactory::getFactory(global()).findDriverInstance(
            &global()));
    ASSERT_NE(driver, nullptr);
    // A call that needs an answer or would end the connection cannot work on the reading thread
    // and is refused at once. A look at the state, such as getQueue or isLoggedIn, needs no answer
    // and must work even though another thread waits in a request.
    calls = {
        {"publish", [&] { return access.publish(message(global(), "topic")).getState(); },
         "user.wrongApiUsage"},
        {"ping", [&] { return access.ping(); }, "user.wrongApiUsage"},
        {"publishOneway",
         [&] {
             access.publishOneway({message(global(), "topic")});
             return std::string("sent");
         },
         "user.wrongApiUsage"},
        {"getQueue", [&] { return std::string(access.getQueue() != nullptr ? "a queue" : "none"); },
         "a queue"},
        {"isLoggedIn", [&] { return std::string(handler.load()->isLoggedIn() ? "yes" : "no"); },
         "yes"},
        {"getCbAddress", [&] { return driver->getCbAddress(); },
         access.getConnectQos()->getCbAddress()->getRawAddress()},
        {"disconnect",
         [&] {
             return std::string(access.disconnect(util::qos::DisconnectQos(global())) ? "true"
                                                                                      : "false");
         },
         "user.wrongApiUsage"},
        {"leaveServer",
         [&] {
             access.leaveServer();
             return std::string("left");
         },
         "user.wrongApiUsage"},
        {"registerProgressListener",
         [&] {
             access.registerProgressListener(&progress);
             return std::string("registered");
         },
         "user.wrongApiUsage"},
    };
    ASSERT_EQ(calls.size(), done.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].name);
        std::atomic<bool> endedInTime{false};
        // Sends the update while the client waits for the answer to its get, and answers only
        // after the call in the update has ended or 10 s are over. That is the moment when a lock
        // held by the waiting request would show.
        server().intercept("get", [&, i](Peer &peer, const Frame &request) {
            server().update(server().sessionId(),
                            {{"<qos/>", "<key oid='A'/>", std::to_string(i)}});
            endedInTime = done[i].wait(10000);
            server().serve(peer, request);
        });
        std::vector<MessageUnit> got;
        // The refused call must not disturb the request around it, which still gets the message
        // published at the start.
        EXPECT_NO_THROW(got = access.get(SubscribeKey(global(), "A"), GetQos(global())));
        EXPECT_TRUE(endedInTime);
        ASSERT_TRUE(done[i].wait());
        EXPECT_EQ(got.size(), 1u);
        if (!got.empty()) {
            EXPECT_EQ(got[0].getContentStr(), "kept");
        }
        EXPECT_EQ(outcomes[i], calls[i].outcome);
    }
    server().intercept("get", {});
    // Refused means not sent: the server must not have seen either of them.
    for (const char *method : {"publishOneway", "disconnect"})
        EXPECT_THAT(server().received([&](const Frame &f) { return f.method == method; }),
                    IsEmpty())
            << method;
    EXPECT_TRUE(access.isConnected());
    // No listener was registered before, which shows that the refused registration left nothing
    // behind.
    EXPECT_EQ(access.registerProgressListener(nullptr), nullptr);
}

TEST_F(QuarvelAccessTest, APingWithoutALiveConnectionFailsWithTheCommunicationErrorOfTheState)
{
    enum class Away { polling, loggingInAgain, dead };
    const struct {
        const char *name;
        Away away;
        const char *errorCode;
    } cases[] = {
        {"polling", Away::polling, "communication.noConnection.polling"},
        {"while the timer logs in again", Away::loggingInAgain,
         "communication.noConnection.polling"},
        {"dead after the last attempt", Away::dead, "communication.noConnection.dead"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        if (&row != cases)
            replaceServer();
        // With no retries the lost connection is given up at once, which is the way into the dead
        // state.
        failsafe("RAM", row.away == Away::dead ? "0" : "-1");
        ProblemRecorder listener;
        QuarvelAccess access(global());
        access.initFailsafe(&listener);
        access.connect(loginQos(1));
        Event loggingIn, answer;
        // Sets the event when the round is left, also through a failed ASSERT; the server's
        // handler would otherwise go on waiting for it.
        struct Answer {
            Event &event;
            ~Answer() { event.set(); }
        } answerAtTheEnd{answer};
        if (row.away == Away::loggingInAgain) {
            // Holds the login of the reconnect open. The client is then neither connected nor
            // waiting between two attempts, and a ping must not wait for that login to end.
            server().intercept("connect", [&](Peer &peer, const Frame &request) {
                loggingIn.set();
                answer.wait();
                server().serve(peer, request);
            });
            server().restart(0ms);
            ASSERT_TRUE(loggingIn.wait());
        } else {
            server().restart();
            // In these two rows the server stays away, so the state does not change before the
            // ping.
            ASSERT_TRUE(listener.waitForChanges(row.away == Away::dead ? DEAD : POLLING, 1));
        }
        const QuarvelException e = failureOf([&] { access.ping(); });
        EXPECT_EQ(e.getErrorCodeStr(), row.errorCode);
        EXPECT_EQ(e.getEmbeddedMessage(), "ping");
        if (row.away == Away::loggingInAgain) {
            // Lets the login go through. The ping that failed a moment ago has to succeed now, so
            // the error was one of the state and not a lasting one.
            answer.set();
            ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
            EXPECT_THAT(access.ping(), HasSubstr("qos"));
            // The handler refers to events of this round and must not outlive them.
            server().intercept("connect", {});
        }
    }
}

TEST_F(QuarvelAccessTest, WithoutFailsafeALostConnectionIsDeadAndPublishThrows)
{
    // A delay of 0 turns the polling off.
    configure({{"dispatch/connection/delay", "0"}});
    QuarvelAccess access(global());
    access.connect(loginQos(1));
    server().restart();
    // The end of the stream may be noticed before the publish finds the connection lost.
    const QuarvelException failure = failureOf([&] { access.publish(message(global(), "t")); });
    EXPECT_TRUE(failure.isCommunication() || failure.getErrorCodeStr() == "user.notConnected")
        << failure.getErrorCodeStr();
    EXPECT_EQ(access.getStatusString(), "DEAD");
    EXPECT_EQ(failureOf([&] { access.publishArr({message(global(), "t")}); }).getErrorCodeStr(),
              "user.notConnected");
    // Without failsafe nothing is kept for later; the caller has had the exception and decides
    // itself.
    EXPECT_EQ(access.getQueue()->getNumOfEntries(), 0);
}

TEST_F(QuarvelAccessTest, WithoutPingsAConnectionThatTheServerEndsIsNoticedAtOnce)
{
    // The delay decides where the loss leads: 0 to DEAD, 50 to POLLING. In the second row there
    // are no pings at all, so the notice can come only from the end of the stream.
    const struct {
        const char *name;
        const char *delay, *pingInterval;
        util::dispatch::ConnectionState state;
        const char *errorCode;
    } cases[] = {
        {"without polling", "0", "10000", DEAD, "communication.noConnection.dead"},
        {"without pings", "50", "0", POLLING, "communication.noConnection.polling"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        if (&row != cases)
            replaceServer();
        configure({{"dispatch/connection/delay", row.delay},
                   {"dispatch/connection/pingInterval", row.pingInterval},
                   {"queue/connection/type", "RAM"}});
        ProblemRecorder listener;
        QuarvelAccess access(global());
        access.initFailsafe(&listener);
        access.connect(loginQos(1));
        server().restart();
        ASSERT_TRUE(listener.waitForChanges(row.state, 1));
        EXPECT_EQ(access.getStatusString(), row.state == DEAD ? "DEAD" : "POLLING");
        EXPECT_EQ(failureOf([&] { access.ping(); }).getErrorCodeStr(), row.errorCode);
        // Only a polling client comes back; a dead one stays so until the application connects
        // again.
        if (row.state == POLLING) {
            server().acceptAgain();
            ASSERT_TRUE(listener.waitForChanges(ALIVE, 2));
        }
    }
}

TEST_F(QuarvelAccessTest, AFirstConnectToAnAbsentServerPollsOnlyWithAPublicSessionId)
{
    failsafe();
    ProblemRecorder listener;
    UpdateRecorder client;
    QuarvelAccess access(global());
    // The server is away before the first login, so there is no session to fall back on.
    server().restart();
    // Without a public session id the request cannot be queued, as nothing would tie it to a
    // session later on. The exception names the address and the cause, for a user who has mistyped
    // the one or forgotten to start the server.
    const QuarvelException refused = failureOf([&] { access.connect(loginQos(0)); });
    EXPECT_EQ(refused.getErrorCodeStr(), "user.connect");
    EXPECT_THAT(refused.getEmbeddedMessage(),
                AllOf(StartsWith("queueing connection request not possible because you did not "
                                 "specify a positive public sessionId"),
                      HasSubstr("127.0.0.1"), HasSubstr(std::to_string(server().port())),
                      HasSubstr("Connection refused")));
    EXPECT_THAT(takeProblems(), Not(HasSubstr("polling")));

    access.initFailsafe(&listener);
    const ConnectQosData answer = access.connect(loginQos(1), &client);
    // The answer is made by the client itself and still carries the session id asked for.
    EXPECT_EQ(answer.getSessionQos().getPubSessionId(), 1);
    EXPECT_EQ(access.getStatusString(), "POLLING");
    EXPECT_THAT(takeProblems(), HasSubstr("Got exception when connecting, polling now: "));
    EXPECT_EQ(listener.waitFor(1).back(), (Heard{START, POLLING}));
    EXPECT_EQ(access.publish(message(global(), "topic", "later")).getState(), "QUEUED");
    const std::string id = access.subscribe(SubscribeKey(global(), "topic"), SubscribeQos(global()))
                               .getSubscriptionId();
    server().acceptAgain();
    EXPECT_EQ(listener.waitFor(2).back(), (Heard{POLLING, ALIVE}));
    // Waits for the queued publish, which was queued ahead of the subscription; so "now",
    // published next, is the message that the update below belongs to.
    EXPECT_EQ(lastPublish().content, "later");
    access.publish(message(global(), "topic", "now"));
    EXPECT_EQ(client.waitFor(1).at(0).subscriptionId, id);
}

TEST_F(QuarvelAccessTest, PersistentRequestsQueuedWhilePollingOutliveTheClientProcess)
{
    failsafe("CACHE");
    // A file in the working directory; it is all that the two clients of this test have in common.
    configure({{"queue/connection/url", (std::filesystem::current_path() / "client.db").string()}});
    server().restart();
    // The client's first run queues while the server is away and is killed right after its last
    // publish has returned.
    EXPECT_EXIT(
        {
            QuarvelAccess first(global());
            first.connect(loginQos(1));
            bool queued = true;
            for (const char *content : {"1", "2", "3"})
                queued &= first.publish(message(global(), "topic", content, 5, true)).getState() ==
                          "QUEUED";
            queued &= first.publish(message(global(), "topic", "transient")).getState() == "QUEUED";
            if (!queued)
                std::_Exit(1);
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    // The client above ran and died in a child process, so nothing of its memory is left here.
    // What arrives now can only come from the file.
    server().acceptAgain();
    // In place before the second client connects, since its queue goes out with the login.
    Arrivals arrivals(server());
    QuarvelAccess second(global());
    second.connect(loginQos(1));
    ASSERT_TRUE(arrivals.waitForAll({"1", "2", "3"}));
    // "transient" is missing, as it was not persistent and went with the process; the others keep
    // their order.
    EXPECT_THAT(arrivals.contents(), ElementsAre("1", "2", "3"));
    EXPECT_TRUE(second.getQueue()->empty());
}

/// A connect QoS that fails in the facade after the old handler is gone: no such callback type.
ConnectQosData withUnknownCallbackType(ConnectQosData qos)
{
    // The property is changed and then put back into the QoS, whose setter takes it as a whole.
    util::qos::storage::CbQueueProperty property = qos.getSessionCbQueueProperty();
    property.getCurrentCallbackAddress()->setType("NOSUCH");
    qos.setSessionCbQueueProperty(property);
    return qos;
}

TEST_F(QuarvelAccessTest, QueuedRequestsOutliveAConnectThatFailsBeforeTheHandOver)
{
    failsafe();
    UpdateRecorder fallback;
    QuarvelAccess access(global());
    access.connect(loginQos(1), &fallback);
    server().restart();
    for (const char *content : {"1", "2", "3"})
        EXPECT_EQ(access.publish(message(global(), "topic", content)).getState(), "QUEUED");

    // Any error code will do, because the test is about what is left after the failure.
    EXPECT_THAT(failureOf([&] {
                    access.connect(withUnknownCallbackType(loginQos(1)), &fallback);
                }).getErrorCodeStr(),
                Not(""));
    // The queue stays within reach of the application although the facade has no connection and no
    // handler that would poll.
    ASSERT_NE(access.getQueue(), nullptr);
    EXPECT_EQ(access.getQueue()->getNumOfEntries(), 3);
    // Another session is refused while they wait.
    EXPECT_EQ(failureOf([&] { access.connect(loginQos(1, "other"), &fallback); }).getErrorCodeStr(),
              "user.wrongApiUsage");

    server().acceptAgain();
    // Nothing polls after the failed connect, so the queue stays where it is until the connect
    // below, and no arrival is missed although the server accepts already.
    Arrivals arrivals(server());
    access.connect(loginQos(1), &fallback);
    ASSERT_TRUE(arrivals.waitForAll({"1", "2", "3"}));
    EXPECT_THAT(arrivals.contents(), ElementsAre("1", "2", "3"));
    EXPECT_TRUE(access.getQueue()->empty());
}

TEST_F(QuarvelAccessTest, TheNextRunFindsWhatAKilledRunQueuedAgainstAServerThatNumbersSessions)
{
    // The server gives each session without a public id a number of its own, so the client does
    // not know its session's number before it has logged in.
    testserver::Options numbered;
    numbered.numberSessions = true;
    replaceServer(numbered);
    failsafe("CACHE");
    configure({{"queue/connection/url", (std::filesystem::current_path() / "client.db").string()}});
    // The first run gets a number of the server's, queues after losing the server, fails to
    // connect again, and is killed.
    EXPECT_EXIT(
        {
            UpdateRecorder fallback;
            QuarvelAccess first(global());
            if (first.connect(loginQos(0), &fallback).getSessionQos().getPubSessionId() <= 0)
                std::_Exit(2);
            server().restart();
            bool queued = true;
            for (const char *content : {"1", "2", "3"})
                queued &= first.publish(message(global(), "topic", content, 5, true)).getState() ==
                          "QUEUED";
            if (!queued)
                std::_Exit(1);
            try {
                // The exit codes tell what went wrong in the child: 1 for a publish that was not
                // queued, 2 for a session without a number, 3 for a connect that should have
                // failed.
                first.connect(withUnknownCallbackType(loginQos(0)), &fallback);
                std::_Exit(3);
            } catch (const QuarvelException &) {
            }
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    // Another session takes a number first, so the second run gets one the first did not.
    {
        // Ends at once, but the number it was given is used up.
        QuarvelAccess other(global());
        other.connect(loginQos(0, "other"));
    }
    Arrivals arrivals(server());
    QuarvelAccess second(global());
    // Asks for no session number, as the first run did, and gets a different one. The queue must
    // therefore be found without the help of the number.
    second.connect(loginQos(0));
    ASSERT_TRUE(arrivals.waitForAll({"1", "2", "3"}));
    EXPECT_THAT(arrivals.contents(), ElementsAre("1", "2", "3"));
    EXPECT_TRUE(second.getQueue()->empty());
}

TEST_F(QuarvelAccessTest, ANewConnectCarriesTheQueueOfItsSessionOverAndRefusesAnother)
{
    failsafe();
    ProblemRecorder listener;
    // Keeps the queue from going out when the connection comes back by itself, so that the connect
    // further down finds it still full.
    listener.flush = false;
    UpdateRecorder fallback, mine;
    QuarvelAccess access(global());
    access.initFailsafe(&listener);
    access.connect(loginQos(1), &fallback);
    server().restart();
    EXPECT_EQ(access.publish(message(global(), "topic", "kept")).getState(), "QUEUED");
    const std::string id =
        access.subscribe(SubscribeKey(global(), "topic"), SubscribeQos(global()), &mine)
            .getSubscriptionId();

    // Another session would send them as its own.
    const QuarvelException refused =
        failureOf([&] { access.connect(loginQos(1, "other"), &fallback); });
    EXPECT_EQ(refused.getErrorCodeStr(), "user.wrongApiUsage");
    EXPECT_EQ(access.getStatusString(), "POLLING");

    server().acceptAgain();
    access.connect(loginQos(1), &fallback);
    // Sent by the connect itself, although the listener held the queue back.
    EXPECT_EQ(lastPublish().content, "kept");
    EXPECT_TRUE(access.getQueue()->empty());
    access.publish(message(global(), "topic", "after"));
    // The route made while polling was carried over with the queue: the callback and the id are
    // those of before.
    EXPECT_EQ(mine.waitFor(1).at(0).subscriptionId, id);
}

TEST_F(QuarvelAccessTest, DisconnectClearsTheHeldQueueOnlyWhenAsked)
{
    failsafe();
    ProblemRecorder listener;
    QuarvelAccess access(global());
    // The queue has to be still full when the disconnect comes, also after the reconnect.
    listener.flush = false;
    access.initFailsafe(&listener);
    // The order matters: the kept request has to come last, as the connect of a further round
    // would send it.
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "cleared" : "kept");
        const std::string content = clear ? "dropped" : "kept";
        const size_t alive = listener.changes(ALIVE);
        access.connect(loginQos(1));
        server().restart();
        EXPECT_EQ(access.publish(message(global(), "topic", content)).getState(), "QUEUED");
        server().acceptAgain();
        // Two more than before the round: one for the connect and one for the reconnect.
        ASSERT_TRUE(listener.waitForChanges(ALIVE, alive + 2));
        util::qos::DisconnectQos bye(global());
        bye.setClearClientQueue(clear);
        EXPECT_TRUE(access.disconnect(bye, true, true, false));
        // With `clear` the queue is empty after the disconnect, without it the request is still
        // there.
        EXPECT_EQ(access.getQueue()->empty(), clear);
    }
    // The kept request goes out with the next connect of its session, the dropped one never.
    access.connect(loginQos(1));
    EXPECT_EQ(lastPublish().content, "kept");
    // One publish in the whole test: the dropped request was not sent in either round.
    EXPECT_EQ(server().waitForRequests("publish").size(), 1u);
}

TEST_F(QuarvelAccessTest, DestructionWhilePollingEndsTheTimer)
{
    failsafe();
    QuarvelAccess access(global());
    server().restart();
    {
        // The inner facade ends while it is still polling, with a message in its queue and a timer
        // set for the next attempt.
        QuarvelAccess polling(global());
        polling.connect(loginQos(1));
        EXPECT_EQ(polling.getStatusString(), "POLLING");
        polling.publish(message(global(), "topic", "never"));
    }
    // A timer entry left behind would call into the destroyed facade when it runs out.
    EXPECT_EQ(global().getPingTimer().getSize(), 0);
    server().acceptAgain();
    // Another session than the polling one had, so what that one queued is no business of this
    // connect.
    access.connect(loginQos(2));
    access.publish(message(global(), "topic", "fresh"));
    EXPECT_EQ(lastPublish().content, "fresh");
    EXPECT_EQ(server().received([](const Frame &f) { return f.method == "publish"; }).size(), 1u);
}

TEST_F(QuarvelAccessTest, SendsAdministrativeCommandsAsPublishOrGet)
{
    QuarvelAccess access(global());
    access.connect(loginQos());
    // A command goes out as a get when it begins with "get" or has neither a "set" in front nor an
    // equals sign, as "sysprop" shows.
    EXPECT_EQ(access.sendAdministrativeCommand("get client/tev/?uptime"), "");
    EXPECT_THAT(lastQuery("get").key, HasSubstr("oid='__cmd:client/tev/?uptime'"));
    EXPECT_EQ(access.sendAdministrativeCommand("sysprop"), "");
    EXPECT_THAT(lastQuery("get").key, HasSubstr("oid='__cmd:sysprop'"));
    // A "set" in either case or an equals sign makes a publish. The word itself is cut off, so
    // "set x=1" and a plain "x=1" would name the same oid.
    const struct {
        const char *command;
        const char *oid;
    } sets[] = {
        {"set x=1", "__cmd:x=1"},
        {"SET y", "__cmd:y"},
        {"z=2", "__cmd:z=2"},
    };
    for (const auto &row : sets) {
        const QuarvelException e =
            failureOf([&] { access.sendAdministrativeCommand(row.command); });
        EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument") << row.command;
        // The exception comes from behind the request: the server has received the publish with
        // the right oid all the same.
        EXPECT_THAT(lastPublish().key, HasSubstr(std::string("oid='") + row.oid + "'"));
    }
    server().throwOn("publish", "user.illegalArgument", "not now");
    EXPECT_THAT(failureOf([&] { access.setCallbackDispatcherActive(false); }).getErrorCodeStr(),
                "user.illegalArgument");
    // The facade's copy changes only after the server has accepted the command. The refused one
    // leaves the flag as it was, the next one turns it off.
    EXPECT_TRUE(access.getConnectQos()->getCbAddress()->isDispatcherActive());
    access.setCallbackDispatcherActive(false);
    EXPECT_THAT(lastPublish().key,
                HasSubstr("oid='__cmd:" + access.getSessionName() + "/?dispatcherActive=false'"));
    EXPECT_FALSE(access.getConnectQos()->getCbAddress()->isDispatcherActive());
}

} // namespace org::quarvel::test
