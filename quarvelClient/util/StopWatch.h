#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <chrono>
#include <string>

namespace org::quarvel::util {

/// Measures elapsed milliseconds. A negative stop time means that the watch never stops.
class QUARVEL_CXX_API StopWatch {
public:
    explicit StopWatch(long stopTime = -1) { restart(stopTime); }

    void restart(long stopTime = -1);
    long elapsed() const;
    /// True until the stop time has elapsed.
    bool isRunning() const;
    /// Restarts and spins for that time; Thread::sleep waits without keeping a processor busy.
    void wait(long millis);

    std::string toString() const;
    /// toString(), then a restart without a stop time.
    std::string nice();

private:
    std::chrono::steady_clock::time_point start_;
    long stopTime_;
};

} // namespace org::quarvel::util
