#include "quarvelClient/util/Property.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/openInputFile.h"
#include "quarvelClient/util/thread/Lock.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace org::quarvel::util {

using thread::Lock;

// Both end references that lead in a circle; the size limit those that multiply on the way.
static constexpr int MAX_REPLACEMENTS = 52;
static constexpr std::size_t MAX_GROWTH = 1 << 20;

static std::string environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

static std::size_t countOccurrences(const std::string &text, const std::string &piece)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size())
        ++count;
    return count;
}

static bool writeFile(const std::string &fileName, const std::string &content, bool ownerOnly)
{
    const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0)
        return false;
    // An existing file keeps its mode on open, and is emptied only once that has been put right.
    struct stat status;
    bool ok = fstat(fd, &status) == 0;
    if (ok && S_ISREG(status.st_mode))
        ok = (!ownerOnly || fchmod(fd, 0600) == 0) && ftruncate(fd, 0) == 0;
    std::FILE *file = ok ? fdopen(fd, "w") : nullptr;
    if (!file) {
        close(fd);
        return false;
    }
    ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && ok;
}

Property::Property(int argc, const char *const argv[])
{
    initializeDefaultProperties();
    loadCommandLineProps(argc, argv);
}

Property::Property(MapType properties) : properties_(std::move(properties))
{
    initializeDefaultProperties();
    replaceVariables(true);
}

Property::Property(const Property &other)
{
    *this = other;
}

Property &Property::operator=(const Property &other)
{
    // Never both mutexes at once: two threads may assign in opposite directions.
    auto content = [&other] {
        Lock lock(other.mutex_);
        return std::pair(other.properties_, other.linkedToSecret_);
    }();
    Lock lock(mutex_);
    std::tie(properties_, linkedToSecret_) = std::move(content);
    return *this;
}

void Property::initializeDefaultProperties()
{
    setProperty("user.home", environmentValue("HOME"));

    if (!propertyExists("user.name", false)) {
        std::string user = getProperty("USER");
        if (user.empty())
            user = environmentValue("LOGNAME");
        if (!user.empty())
            setProperty("user.name", user);
    }

    if (!propertyExists("java.io.tmpdir", false)) {
        const std::string directory = getProperty("TMPDIR");
        setProperty("java.io.tmpdir",
                    directory.empty() ? getStringProperty("TMP", "/tmp") : directory);
    }

    setProperty("file.separator", "/", false);
    setProperty("path.separator", ":", false);
}

std::string Property::getProperty(const std::string &name, bool env)
{
    Lock lock(mutex_);
    if (const auto found = properties_.find(name); found != properties_.end())
        return found->second;
    const char *variable = env ? std::getenv(name.c_str()) : nullptr;
    if (!variable)
        return "";
    // Stored raw first, so that a variable that refers to itself is not fetched without end.
    const std::string value = variable;
    setProperty_(name, value, true);
    setProperty(name, value);
    return value;
}

bool Property::propertyExists(const std::string &name, bool env)
{
    Lock lock(mutex_);
    getProperty(name, env);
    return properties_.count(name) != 0;
}

std::string Property::getStringProperty(const std::string &name, const std::string &defaultValue,
                                        bool env)
{
    const std::string value = getProperty(name, env);
    return value.empty() ? defaultValue : value;
}

int Property::getIntProperty(const std::string &name, int defaultValue, bool env)
{
    return static_cast<int>(
        std::clamp<long>(getLongProperty(name, defaultValue, env), INT_MIN, INT_MAX));
}

long Property::getLongProperty(const std::string &name, long defaultValue, bool env)
{
    const std::string value = getProperty(name, env);
    char *end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    return end == value.c_str() ? defaultValue : number;
}

std::int64_t Property::getTimestampProperty(const std::string &name, std::int64_t defaultValue,
                                            bool env)
{
    const std::string value = getProperty(name, env);
    try {
        return value.empty() ? defaultValue : lexical_cast<std::int64_t>(value);
    } catch (const bad_lexical_cast &) {
        return 0;
    }
}

bool Property::getBoolProperty(const std::string &name, bool defaultValue, bool env)
{
    return StringTrim::isTrue(getProperty(name, env), defaultValue);
}

template <typename Value, typename Getter>
static bool readIfSet(Property &property, const std::string &name, bool env, Value &value,
                      Getter getter)
{
    if (!property.propertyExists(name, env))
        return false;
    value = (property.*getter)(name, Value(), env);
    return true;
}

bool Property::getTypedProperty(const std::string &name, std::string &value, bool env)
{
    return readIfSet(*this, name, env, value, &Property::getStringProperty);
}

bool Property::getTypedProperty(const std::string &name, int &value, bool env)
{
    return readIfSet(*this, name, env, value, &Property::getIntProperty);
}

bool Property::getTypedProperty(const std::string &name, long &value, bool env)
{
    return readIfSet(*this, name, env, value, &Property::getLongProperty);
}

bool Property::getTypedProperty(const std::string &name, long long &value, bool env)
{
    return readIfSet(*this, name, env, value, &Property::getTimestampProperty);
}

bool Property::getTypedProperty(const std::string &name, bool &value, bool env)
{
    return readIfSet(*this, name, env, value, &Property::getBoolProperty);
}

int Property::get(const std::string &name, int defaultValue)
{
    return getIntProperty(name, defaultValue, false);
}

long Property::get(const std::string &name, long defaultValue)
{
    return getLongProperty(name, defaultValue, false);
}

bool Property::get(const std::string &name, bool defaultValue)
{
    return getBoolProperty(name, defaultValue, false);
}

std::string Property::get(const std::string &name, const char *defaultValue)
{
    return getStringProperty(name, defaultValue ? defaultValue : "", false);
}

std::string Property::get(const std::string &name, const std::string &defaultValue)
{
    return getStringProperty(name, defaultValue, false);
}

bool Property::setProperty(const std::string &name, const std::string &value, bool overwrite)
{
    Lock lock(mutex_);
    return setProperty_(name, replaceVariable(name, value, true), overwrite);
}

bool Property::setProperty_(const std::string &name, const std::string &value, bool overwrite)
{
    if (!overwrite)
        return properties_.emplace(name, value).second;
    properties_[name] = value;
    return true;
}

bool Property::setPair(const std::string &line, bool overwrite)
{
    const auto [key, value] = getPair(line);
    return !key.empty() && !value.empty() && setProperty_(key, value, overwrite);
}

int Property::loadCommandLineProps(int argc, const char *const argv[], const std::string &sep,
                                   bool asPairs)
{
    const auto argument = [&](int i) { return std::string(i < argc && argv[i] ? argv[i] : ""); };
    Lock lock(mutex_);
    int count = 0;
    for (int i = 1; argv && i < argc; ++i) {
        if (argument(i).rfind(sep, 0) != 0)
            continue;
        const std::string option = argument(i).substr(sep.size());
        if (asPairs)
            count += setPair(option, true);
        else
            count += setProperty_(option, argument(i + 1).empty() ? "true" : argument(++i), true);
    }
    if (count > 0)
        replaceVariables(true);
    return count;
}

void Property::loadPropertyFile()
{
    const std::string fileName = "quarvel.properties";
    const auto addsKeys = [this](const std::string &path) {
        return !path.empty() && readPropertyFile(path, false) > 0;
    };
    const auto inDirectory = [&fileName](const std::string &directory) {
        return directory.empty() ? "" : directory + "/" + fileName;
    };

    Lock lock(mutex_);
    if (addsKeys(getProperty("propertyFile")) || addsKeys(fileName) ||
        addsKeys(inDirectory(getProperty("user.home"))) ||
        addsKeys(inDirectory(environmentValue("QUARVEL_HOME"))))
        replaceVariables(true);
}

int Property::readPropertyFile(const std::string &fileName, bool overwrite)
{
    std::ifstream in = openInputFile(fileName);
    if (!in.is_open())
        return -1;
    std::cout << "Reading property file " + fileName + "\n" << std::flush;

    Lock lock(mutex_);
    int count = 0;
    std::string pending;
    for (std::string line; std::getline(in, line);) {
        pending += StringTrim::trimEnd(line);
        if (!line.empty() && line.back() == '\\')
            pending.pop_back();
        else
            count += setPair(std::exchange(pending, ""), overwrite);
    }
    return count + setPair(pending, overwrite);
}

int Property::writePropertyFile(const std::string &fileName) const
{
    const MapType pairs = getPropertyMap();
    std::string content;
    bool secret = false;
    for (const auto &[key, value] : pairs) {
        content += key + "=" + value + "\n";
        secret = secret || isSecretKey(key);
    }
    return writeFile(fileName, content, secret) ? static_cast<int>(pairs.size()) : 0;
}

void Property::replaceVariables(bool env)
{
    Lock lock(mutex_);
    for (auto &[key, value] : properties_)
        value = replaceVariable(key, value, env);
}

std::string Property::replaceVariable(const std::string &name, const std::string &value, bool env)
{
    std::string text = value;
    for (int step = 0; step < MAX_REPLACEMENTS; ++step) {
        const std::size_t start = text.find("${");
        const std::size_t end = text.find('}', start);
        if (end == std::string::npos)
            break;
        const std::string reference = text.substr(start, end - start + 1);
        const std::string key = reference.substr(2, reference.size() - 3);
        const std::string replacement = getProperty(key, env);
        if (replacement.empty())
            break;
        const std::size_t inserted = countOccurrences(text, reference) * replacement.size();
        if (text.size() + inserted > value.size() + MAX_GROWTH)
            return value;

        if (holdsSecret(key))
            linkedToSecret_.insert(name);
        else if (isSecretKey(name))
            linkedToSecret_.insert(key);
        text = StringTrim::replaceAll(text, reference, replacement);
    }
    return text;
}

std::string Property::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    std::string xml = offset + "<Property>";
    Lock lock(mutex_);
    for (const auto &[key, value] : properties_)
        xml += offset + " <" + key + ">" + (holdsSecret(key) ? "***" : value) + "</" + key + ">";
    return xml + offset + "</Property>";
}

Property::MapType Property::getPropertyMap() const
{
    Lock lock(mutex_);
    return properties_;
}

int Property::findArgument(int argc, const char *const argv[], const std::string &name)
{
    for (int i = 1; argv && i < argc; ++i) {
        if (argv[i] && name == argv[i])
            return i;
    }
    return -1;
}

bool Property::isSecretKey(const std::string &name)
{
    std::string key = name;
    StringTrim::toLowerCase(key);
    for (const char *word : {"passwd", "password", "secret", "sessionid"}) {
        if (key.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool Property::holdsSecret(const std::string &name) const
{
    return isSecretKey(name) || linkedToSecret_.count(name) != 0;
}

std::string Property::filter(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

bool Property::isComment(const std::string &text)
{
    return !text.empty() && text.front() == '#';
}

std::pair<std::string, std::string> Property::getPair(const std::string &text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals < 2 || isComment(text))
        return {};
    return {filter(text.substr(0, equals)), filter(text.substr(equals + 1))};
}

} // namespace org::quarvel::util
