#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>
#include <vector>

namespace org::quarvel::util {

/// Splits texts at a separator.
class QUARVEL_CXX_API StringStripper {
public:
    explicit StringStripper(const std::string &separator) : separator_(separator) {}

    /// The pieces in order, empty ones included: there is always at least one.
    std::vector<std::string> strip(const std::string &text) const;

private:
    std::string separator_;
};

} // namespace org::quarvel::util
