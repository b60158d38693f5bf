#pragma once

#include <algorithm>
#include <climits>

namespace org::quarvel::util {

/// For the settings that are 32 bits wide: a value beyond that becomes the nearest limit.
constexpr int clampToInt(long value)
{
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

} // namespace org::quarvel::util
