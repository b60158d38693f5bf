#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util::plugin {

/// The identity under which a plug-in is looked up.
class QUARVEL_CXX_API I_Plugin {
public:
    virtual ~I_Plugin() = default;
    virtual std::string getType() = 0;
    virtual std::string getVersion() = 0;
};

} // namespace org::quarvel::util::plugin
