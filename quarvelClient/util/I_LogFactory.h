#pragma once

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/Property.h"
#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {

/// Creates and owns the loggers of a Global.
class QUARVEL_CXX_API I_LogFactory {
public:
    virtual ~I_LogFactory() = default;

    virtual void initialize(const Property::MapType &properties) { properties_ = properties; }
    /// The same logger for the same name, valid as long as the factory. Called from any thread.
    virtual I_Log &getLog(const std::string &name = "") = 0;
    virtual void releaseLog(const std::string &name = "") = 0;

protected:
    Property::MapType properties_;
};

} // namespace org::quarvel::util
