/*
 * Turns what a C library hands over into C++ values: logCLine() formats a printf-style line
 * through formatLine() and passes it to the log, and exceptionFromC() reads the fixed-size fields
 * of an error record through cField().
 */
#include "quarvelClient/util/cBridge.h"

#include "quarvelClient/util/Global.h"

#include <cstdio>
#include <cstring>

namespace org::quarvel::util {

namespace {

/// The line, or false when it cannot be had.
bool formatLine(std::string &line, const char *format, va_list values)
{
    line.assign(200, '\0');
    // vsnprintf uses up its argument list, so the first try works on a copy and leaves values for
    // the second.
    va_list first;
    va_copy(first, values);
    const int needed = std::vsnprintf(line.data(), line.size(), format, first);
    va_end(first);
    if (needed < 0)
        return false;
    // The returned length leaves out the terminator: 199 characters fit into the 200 bytes, 200
    // need a second pass with 201.
    if (static_cast<std::size_t>(needed) >= line.size()) {
        line.assign(static_cast<std::size_t>(needed) + 1, '\0');
        if (std::vsnprintf(line.data(), line.size(), format, values) != needed)
            return false;
    }
    line.resize(static_cast<std::size_t>(needed));
    return true;
}

} // namespace

std::string cField(const char *text, std::size_t size)
{
    // strnlen stops at size, so a field filled to its last byte is not read beyond.
    return std::string(text, strnlen(text, size));
}

void logCLine(I_Log &log, int level, const char *location, const char *format,
              va_list values) noexcept
{
    if (format == nullptr)
        return;
    try {
        std::string line;
        if (!formatLine(line, format, values))
            return;
        const std::string where = location != nullptr ? location : "";
        switch (level) {
        case QUARVEL_LOG_INFO:
            log.info(where, line);
            break;
        case QUARVEL_LOG_WARN:
            log.warn(where, line);
            break;
        case QUARVEL_LOG_ERROR:
            log.error(where, line);
            break;
        default:
            // A level without a case of its own is logged as trace.
            log.trace(where, line);
        }
    } catch (...) {
        // The C library must not see an exception; the line is lost.
    }
}

QuarvelException exceptionFromC(const ExceptionStruct &exception, const std::string &location)
{
    std::string errorCode = cField(exception.errorCode, sizeof exception.errorCode);
    if (errorCode.empty())
        errorCode = INTERNAL_UNKNOWN.errorCode;
    return QuarvelException(
        errorCode, "", location, "en", cField(exception.message, sizeof exception.message),
        Global::getVersion() + " " + Global::getBuildTimestamp(), "", "", "", "<transactioninfo/>");
}

} // namespace org::quarvel::util
