#pragma once

#include "quarvelClient/util/I_Log.h"

#include <memory>
#include <string>

namespace log4cplus {
class Logger;
}

namespace org::quarvel::util {

/// Forwards to the log4cplus logger of the same name; a layout shows the location as %F.
/// call(), time(), trace() and dump() answer for the configuration at construction.
class Log4cplusLog : public I_Log {
public:
    explicit Log4cplusLog(const std::string &name);
    ~Log4cplusLog() override;

    using I_Log::call;
    using I_Log::trace;
    void call(const std::string &location, const std::string &text) override;
    void trace(const std::string &location, const std::string &text) override;
    void panic(const std::string &location, const std::string &text) override;
    void info(const std::string &location, const std::string &text) override;
    void warn(const std::string &location, const std::string &text) override;
    void error(const std::string &location, const std::string &text) override;
    std::string usage() const override;

private:
    void write(int level, const std::string &location, const std::string &text);

    const std::unique_ptr<log4cplus::Logger> logger_;
};

} // namespace org::quarvel::util
