#include "quarvelClient/util/I_Log.h"

#include <cstdlib>

namespace org::quarvel::util {

void I_Log::time(const std::string &location, const std::string &text)
{
    trace(location, text);
}

void I_Log::dump(const std::string &location, const std::string &text)
{
    trace(location, text);
}

void I_Log::panic(const std::string &location, const std::string &text)
{
    error(location, text);
    std::exit(1);
}

void I_Log::exit(const std::string &location, const std::string &text)
{
    error(location, text);
    std::exit(0);
}

void I_Log::plain(const std::string &location, const std::string &text)
{
    info(location, text);
}

std::string I_Log::getLogLevelStr() const
{
    return "";
}

std::string I_Log::usage() const
{
    return "No logging usage available, please check the logging documentation";
}

} // namespace org::quarvel::util
