/*
 * Exercises Timeout, which runs listeners on a thread of its own in the order of their keys. A key
 * is handed out on registration, tells the expiry, and goes dead once its listener has fired, been
 * removed or been refreshed. Most tests register listeners through add(), let awaitTurn() pass as
 * a barrier, and then read fired_ or errors_. The later tests cover removal during a running call,
 * self-removal, destruction from a listener, shutdown and many threads.
 */
#include "quarvelClient/util/Timeout.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/StopWatch.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/Sandbox.h"
#include "tests/quarvelClient/support/Threads.h"

#include <climits>

namespace org::quarvel::util {
namespace {

using test::Event;
using test::failureOf;
using test::Listener;
using test::NEVER;
using testing::ElementsAre;
using testing::HasSubstr;

// Keeps the errors; every other level is on, and dropped.
class ErrorRecorder : public I_LogFactory, I_Log {
public:
    explicit ErrorRecorder(std::vector<std::string> &errors) : errors_(errors)
    {
        call_ = trace_ = true;
    }

private:
    I_Log &getLog(const std::string &) override { return *this; }
    void releaseLog(const std::string &) override {}
    void call(const std::string &, const std::string &) override {}
    void trace(const std::string &, const std::string &) override {}
    void info(const std::string &, const std::string &) override {}
    void warn(const std::string &, const std::string &) override {}
    void error(const std::string &, const std::string &text) override
    {
        // The timer thread logs here too, not just the test.
        std::lock_guard lock(mutex_);
        errors_.push_back(text);
    }

    std::vector<std::string> &errors_;
    std::mutex mutex_;
};

class TimeoutTest : public test::Sandbox {
protected:
    TimeoutTest()
    {
        global_.getLog(); // else the first request would replace the factory
        global_.getLogManager().setLogFactory("test", new ErrorRecorder(errors_));
        timer_ = std::make_unique<Timeout>(global_, "test");
    }

    // Returns when everything due within the delay has fired.
    void awaitTurn(long delay = 1)
    {
        Event fired;
        Listener listener([&](void *) { fired.set(); });
        const Timestamp key = timer_->addTimeoutListener(&listener, delay, nullptr);
        EXPECT_TRUE(fired.wait());
        // The listener may still be inside set() when wait() returns. Removal waits for a running
        // listener, so fired and listener can go out of scope afterwards.
        timer_->removeTimeoutListener(key);
    }

    // Registers a listener that appends the name to fired_.
    Timestamp add(const char *name, long delay)
    {
        return timer_->addTimeoutListener(&recorder_, delay, const_cast<char *>(name));
    }

    // Members are destroyed in reverse order, so timer_ goes first, before the global, the
    // listener and the strings that its thread uses. Keep it last.
    std::vector<std::string> errors_;
    std::string fired_;
    Listener recorder_{[this](void *name) { fired_ += static_cast<const char *>(name); }};
    Global global_;
    std::unique_ptr<Timeout> timer_;
};

TEST_F(TimeoutTest, FiresInKeyOrderAndNeverEarly)
{
    add("never", NEVER);
    const StopWatch watch;
    // Sorted by key, this map gives the expected firing order, also for b and c, which share a
    // delay of 300.
    std::map<Timestamp, const char *> byKey;
    for (const auto &[name, delay] : {std::pair("d", 600), {"a", 10}, {"b", 300}, {"c", 300}})
        byKey[add(name, delay)] = name;
    awaitTurn(600);

    std::string expected;
    for (const auto &[key, name] : byKey) {
        expected += name;
        EXPECT_TRUE(timer_->isExpired(key));
    }
    EXPECT_EQ(fired_, expected);
    EXPECT_EQ(fired_.size(), 4u);
    EXPECT_GE(watch.elapsed(), 600);
    // Only the NEVER entry is left; the four others have fired.
    EXPECT_EQ(timer_->getSize(), 1);
}

TEST_F(TimeoutTest, RefreshMovesARegistrationOrAddsOne)
{
    const Timestamp first = add("a", NEVER);
    // For a known key the null listener and null data are ignored: the registration keeps its own
    // and moves to a new key.
    const Timestamp second = timer_->addOrRefreshTimeoutListener(nullptr, 1, nullptr, first);
    awaitTurn();
    EXPECT_EQ(fired_, "a");
    // Both keys are dead, the first through the refresh and the second because it fired. That
    // gives -1, not an exception.
    EXPECT_EQ(timer_->refreshTimeoutListener(first, 1), -1);
    EXPECT_EQ(timer_->refreshTimeoutListener(second, 1), -1);

    char name[] = "b";
    // A fired key, 0 and -1 are alike unknown here, so three new registrations follow.
    // refreshTimeoutListener() by contrast throws on -1.
    for (const Timestamp unknown : {second, Timestamp{0}, Timestamp{-1}})
        timer_->addOrRefreshTimeoutListener(&recorder_, 1, name, unknown);
    awaitTurn();
    EXPECT_EQ(fired_, "abbb");
    EXPECT_EQ(timer_->getSize(), 0);
}

TEST_F(TimeoutTest, WhatIsRemovedOrPostponedDoesNotFire)
{
    // On the timer thread, so that nothing can fire in between.
    Event arranged;
    Listener listener([&](void *) {
        add("all", 1);
        timer_->removeAll();
        timer_->removeTimeoutListener(add("removed", 1));
        timer_->refreshTimeoutListener(add("postponed", 1), NEVER);
        add("kept", 1);
        arranged.set();
    });
    timer_->addTimeoutListener(&listener, 1, nullptr);
    EXPECT_TRUE(arranged.wait());
    // This registration falls due after kept, so kept has had its turn once the call returns.
    awaitTurn();
    EXPECT_EQ(fired_, "kept");
}

TEST_F(TimeoutTest, KeysTellTheExpiry)
{
    const Timestamp key = add("a", NEVER);
    EXPECT_FALSE(timer_->isExpired(key));
    // Accepts NEVER - 60000 up to NEVER: at most the full delay, less up to a minute of running
    // time.
    EXPECT_NEAR(timer_->spanToTimeout(key), NEVER - 30000, 30000);
    // Keys count nanoseconds, but getTimeout() answers in milliseconds since 1970.
    EXPECT_NEAR(timer_->getTimeout(key), std::time(nullptr) * 1000 + NEVER, 60000);
    timer_->removeTimeoutListener(key);
    // Removing a key that is already gone has no effect.
    timer_->removeTimeoutListener(key);
    EXPECT_TRUE(timer_->isExpired(key));
    EXPECT_EQ(timer_->spanToTimeout(key), -1);
    EXPECT_EQ(timer_->getTimeout(-5), -1);
}

TEST_F(TimeoutTest, ExtremeDelaysAreClamped)
{
    // LONG_MAX milliseconds would overflow a key in nanoseconds, so the delay is cut down but
    // still ends later than NEVER.
    EXPECT_GT(add("huge", LONG_MAX), add("never", NEVER));
    EXPECT_GT(add("a", LONG_MIN), 0);
    add("b", 0);
    awaitTurn();
    EXPECT_EQ(fired_, "ab");
    // Delays below 1 are logged as errors yet still registered and fired. The huge delay is cut
    // without an error.
    EXPECT_THAT(errors_, ElementsAre(": addTimeoutListener with delay = -9223372036854775808",
                                     ": addTimeoutListener with delay = 0"));
}

TEST_F(TimeoutTest, SurvivesListenersThatThrow)
{
    Listener standard([](void *) { throw std::runtime_error("boom"); });
    Listener unknown([](void *) { throw 1; });
    timer_->addTimeoutListener(&standard, 1, nullptr);
    timer_->addTimeoutListener(&unknown, 1, nullptr);
    // Passes only if the timer thread outlives both exceptions.
    awaitTurn();
    EXPECT_THAT(errors_, ElementsAre(HasSubstr("boom"), HasSubstr("unknown exception")));
}

TEST_F(TimeoutTest, RemovalWaitsForTheRunningListener)
{
    for (const std::string how : {"running key", "re-armed key", "all"}) {
        Event entered, release;
        Timestamp rearmed = 0;
        bool finished = false;
        // The listener re-arms itself while running, so it is known under two keys. Removing
        // either one, or everything, must wait until it has returned.
        Listener slow([&](void *) {
            rearmed = timer_->addTimeoutListener(&slow, NEVER, nullptr);
            entered.set();
            EXPECT_TRUE(release.wait());
            // Gives a removal that does not wait the time to return early and find finished still
            // false.
            thread::Thread::sleep(50);
            finished = true;
        });
        const Timestamp key = timer_->addTimeoutListener(&slow, 1, nullptr);
        ASSERT_TRUE(entered.wait());
        // Must return at once: the slow listener is blocked until release is set on the next line.
        timer_->removeTimeoutListener(add("another listener is not waited for", NEVER));
        release.set();
        if (how == "all")
            timer_->removeAll();
        else
            timer_->removeTimeoutListener(how == "running key" ? key : rearmed);
        EXPECT_TRUE(finished) << how;
    }
}

TEST_F(TimeoutTest, AListenerMayRemoveAndRearmItself)
{
    int calls = 0;
    Timestamp key = 0;
    Event done;
    Listener listener([&](void *) {
        // Runs on the timer thread itself, where waiting for the running listener would never end.
        // In the first call key is still 0 and matches nothing; later it is the key that has just
        // fired.
        timer_->removeTimeoutListener(key);
        if (++calls == 3)
            done.set();
        else
            key = timer_->addOrRefreshTimeoutListener(&listener, 1, nullptr, key);
    });
    timer_->addTimeoutListener(&listener, 1, nullptr);
    EXPECT_TRUE(done.wait());
    // Waits for the third call to return before the locals it uses are destroyed.
    timer_->removeAll();
}

TEST_F(TimeoutTest, AListenerMayDestroyTheTimer)
{
    Event added, done;
    Listener listener([&](void *) {
        // Holds the listener back until addTimeoutListener() has returned, as the timer must not
        // vanish during that call.
        added.wait();
        // The destructor runs on the timer's own thread here, so it cannot join that thread.
        timer_.reset();
        done.set();
    });
    timer_->addTimeoutListener(&listener, 1, nullptr);
    added.set();
    EXPECT_TRUE(done.wait());
    thread::Thread::sleep(50); // lets the thread run into whatever it might still touch
}

TEST_F(TimeoutTest, RefusalsAndShutdown)
{
    EXPECT_EQ(failureOf([&] { timer_->refreshTimeoutListener(-1, 1); }).getErrorCodeStr(),
              "internal.illegalArgument");
    EXPECT_EQ(failureOf([&] { timer_->addTimeoutListener(nullptr, 1, nullptr); }).getErrorCodeStr(),
              "internal.nullpointer");

    const Timestamp pending = add("pending", NEVER);
    timer_->shutdown();
    timer_->join();
    // Shutdown drops pending registrations, and a dropped key reads as expired.
    EXPECT_TRUE(timer_->isExpired(pending));
    const QuarvelException e = failureOf([&] { add("late", 1); });
    EXPECT_EQ(e.toString(), "errorCode=user.wrongApiUsage message=The timer is not running");
    EXPECT_THAT(e.getLocation(), testing::MatchesRegex("Timeout-test-.+\\.addTimeoutListener"));
    EXPECT_EQ(failureOf([&] { timer_->refreshTimeoutListener(pending, 1); }).toString(),
              e.toString());

    // Destroying a timer discards what is pending; the listener is not called.
    Timeout(global_).addTimeoutListener(&recorder_, NEVER, const_cast<char *>("destroyed"));
    EXPECT_EQ(fired_, "");
}

TEST_F(TimeoutTest, ManyThreadsLoseNoRegistration)
{
    test::inParallel(8, [&](int) {
        for (int i = 0; i < 100; ++i) {
            timer_->refreshTimeoutListener(add("x", NEVER), 1);
            timer_->removeTimeoutListener(add("removed", NEVER));
        }
    });
    awaitTurn();
    // 8 threads times 100 rounds give 800. The string needs no lock, as just the timer thread
    // appends to it.
    EXPECT_EQ(fired_, std::string(800, 'x'));
}

} // namespace
} // namespace org::quarvel::util
