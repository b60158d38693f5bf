#pragma once

#include <exception>

namespace org::quarvel::demo {

/// Writes what the example programs' main functions catch to standard output, one line per
/// failure: a QuarvelException as its XML, any other exception with its kind and text.
void reportFailure(std::exception_ptr failure);

/// For a failure of the lifetime manager's clean-up: a line that says so, then the XML of an
/// "internal.unknown" exception.
void reportCleanupFailure();

} // namespace org::quarvel::demo
