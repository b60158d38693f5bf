/*
 * Sets up log4cplus for the process and hands out one Log4cplusLog per name. initialize() picks a
 * configuration file, lays the given properties over its settings, configures the default
 * hierarchy and adds a console appender if there would be none. It has to run before getLog(),
 * because a logger reads its call, time, trace and dump flags once, when it is made.
 */
#include "quarvelClient/util/Log4cplusFactory.h"

#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/openInputFile.h"
#include "quarvelClient/util/thread/Lock.h"

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <cstdlib>
#include <iostream>

namespace org::quarvel::util {

// Null means the key is absent. The pointer reaches into the map, so it holds only while that
// entry is unchanged.
static const char *lookUp(const Property::MapType &properties, const char *key)
{
    const auto found = properties.find(key);
    return found == properties.end() ? nullptr : found->second.c_str();
}

static std::string chooseConfigFile(const Property::MapType &properties)
{
    constexpr const char *key = "quarvel/logging/configFileName";
    // A name given by property, or else by the environment, is returned without a look at the
    // file, so that initialize() can name it in its warning if it does not open.
    if (const char *name = lookUp(properties, key))
        return name;
    if (const char *name = std::getenv(key))
        return name;

    const std::string local = "log4cplus.properties";
    const char *home = lookUp(properties, "user.home");
    // The working directory wins over the home directory. An empty home is ruled out because it
    // would turn the path into "/log4cplus.properties", at the root of the file system.
    if (openInputFile(local).is_open() || !home || !*home)
        return local;
    const std::string inHome = home + ("/" + local);
    return openInputFile(inHome).is_open() ? inHome : local;
}

/// Without any appender log4cplus would drop every line, help texts and errors included: then
/// the console gets what the example configuration file gives it.
static void configureConsoleUnlessConfigured(const log4cplus::helpers::Properties &settings)
{
    for (const std::string &key : settings.propertyNames())
        if (key.rfind("log4cplus.appender.", 0) == 0)
            return;
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // Code elsewhere in the process may have given the root logger an appender; a second one would
    // print lines twice.
    if (!root.getAllAppenders().empty())
        return;
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(false, true));
    console->setLayout(
        std::make_unique<log4cplus::PatternLayout>("%D{%Y-%m-%d %H:%M:%S.%q} %-5p %c [%F] %m%n"));
    root.addAppender(console);
    // A level from the settings stays; INFO is just the fallback when they name no root logger.
    if (!settings.exists("log4cplus.rootLogger"))
        root.setLogLevel(log4cplus::INFO_LOG_LEVEL);
}

static void report(log4cplus::LogLevel level, const std::string &text, int line)
{
    // The class name stands in the place of the source file, so %F shows it as it shows the
    // location of other lines.
    log4cplus::Logger::getInstance("org.quarvel")
        .log(level, text, "Log4cplusFactory", line, "initialize");
}

Log4cplusFactory::~Log4cplusFactory()
{
    // Lets go of the log4cplus handles before shutdown() closes the appenders. References obtained
    // from getLog() are invalid from here on.
    logs_.clear();
    log4cplus::Logger::shutdown();
}

void Log4cplusFactory::initialize(const Property::MapType &properties)
{
    // Comes first so that log4cplus can already report on the configuring below.
    if (const char *debug = lookUp(properties, "quarvel/logging/debug"))
        log4cplus::helpers::LogLog::getLogLog()->setInternalDebugging(lexical_cast<bool>(debug));

    const char *wanted = lookUp(properties, "quarvel/logging/initialize");
    // Just the exact text "false" skips the configuration; "0" or "FALSE" does not.
    if (wanted && std::string(wanted) == "false") {
        report(log4cplus::INFO_LOG_LEVEL,
               "Log4cplus is configured already (quarvel/logging/initialize=false), no "
               "reconfiguration done.",
               __LINE__);
        return;
    }

    const std::string fileName = chooseConfigFile(properties);
    std::ifstream file = openInputFile(fileName);
    auto settings =
        file.is_open() ? log4cplus::helpers::Properties(file) : log4cplus::helpers::Properties();
    for (const auto &[key, value] : properties) {
        // log4cplus prints a value it cannot expand, so it gets no secrets but its own.
        if (!Property::isSecretKey(key) || key.rfind("log4cplus.", 0) == 0)
            settings.setProperty(key, value);
    }
    log4cplus::PropertyConfigurator(settings, log4cplus::Logger::getDefaultHierarchy()).configure();
    // Needs the finished configuration to see its appenders, and has to precede the reports below,
    // which could otherwise be dropped.
    configureConsoleUnlessConfigured(settings);

    if (file.is_open()) {
        report(log4cplus::INFO_LOG_LEVEL,
               "Configured log4cplus with configuration file quarvel/logging/configFileName=" +
                   fileName,
               __LINE__);
        return;
    }
    report(log4cplus::WARN_LOG_LEVEL,
           "Couldn't find file logging configuration file \"-quarvel/logging/configFileName " +
               fileName + "\", you can use the example in quarvel/config/" + fileName,
           __LINE__);
    report(log4cplus::INFO_LOG_LEVEL, "We continue with default logging configuration.", __LINE__);
}

I_Log &Log4cplusFactory::getLog(const std::string &name)
{
    thread::Lock lock(mutex_);
    // Builds a logger just for a new name. Nodes of a std::map do not move, so references handed
    // out earlier survive later insertions.
    return logs_.try_emplace(name, name).first->second;
}

void Log4cplusFactory::releaseLog(const std::string &name)
{
    std::cerr << "Log4cplus releaseLog(" + name + ") is not implemented\n";
}

} // namespace org::quarvel::util
