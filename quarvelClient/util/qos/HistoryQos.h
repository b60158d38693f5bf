#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::qos {

inline constexpr long DEFAULT_numEntries = 1;
inline constexpr bool DEFAULT_newestFirst = true;

/// How many past messages of a topic a request wants, and in which order.
class QUARVEL_CXX_API HistoryQos {
public:
    /// A negative number stands for the property "history.numEntries".
    explicit HistoryQos(Global &global, long numEntries = -1);

    /// A negative number becomes -1: all of them.
    void setNumEntries(long numEntries);
    long getNumEntries() const { return numEntries_; }
    void setNewestFirst(bool newestFirst) { newestFirst_ = newestFirst; }
    bool getNewestFirst() const { return newestFirst_; }

    /// Empty for the default settings.
    std::string toXml(const std::string &extraOffset = "") const;

private:
    int numEntries_ = DEFAULT_numEntries;
    bool newestFirst_ = DEFAULT_newestFirst;
};

} // namespace org::quarvel::util::qos
