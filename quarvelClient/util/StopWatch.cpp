#include "quarvelClient/util/StopWatch.h"

#include <algorithm>

namespace org::quarvel::util {

void StopWatch::restart(long stopTime)
{
    stopTime_ = stopTime;
    start_ = std::chrono::steady_clock::now();
}

long StopWatch::elapsed() const
{
    return (std::chrono::steady_clock::now() - start_) / std::chrono::milliseconds(1);
}

bool StopWatch::isRunning() const
{
    return stopTime_ < 0 || elapsed() < stopTime_;
}

void StopWatch::wait(long millis)
{
    restart(std::max(millis, 0L));
    while (isRunning()) {
    }
}

std::string StopWatch::toString() const
{
    return "elapsed time: " + std::to_string(elapsed()) + " milliseconds";
}

std::string StopWatch::nice()
{
    std::string text = toString();
    restart();
    return text;
}

} // namespace org::quarvel::util
