#pragma once

#include <algorithm>
#include <cstdint>

namespace org::quarvel::util::thread {

/// Limits a delay to 0..100 years, so that its end fits a 64-bit count of nanoseconds.
constexpr std::int64_t clampMillis(std::int64_t millis)
{
    constexpr std::int64_t century = std::int64_t{100} * 365 * 24 * 60 * 60 * 1000;
    return std::clamp<std::int64_t>(millis, 0, century);
}

} // namespace org::quarvel::util::thread
