#pragma once

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/OwnSessionName.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::util {

class I_Log;

/// A receiver of a point-to-point message.
class QUARVEL_CXX_API Destination {
public:
    Destination(Global &global, const SessionName &sessionName,
                const std::string &queryType = Constants::EXACT, bool forceQueuing = false);
    Destination(Global &global, const std::string &address,
                const std::string &queryType = Constants::EXACT, bool forceQueuing = false);

    /// A change made through the holder changes this destination.
    SessionNameRef getDestination() const { return destination_.holder(); }

    /// EXACT or XPATH; any other type is logged and ignored.
    void setQueryType(const std::string &queryType);
    bool isXPathQuery() const { return queryType_ == Constants::XPATH; }
    bool isExactAddress() const { return queryType_ == Constants::EXACT; }

    /// Whether the server keeps the message for a receiver that is not logged in.
    bool forceQueuing() const { return forceQueuing_; }
    void forceQueuing(bool force) { forceQueuing_ = force; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    FixedRef<I_Log> log_;
    OwnSessionName destination_;
    std::string queryType_;
    bool forceQueuing_;
};

} // namespace org::quarvel::util
