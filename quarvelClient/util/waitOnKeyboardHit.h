#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {

/// Prompts until a line that is not empty is entered and returns it; the empty text at end of
/// input. On a terminal, what was typed before the prompt is dropped. Redirected input is all
/// meant as answers and gives one per call.
QUARVEL_CXX_API std::string waitOnKeyboardHit(const std::string &prompt);

} // namespace org::quarvel::util
