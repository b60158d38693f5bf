#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {

enum Priority {
    MIN_PRIORITY = 0,
    PRIORITY_1 = 1,
    PRIORITY_2 = 2,
    LOW_PRIORITY = 3,
    PRIORITY_4 = 4,
    NORM_PRIORITY = 5,
    PRIORITY_6 = 6,
    HIGH_PRIORITY = 7,
    PRIORITY_8 = 8,
    MAX_PRIORITY = 9
};

/// Clamps the number to 0..9.
QUARVEL_CXX_API Priority int2Priority(int value);

/// Reads "MIN", "LOW", "NORM", "HIGH", "MAX" or a number. Anything else is reported on standard
/// error and gives NORM_PRIORITY.
QUARVEL_CXX_API Priority str2Priority(const std::string &text);

} // namespace org::quarvel::util
