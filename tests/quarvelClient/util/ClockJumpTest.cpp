#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/StopWatch.h"
#include "quarvelClient/util/Timeout.h"
#include "tests/quarvelClient/support/Sandbox.h"
#include "tests/quarvelClient/support/Threads.h"

#include <atomic>

#include <sys/syscall.h>
#include <sys/time.h>

// The wall clock, as every library in this program sees it, is off by this many seconds.
static std::atomic<long> clockError{0};

extern "C" int clock_gettime(clockid_t clock, timespec *now) noexcept
{
    const long result = syscall(SYS_clock_gettime, clock, now);
    if (clock == CLOCK_REALTIME)
        now->tv_sec += clockError;
    return static_cast<int>(result);
}

extern "C" int gettimeofday(timeval *now, void *) noexcept
{
    timespec precise;
    const int result = clock_gettime(CLOCK_REALTIME, &precise);
    *now = {precise.tv_sec, precise.tv_nsec / 1000};
    return result;
}

namespace org::quarvel::util {
namespace {

constexpr long DAY = 24 * 3600;

class ClockJumpTest : public test::Sandbox {
protected:
    ~ClockJumpTest() override { clockError = 0; }
};

TEST_F(ClockJumpTest, StampsCountOnWhileTheClockIsBehind)
{
    TimestampFactory &factory = TimestampFactory::getInstance();
    const Timestamp last = factory.getTimestamp();
    clockError = -DAY;
    EXPECT_EQ(factory.getTimestamp(), last + 1);
    EXPECT_EQ(factory.getTimestamp(), last + 2);
}

TEST_F(ClockJumpTest, TimersNeitherStallNorFireEarly)
{
    Global global;
    for (const long jump : {-DAY, DAY}) {
        test::Event fired;
        test::Listener due([&](void *) { fired.set(); });
        test::Listener notDue([](void *) { ADD_FAILURE() << "fired early"; });
        Timeout timer(global);
        const StopWatch watch;
        timer.addTimeoutListener(&due, 100, nullptr);
        clockError = jump;
        const Timestamp pending = timer.addTimeoutListener(&notDue, test::NEVER, nullptr);
        EXPECT_TRUE(fired.wait()) << jump;
        EXPECT_GE(watch.elapsed(), 100);

        clockError = 2 * jump;
        EXPECT_NEAR(timer.spanToTimeout(pending), test::NEVER, 60000);
    }
}

} // namespace
} // namespace org::quarvel::util
