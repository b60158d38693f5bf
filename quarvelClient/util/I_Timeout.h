#pragma once

#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::util {

/// A listener of Timeout.
class QUARVEL_CXX_API I_Timeout {
public:
    virtual ~I_Timeout() = default;

    /// Runs on the timer thread with no lock of the timer held, so it may use the timer.
    virtual void timeout(void *userData) = 0;
};

} // namespace org::quarvel::util
