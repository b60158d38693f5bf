/*
 * Writes log lines to the console, filtered by a bit mask of levels. Methods whose level can be
 * switched off test their bit first, then pass a prefix to log(), which loads the levels if nobody
 * has and gives the finished line to writeLine(). One mutex for the whole process keeps lines from
 * mixing there, while each logger's own mutex covers changes of its mask and format. Methods that
 * hold the logger's mutex call others that lock it again, so it has to admit its owning thread
 * repeatedly.
 */
#include "quarvelClient/util/Log.h"

#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/thread/Lock.h"

#include <cstdlib>
#include <ctime>
#include <iostream>

namespace org::quarvel::util {

using thread::Lock;

// EXIT and PLAIN have no entry, so neither a property nor a level name can address them; exit()
// and plain() write without testing the mask.
static constexpr std::pair<Log::Level, const char *> LEVEL_NAMES[] = {
    {Log::L_PANIC, "PANIC"}, {Log::L_ERROR, "ERROR"}, {Log::L_WARN, "WARN"},
    {Log::L_INFO, "INFO"},   {Log::L_CALL, "CALL"},   {Log::L_TIME, "TIME"},
    {Log::L_TRACE, "TRACE"}, {Log::L_DUMP, "DUMP"}};

static void writeLine(std::ostream &out, const std::string &line)
{
    // Shared by all loggers and never destroyed, for threads that log while the process exits.
    static auto *const consoleMutex = new thread::MutexClass;
    Lock lock(*consoleMutex);
    out << line + "\n" << std::flush;
}

Log::Log(Property &properties, int, const char *const[], const std::string &name)
    : withXtermColor_(properties.getBoolProperty("quarvel.withXtermColor", false)),
      properties_(properties), name_(name)
{
    // These stay true until setPreLogLevelCheck() first runs, although the default mask has all
    // four levels off. A line let through by them still meets isOn() in call(), time(), trace() or
    // dump().
    call_ = time_ = trace_ = dump_ = true;
}

void Log::initialize()
{
    Lock lock(mutex_);
    // Starts from the current mask, so a level without a property keeps its state. With the
    // default 15 (PANIC, ERROR, WARN, INFO), trace=true gives 15 | 64 = 79, and info=false as well
    // gives 71.
    int bits = logLevel_;
    for (const auto &[level, levelName] : LEVEL_NAMES) {
        // No property can switch PANIC off, which would stop panic() from ending the process;
        // removeLogLevel() and setLogLevel() still can.
        if (level == L_PANIC)
            continue;
        std::string key = levelName;
        StringTrim::toLowerCase(key);
        // The key with the logger's name comes first and ends the search: for the logger
        // "default", trace[default]=false wins over trace=true.
        for (const std::string &candidate : {key + "[" + name_ + "]", key}) {
            if (bool on = false; properties_.getTypedProperty(candidate, on)) {
                bits = on ? bits | level : bits & ~level;
                break;
            }
        }
        // Runs after the plain keys, so +trace=true switches the level on even where trace=false
        // has just cleared it.
        if (level >= L_CALL && properties_.getBoolProperty("+" + key, false))
            bits |= level;
    }
    setLogLevel(bits);
    logFormat_ = properties_.getStringProperty("LogFormat", logFormat_);
    initialized_ = true;
}

void Log::setLogLevel(int bits)
{
    Lock lock(mutex_);
    logLevel_ = bits;
    setPreLogLevelCheck();
}

void Log::setLogLevel(int argc, const char *const argv[])
{
    if (Property::findArgument(argc, argv, "-?") > 0 ||
        Property::findArgument(argc, argv, "-h") > 0)
        writeLine(std::cout, usage());
    else
        initialize();
}

void Log::addLogLevel(const std::string &name)
{
    // Held from reading the mask to storing it, otherwise two threads adding levels at once could
    // lose one of the bits.
    Lock lock(mutex_);
    setLogLevel(logLevel_ | logLevelToBit(name));
}

void Log::removeLogLevel(const std::string &name)
{
    Lock lock(mutex_);
    setLogLevel(logLevel_ & ~logLevelToBit(name));
}

std::string Log::getLogLevelStr() const
{
    return bitToLogLevel(logLevel_);
}

void Log::setPreLogLevelCheck()
{
    Lock lock(mutex_);
    call_ = isOn(L_CALL);
    time_ = isOn(L_TIME);
    trace_ = isOn(L_TRACE);
    dump_ = isOn(L_DUMP);
}

std::string Log::bitToLogLevel(int bits)
{
    std::string text;
    for (const auto &[level, name] : LEVEL_NAMES) {
        // PANIC comes first in the table and takes no separator: 15 becomes "PANIC | ERROR | WARN
        // | INFO".
        if (bits & level)
            text.append(level == L_PANIC ? "" : " | ").append(name);
    }
    return text;
}

int Log::logLevelToBit(const std::string &name)
{
    for (const auto &[level, levelName] : LEVEL_NAMES) {
        if (name == levelName)
            return level;
    }
    // Names must match in upper case. With 0 for the rest, adding or removing "trace" leaves the
    // mask unchanged.
    return 0;
}

void Log::setLogFormat(const std::string &format)
{
    Lock lock(mutex_);
    logFormat_ = format;
}

std::string Log::getTime()
{
    const std::time_t now = std::time(nullptr);
    char text[64];
    // ctime_r() ends its text with a newline, which would break the log line in two after the
    // time.
    return StringTrim::trimEnd(ctime_r(&now, text));
}

std::string Log::colored(const char *color, const std::string &text) const
{
    return withXtermColor_ ? color + text + ESC : text;
}

void Log::log(const std::string &prefix, int level, const std::string &location,
              const std::string &text)
{
    // The caller has tested its level by now, so the line that triggers this was judged by the
    // mask as it stood before the properties were read.
    if (!initialized_)
        initialize();
    const bool severe = level == L_PANIC || level == L_ERROR || level == L_WARN;
    const std::string when = level == L_TIME ? getTime() + ": " : "";
    writeLine(severe ? std::cerr : std::cout, prefix + " " + when + location + " " + text);
}

void Log::call(const std::string &location, const std::string &text)
{
    if (isOn(L_CALL))
        log(colored(BLACK_LTGREEN, "CALL "), L_CALL, location, text);
}

void Log::time(const std::string &location, const std::string &text)
{
    if (isOn(L_TIME))
        log(colored(LTGREEN_BLACK, "TIME "), L_TIME, location, text);
}

void Log::trace(const std::string &location, const std::string &text)
{
    if (isOn(L_TRACE))
        log(colored(WHITE_BLACK, "TRACE"), L_TRACE, location, text);
}

void Log::dump(const std::string &location, const std::string &text)
{
    if (isOn(L_DUMP))
        log("", L_DUMP, location, text);
}

void Log::panic(const std::string &location, const std::string &text)
{
    if (!isOn(L_PANIC))
        return;
    log(colored(BLACK_RED, "PANIC"), L_PANIC, location, text);
    // Repeats the bare text below the formatted line. writeLine() flushes, which matters because
    // _Exit() need not write out buffered output.
    writeLine(std::cerr, text);
    ++errorCount_;
    std::_Exit(1);
}

void Log::exit(const std::string &location, const std::string &text)
{
    log(colored(GREEN_BLACK, "EXIT "), L_EXIT, location, text);
    displayStatistics();
    std::_Exit(0);
}

void Log::info(const std::string &location, const std::string &text)
{
    if (isOn(L_INFO))
        log(colored(GREEN_BLACK, "INFO "), L_INFO, location, text);
}

void Log::warn(const std::string &location, const std::string &text)
{
    if (!isOn(L_WARN))
        return;
    // Counted after the level test, so suppressed warnings are missing from displayStatistics();
    // error() does the same.
    ++warnCount_;
    log(colored(YELLOW_BLACK, "WARN "), L_WARN, location, text);
}

void Log::error(const std::string &location, const std::string &text)
{
    if (!isOn(L_ERROR))
        return;
    ++errorCount_;
    log(colored(RED_BLACK, "ERROR"), L_ERROR, location, text);
}

void Log::plain(const std::string &, const std::string &text)
{
    // Prefix and location are empty, but log() still adds its two separating blanks before the
    // text.
    log("", L_PLAIN, "", text);
}

void Log::displayStatistics()
{
    // Copies keep the test and the text consistent while other threads go on counting.
    const int errors = errorCount_;
    const int warnings = warnCount_;
    if (errors == 0 && warnings == 0) {
        info(ME, colored(BLACK_GREEN, "No errors/warnings were reported"));
        return;
    }
    const std::string text = "There were " + std::to_string(errors) + " ERRORS and " +
                             std::to_string(warnings) + " WARNINGS";
    // Goes through info(), so the summary is missing when INFO is off.
    info(ME, colored(errors > 0 ? BLACK_RED : BLACK_PINK, text));
}

void Log::printStack()
{
    writeLine(std::cerr, "sorry, no Stack aviable");
}

std::string Log::usage() const
{
    return "\nLogging options:"
           "\n   -trace true         Show code trace."
           "\n   -dump true          Dump internal state."
           "\n   -call true          Show important method entries"
           "\n   -time true          Display some performance data.";
}

} // namespace org::quarvel::util
