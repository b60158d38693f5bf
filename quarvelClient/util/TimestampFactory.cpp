#include "quarvelClient/util/TimestampFactory.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/thread/Lock.h"
#include "quarvelClient/util/thread/Thread.h"

#include <algorithm>
#include <ctime>

namespace org::quarvel::util {

TimestampFactory &TimestampFactory::getInstance()
{
    // Never destroyed: other threads and static destructors still ask while the process exits.
    static auto *const instance = new TimestampFactory;
    return *instance;
}

Timestamp TimestampFactory::getTimestamp()
{
    thread::Lock lock(mutex_);
    last_ = std::max(last_ + 1, thread::Thread::getCurrentTimestamp());
    return last_;
}

std::string TimestampFactory::toXml(Timestamp timestamp, const std::string &extraOffset,
                                    bool literal)
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string start = offset + "<timestamp nanos='" + std::to_string(timestamp) + "'";
    if (!literal)
        return start + "/>";
    return start + ">" + offset + " " + getTimeAsString(timestamp) + offset + "</timestamp>";
}

std::string TimestampFactory::getTimeAsString(Timestamp timestamp)
{
    std::time_t secs = timestamp / Constants::BILLION;
    std::int64_t nanos = timestamp % Constants::BILLION;
    if (nanos < 0) {
        nanos += Constants::BILLION;
        --secs;
    }
    std::tm utc;
    char text[64];
    if (!gmtime_r(&secs, &utc) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc))
        return "";
    const std::string digits = std::to_string(nanos);
    return text + ("." + std::string(9 - digits.size(), '0')) + digits;
}

} // namespace org::quarvel::util
