#pragma once

#include "quarvelClient/util/Global.h"

#include <functional>

namespace org::quarvel::demo {

/// The frame of the example programs' main functions: starts the lifetime manager, initializes
/// the default Global from the command line and runs the body with it, then cleans up. What the
/// body throws is written to standard output, a QuarvelException as its XML. Returns the body's
/// exit code, or 1 after a failure.
int runProgram(int argc, char **argv, const std::function<int(util::Global &)> &body);

} // namespace org::quarvel::demo
