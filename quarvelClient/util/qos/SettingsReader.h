#pragma once

#include <cstdint>
#include <string>

namespace org::quarvel::util {
class Property;
}

namespace org::quarvel::util::qos {

/// Looks up the settings under one key prefix, with the environment as fallback. With a cluster
/// node id it reads their variants "<prefix><name>[<node id>]" instead.
class SettingsReader {
public:
    SettingsReader(Property &property, const std::string &prefix, const std::string &nodeId = "");

    std::string text(const std::string &name, const std::string &defaultValue) const;
    int number(const std::string &name, long defaultValue) const;
    std::int64_t number64(const std::string &name, std::int64_t defaultValue) const;
    bool flag(const std::string &name, bool defaultValue) const;

private:
    std::string key(const std::string &name) const { return prefix_ + name + suffix_; }

    Property &property_;
    std::string prefix_;
    std::string suffix_;
};

} // namespace org::quarvel::util::qos
