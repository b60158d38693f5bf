// Global's version texts: the one file that a new revision recompiles. The texts are never
// destroyed, because exceptions thrown while the process exits still read them.

#include "quarvelClient/util/Global.h"

namespace org::quarvel::util {

static bool isFilledIn(const std::string &revision)
{
    return !revision.empty() && revision.front() != '@' && revision != "${revision.number}";
}

const std::string &Global::getVersion()
{
    static const auto &text = *new std::string("1.4");
    return text;
}

const std::string &Global::getRevisionNumber()
{
    static const auto &text = *new std::string(QUARVEL_REVISION);
    return isFilledIn(text) ? text : getVersion();
}

const std::string &Global::getReleaseId()
{
    static const auto &text = *new std::string(getVersion() + " #" + getRevisionNumber());
    return getRevisionNumber() == getVersion() ? getVersion() : text;
}

const std::string &Global::getBuildTimestamp()
{
    static const auto &text = *new std::string(__DATE__ " " __TIME__);
    return text;
}

const std::string &Global::getCompiler()
{
    static const auto &text = *new std::string(QUARVEL_COMPILER);
    return text;
}

} // namespace org::quarvel::util
