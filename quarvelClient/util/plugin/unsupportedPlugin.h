#pragma once

#include "quarvelClient/util/QuarvelException.h"

#include <string>

namespace org::quarvel::util::plugin {

/// The error of a plug-in manager asked for a type and version that it does not have.
QuarvelException unsupportedPlugin(const std::string &location, const std::string &type,
                                   const std::string &version);

} // namespace org::quarvel::util::plugin
