/*
 * Checks the thread, mutex and condition classes under real concurrency. Worker turns a function
 * into a thread, and events or short sleeps put the threads into the order a case needs. Several
 * cases would deadlock rather than fail if the rule they check were broken.
 */
#include "quarvelClient/util/thread/Thread.h"
#include "quarvelClient/util/StopWatch.h"
#include "quarvelClient/util/thread/Condition.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/Threads.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>

#include <unistd.h>

namespace org::quarvel::util::thread {
namespace {

using test::Event;

// Members of Worker are destroyed before the base destructor waits for the thread, so run must not
// use them for as long as the body runs.
class Worker : public Thread {
public:
    explicit Worker(std::function<void()> body) : body_(std::move(body)) {}

    void run() override
    {
        const auto body = body_; // the member is gone when ~Thread joins
        body();
    }

private:
    std::function<void()> body_;
};

TEST(ThreadTest, RunsOnceAndDropsWhatItThrows)
{
    int runs = 0;
    // Throws an int; if it left the thread function, the whole process would be terminated.
    Worker worker([&] { throw ++runs; });
    worker.join();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_TRUE(worker.start(false));
    EXPECT_FALSE(worker.start(true));
    // The flag stays set until a join, even if the body has already ended; a detached thread
    // therefore keeps it.
    EXPECT_TRUE(worker.isRunning());
    worker.join();
    worker.join();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(worker.start(false));
    EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, JoinIgnoresADetachedThreadRunningOrEnded)
{
    Event release, done;
    Worker worker([&] {
        EXPECT_TRUE(release.wait());
        done.set();
    });
    worker.start(true);
    // Must return although the body still waits for release, which is set only afterwards.
    worker.join();
    release.set();
    ASSERT_TRUE(done.wait());
    // Gives the detached thread time to end after done.set().
    Thread::sleep(50);
    worker.join();
    EXPECT_TRUE(worker.isRunning());
}

TEST(ThreadTest, TheDestructorCollectsAThreadThatOnlyTriedToJoinItself)
{
    Event entered;
    bool finished = false;
    {
        Worker worker([&] {
            // A thread waiting for itself would never end, so this returns at once and leaves the
            // real join to the destructor.
            worker.join();
            entered.set();
            // Keeps the body busy while the block ends, so finished is true only if the destructor
            // waited.
            Thread::sleep(20);
            finished = true;
        });
        worker.start(false);
        ASSERT_TRUE(entered.wait());
    }
    EXPECT_TRUE(finished);
}

TEST(ThreadTest, SleepsAreClamped)
{
    const StopWatch watch;
    Thread::sleep(-1);
    Thread::sleep(LONG_MIN);
    Thread::sleepSecs(LONG_MIN);
    Thread::sleepNanos(-1);
    Thread::sleep(20);
    EXPECT_GE(watch.elapsed(), 20);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sleepForGood = [](void (*sleep)(long)) {
        // Raises SIGALRM after 0.1 seconds. Dying from it proves that the sleep was still going
        // on, whereas an overflow into a short or negative time would return early.
        ualarm(100000, 0);
        sleep(LONG_MAX);
    };
    EXPECT_EXIT(sleepForGood(Thread::sleep), testing::KilledBySignal(SIGALRM), "");
    EXPECT_EXIT(sleepForGood(Thread::sleepSecs), testing::KilledBySignal(SIGALRM), "");
}

TEST(MutexTest, IsReentrantAndExclusiveUntilTheOutermostRelease)
{
    const MutexClass mutex(false);
    int counter = 0;
    test::inParallel(8, [&](int) {
        for (int i = 0; i < 2000; ++i) {
            Lock outer(mutex);
            // Read here and written back after the inner lock is gone. If the inner release freed
            // the mutex, another thread could step in between and increments would be lost.
            const int before = counter;
            {
                Lock inner(mutex);
            }
            counter = before + 1;
        }
    });
    EXPECT_EQ(counter, 8 * 2000);
}

TEST(MutexTest, AnIgnoredLockNeitherBlocksNorCanBeWaitedOn)
{
    const MutexClass mutex;
    Lock held(mutex);
    test::inParallel(1, [&](int) {
        // The main thread holds the mutex until this thread ends, so a real lock would deadlock
        // here.
        Lock ignored(mutex, true);
        EXPECT_EQ(test::failureOf([&] { Condition().wait(ignored, 1); }).getErrorCodeStr(),
                  "user.wrongApiUsage");
    });
}

TEST(ConditionTest, AnEarlierNotificationIsLostAndTheTimeRunsOut)
{
    const MutexClass mutex;
    Condition condition;
    Lock lock(mutex);
    // Nobody is waiting yet and a notification is not remembered, so the wait below lasts its full
    // 30 ms.
    condition.notify();
    const StopWatch watch;
    condition.wait(lock, 30);
    EXPECT_GE(watch.elapsed(), 30);
    condition.wait(lock, 0);
    condition.wait(lock, LONG_MIN);
}

TEST(ConditionTest, WaitReleasesAndRestoresANestedLock)
{
    const MutexClass mutex;
    Condition condition;
    bool notified = false;
    Event acquired;
    Worker notifier([&] {
        Lock lock(mutex);
        notified = true;
        condition.notify();
    });
    Worker contender([&] {
        Lock lock(mutex);
        acquired.set();
    });
    {
        Lock outer(mutex);
        {
            Lock inner(mutex);
            // Started under the lock, so the notification cannot come before the wait. The
            // notifier gets the mutex only if the wait releases both levels.
            notifier.start();
            condition.wait(inner, LONG_MAX);
            EXPECT_TRUE(notified);
        }
        contender.start();
        // The inner lock is gone, but the outer level restored by the wait still keeps the
        // contender out.
        EXPECT_FALSE(acquired.wait(50));
    }
    notifier.join();
    contender.join();
}

} // namespace
} // namespace org::quarvel::util::thread
