/*
 * Passes log lines to a log4cplus logger, mapping each kind of line to a log4cplus level. The
 * public methods go through write(), which applies the level configured at that moment, whereas
 * the flags that callers can test beforehand are set once in the constructor.
 */
#include "quarvelClient/util/Log4cplusLog.h"

#include <log4cplus/logger.h>

#include <cstdlib>

namespace org::quarvel::util {

Log4cplusLog::Log4cplusLog(const std::string &name)
    : logger_(std::make_unique<log4cplus::Logger>(log4cplus::Logger::getInstance(name)))
{
    // DEBUG stands for three kinds of line and TRACE, the lower level, for one: a logger at DEBUG
    // sets all flags but trace_, one at TRACE sets all four, one at INFO none.
    call_ = time_ = dump_ = logger_->isEnabledFor(log4cplus::DEBUG_LOG_LEVEL);
    trace_ = logger_->isEnabledFor(log4cplus::TRACE_LOG_LEVEL);
}

// Defined here because the unique_ptr needs the complete Logger type to delete it, and the header
// just declares that type.
Log4cplusLog::~Log4cplusLog() = default;

void Log4cplusLog::write(int level, const std::string &location, const std::string &text)
{
    // No function name: the default would make every line come from this one.
    if (logger_->isEnabledFor(level))
        logger_->forcedLog(level, text, location.c_str(), -1, "");
}

void Log4cplusLog::call(const std::string &location, const std::string &text)
{
    write(log4cplus::DEBUG_LOG_LEVEL, location, text);
}

void Log4cplusLog::trace(const std::string &location, const std::string &text)
{
    write(log4cplus::TRACE_LOG_LEVEL, location, text);
}

void Log4cplusLog::panic(const std::string &location, const std::string &text)
{
    write(log4cplus::FATAL_LOG_LEVEL, location, text);
    // Ends the process even when FATAL is switched off, as write() alone does the filtering.
    // Unlike _Exit() in Log::panic(), this runs exit handlers and the destructors of static
    // objects.
    std::exit(1);
}

void Log4cplusLog::info(const std::string &location, const std::string &text)
{
    write(log4cplus::INFO_LOG_LEVEL, location, text);
}

void Log4cplusLog::warn(const std::string &location, const std::string &text)
{
    write(log4cplus::WARN_LOG_LEVEL, location, text);
}

void Log4cplusLog::error(const std::string &location, const std::string &text)
{
    write(log4cplus::ERROR_LOG_LEVEL, location, text);
}

std::string Log4cplusLog::usage() const
{
    return "\nLOG4CPLUS logging configuration, see https://github.com/log4cplus/log4cplus"
           "\n   -quarvel/logging/configFileName [log4cplus.properties]"
           "\n                       Path to the log4cplus configuration file, for"
           "\n                       configuration see https://log4cplus.github.io/log4cplus/"
           "\n                       We provide an example file in "
           "quarvel/config/log4cplus.properties";
}

} // namespace org::quarvel::util
