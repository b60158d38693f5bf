#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace org::quarvel::util {

/// The configuration store, safe to use from several threads.
///
/// With `env`, a lookup of an absent key falls back to the environment variable of that name and
/// stores what it finds. A value may refer to another key as ${key}.
class QUARVEL_CXX_API Property {
public:
    using MapType = std::map<std::string, std::string>;

    /// The built-in defaults, overridden by the command line.
    explicit Property(int argc = 0, const char *const argv[] = nullptr);
    /// The given pairs and the built-in defaults; "user.home" always comes from the environment.
    explicit Property(MapType properties);
    Property(const Property &other);
    Property &operator=(const Property &other);

    /// The value, or the empty text.
    std::string getProperty(const std::string &name, bool env = true);
    bool propertyExists(const std::string &name, bool env = true);

    // The typed getters give the default for an absent or empty value.
    std::string getStringProperty(const std::string &name, const std::string &defaultValue,
                                  bool env = true);
    /// The leading decimal number, clamped to the type's range; the default without one.
    int getIntProperty(const std::string &name, int defaultValue, bool env = true);
    long getLongProperty(const std::string &name, long defaultValue, bool env = true);
    /// 0 unless the whole value is a number.
    std::int64_t getTimestampProperty(const std::string &name, std::int64_t defaultValue,
                                      bool env = true);
    bool getBoolProperty(const std::string &name, bool defaultValue, bool env = true);

    // False, with `value` untouched, when the key does not exist.
    bool getTypedProperty(const std::string &name, std::string &value, bool env = true);
    bool getTypedProperty(const std::string &name, int &value, bool env = true);
    bool getTypedProperty(const std::string &name, long &value, bool env = true);
    /// Reads as getTimestampProperty does.
    bool getTypedProperty(const std::string &name, long long &value, bool env = true);
    bool getTypedProperty(const std::string &name, bool &value, bool env = true);

    // The typed getters, without the environment.
    int get(const std::string &name, int defaultValue);
    long get(const std::string &name, long defaultValue);
    bool get(const std::string &name, bool defaultValue);
    std::string get(const std::string &name, const char *defaultValue);
    std::string get(const std::string &name, const std::string &defaultValue);

    /// Stores the value with its references replaced; false when an existing value was kept.
    bool setProperty(const std::string &name, const std::string &value, bool overwrite = true);

    /// Reads "-key value" options, or "-key=value" ones with `asPairs`; returns how many.
    /// The argument after an option is always its value; without one the value is "true".
    int loadCommandLineProps(int argc, const char *const argv[], const std::string &sep = "-",
                             bool asPairs = false);
    /// Reads the first file that adds a key, out of: the one named by "propertyFile", then
    /// quarvel.properties in the current directory, in "user.home" and in $QUARVEL_HOME.
    void loadPropertyFile();
    /// The number of pairs stored, or -1 when the file cannot be opened.
    int readPropertyFile(const std::string &fileName, bool overwrite = true);
    /// The number of lines written, or 0 on failure. Secrets are written as they are, so a file
    /// that holds one is made private to its owner.
    int writePropertyFile(const std::string &fileName) const;

    void replaceVariables(bool env);

    /// A dump for logs: secrets are masked, nothing is escaped.
    std::string toXml(const std::string &extraOffset = "") const;
    /// A snapshot of all pairs.
    MapType getPropertyMap() const;

    /// The index of that argument, from 1 on, or -1.
    static int findArgument(int argc, const char *const argv[], const std::string &name);
    /// True for the keys of passwords and session ids, whose values stay out of logs.
    static bool isSecretKey(const std::string &name);

protected:
    /// The text without its blanks.
    static std::string filter(std::string text);
    static bool isComment(const std::string &text);
    /// Key and value of a line; both empty when it holds no pair.
    static std::pair<std::string, std::string> getPair(const std::string &text);

private:
    // These need mutex_ held.
    void initializeDefaultProperties();
    bool setProperty_(const std::string &name, const std::string &value, bool overwrite);
    bool setPair(const std::string &line, bool overwrite);
    std::string replaceVariable(const std::string &name, const std::string &value, bool env);
    bool holdsSecret(const std::string &name) const;

    MapType properties_;
    std::set<std::string> linkedToSecret_; // keys that refer to a secret, or a secret to them
    thread::MutexClass mutex_;
};

} // namespace org::quarvel::util
