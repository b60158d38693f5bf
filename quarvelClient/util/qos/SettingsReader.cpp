#include "quarvelClient/util/qos/SettingsReader.h"

#include "quarvelClient/util/Property.h"
#include "quarvelClient/util/clampToInt.h"

namespace org::quarvel::util::qos {

SettingsReader::SettingsReader(Property &property, const std::string &prefix,
                               const std::string &nodeId)
    : property_(property), prefix_(prefix), suffix_(nodeId.empty() ? "" : "[" + nodeId + "]")
{
}

std::string SettingsReader::text(const std::string &name, const std::string &defaultValue) const
{
    return property_.getStringProperty(key(name), defaultValue, true);
}

int SettingsReader::number(const std::string &name, long defaultValue) const
{
    return property_.getIntProperty(key(name), clampToInt(defaultValue), true);
}

std::int64_t SettingsReader::number64(const std::string &name, std::int64_t defaultValue) const
{
    return property_.getTimestampProperty(key(name), defaultValue, true);
}

bool SettingsReader::flag(const std::string &name, bool defaultValue) const
{
    return property_.getBoolProperty(key(name), defaultValue, true);
}

} // namespace org::quarvel::util::qos
