#pragma once

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClientC/util/helper.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace org::quarvel::util {

/// A text field of a C record, which need not be terminated.
std::string cField(const char *text, std::size_t size);

/// Writes a line of a C library's log function to the log, at the C level's counterpart. A line
/// that cannot be formatted is dropped. Throws nothing; each value list is used once.
void logCLine(I_Log &log, int level, const char *location, const char *format,
              va_list values) noexcept;

/// The C library's error record as an exception located at location; a record without an error
/// code is "internal.unknown".
QuarvelException exceptionFromC(const ExceptionStruct &exception, const std::string &location);

} // namespace org::quarvel::util
