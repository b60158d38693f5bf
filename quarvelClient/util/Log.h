#pragma once

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/Property.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <atomic>
#include <string>

namespace org::quarvel::util {

/// The console logger. Warnings and worse go to standard error, the rest to standard output.
class QUARVEL_CXX_API Log : public I_Log {
public:
    enum Level {
        L_PANIC = 1,
        L_ERROR = 2,
        L_WARN = 4,
        L_INFO = 8,
        L_CALL = 16,
        L_TIME = 32,
        L_TRACE = 64,
        L_DUMP = 128,
        L_EXIT = 256,
        L_PLAIN = 512
    };

    // Terminal escape sequences, named foreground_background.
    static constexpr const char *ESC = "\033[0m";
    static constexpr const char *BOLD = "\033[1m";
    static constexpr const char *RED_BLACK = "\033[31;40m";
    static constexpr const char *GREEN_BLACK = "\033[32;40m";
    static constexpr const char *YELLOW_BLACK = "\033[33;40m";
    static constexpr const char *BLUE_BLACK = "\033[34;40m";
    static constexpr const char *PINK_BLACK = "\033[35;40m";
    static constexpr const char *LTGREEN_BLACK = "\033[36;40m";
    static constexpr const char *WHITE_BLACK = "\033[37;40m";
    static constexpr const char *WHITE_RED = "\033[37;41m";
    static constexpr const char *BLACK_RED = "\033[30;41m";
    static constexpr const char *BLACK_GREEN = "\033[40;42m";
    static constexpr const char *BLACK_PINK = "\033[40;45m";
    static constexpr const char *BLACK_LTGREEN = "\033[40;46m";

    /// The properties must outlive the logger; the arguments are not used.
    explicit Log(Property &properties, int argc = 0, const char *const argv[] = nullptr,
                 const std::string &name = "default");

    /// Sets the levels from the properties; the first line written does so if nobody has.
    void initialize();

    void setLogLevel(int bits);
    /// Prints the usage when the arguments ask for help, else calls initialize().
    void setLogLevel(int argc, const char *const argv[]);
    void setDefaultLogLevel() { setLogLevel(DEFAULT_LEVEL); }
    void addLogLevel(const std::string &name);
    void removeLogLevel(const std::string &name);
    int getLogLevel() const { return logLevel_; }
    std::string getLogLevelStr() const override;
    /// Brings call(), time(), trace() and dump() in line with the levels.
    void setPreLogLevelCheck();
    static std::string bitToLogLevel(int bits);
    /// 0 for an unknown name.
    static int logLevelToBit(const std::string &name);

    void setWithXtermColor(bool withColor = true) { withXtermColor_ = withColor; }
    /// The format is only kept: lines have a fixed layout.
    void setLogFormat(const std::string &format);
    const std::string &getName() const { return name_; }
    Property &getProperties() const { return properties_; }
    static std::string getTime();

    using I_Log::call;
    using I_Log::dump;
    using I_Log::time;
    using I_Log::trace;
    void call(const std::string &location, const std::string &text) override;
    void time(const std::string &location, const std::string &text) override;
    void trace(const std::string &location, const std::string &text) override;
    void dump(const std::string &location, const std::string &text) override;
    /// Ends the process without running exit handlers; does nothing while PANIC is off.
    void panic(const std::string &location, const std::string &text) override;
    /// Ends the process without running exit handlers.
    void exit(const std::string &location, const std::string &text) override;
    void info(const std::string &location, const std::string &text) override;
    void warn(const std::string &location, const std::string &text) override;
    void error(const std::string &location, const std::string &text) override;
    void plain(const std::string &location, const std::string &text) override;

    /// Writes one line, whether or not its level is on.
    void log(const std::string &prefix, int level, const std::string &location,
             const std::string &text);
    void displayStatistics();
    static void printStack();
    std::string usage() const override;

private:
    static constexpr int DEFAULT_LEVEL = L_PANIC | L_ERROR | L_WARN | L_INFO;
    static constexpr const char *ME = "Log";

    bool isOn(Level level) const { return (logLevel_ & level) != 0; }
    std::string colored(const char *color, const std::string &text) const;

    std::atomic<bool> withXtermColor_;
    Property &properties_;
    std::atomic<int> logLevel_{DEFAULT_LEVEL};
    std::atomic<int> warnCount_{0};
    std::atomic<int> errorCount_{0};
    std::string logFormat_ = "{0} {1} {2}: {3}";
    std::atomic<bool> initialized_{false};
    const std::string name_;
    thread::MutexClass mutex_; // serialises changes of the levels and the format
};

} // namespace org::quarvel::util
