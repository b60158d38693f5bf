#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <atomic>
#include <string>

namespace org::quarvel::util {

/// The logger of one category, from Global::getLog. Any thread may use it.
class QUARVEL_CXX_API I_Log {
public:
    virtual ~I_Log() = default;

    // Whether the level is on: ask before building an expensive text.
    bool call() const { return call_; }
    bool time() const { return time_; }
    bool trace() const { return trace_; }
    bool dump() const { return dump_; }

    virtual void call(const std::string &location, const std::string &text) = 0;
    virtual void time(const std::string &location, const std::string &text);
    virtual void trace(const std::string &location, const std::string &text) = 0;
    virtual void dump(const std::string &location, const std::string &text);
    /// Logs, then ends the process with status 1.
    virtual void panic(const std::string &location, const std::string &text);
    /// Logs, then ends the process with status 0.
    virtual void exit(const std::string &location, const std::string &text);
    virtual void info(const std::string &location, const std::string &text) = 0;
    virtual void warn(const std::string &location, const std::string &text) = 0;
    virtual void error(const std::string &location, const std::string &text) = 0;
    virtual void plain(const std::string &location, const std::string &text);

    virtual std::string getLogLevelStr() const;
    virtual std::string usage() const;

protected:
    std::atomic<bool> call_{false};
    std::atomic<bool> time_{false};
    std::atomic<bool> trace_{false};
    std::atomic<bool> dump_{false};
};

} // namespace org::quarvel::util
