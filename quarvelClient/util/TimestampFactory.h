#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <cstdint>
#include <string>

namespace org::quarvel::util {

/// Nanoseconds since 1970-01-01 00:00 UTC.
using Timestamp = std::int64_t;

/// The process-wide source of unique time stamps.
class QUARVEL_CXX_API TimestampFactory {
public:
    static TimestampFactory &getInstance();

    /// Greater than every earlier result in this process, also after the clock was set back.
    Timestamp getTimestamp();

    /// A timestamp element; with `literal` it holds the readable time too.
    static std::string toXml(Timestamp timestamp, const std::string &extraOffset = "",
                             bool literal = false);
    /// UTC, as in "2001-09-09 01:46:40.005000000".
    static std::string getTimeAsString(Timestamp timestamp);

private:
    TimestampFactory() = default;

    Timestamp last_ = 0;
    thread::MutexClass mutex_;
};

} // namespace org::quarvel::util
