#pragma once

#include "quarvelClient/util/lexical_cast.h"

#include <string>

namespace org::quarvel::demo {

/// The texts the example programs show for their settings and counts.
inline std::string text(bool flag)
{
    return util::lexical_cast<std::string>(flag);
}

inline std::string text(long number)
{
    return util::lexical_cast<std::string>(number);
}

} // namespace org::quarvel::demo
