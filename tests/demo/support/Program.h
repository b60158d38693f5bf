#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace org::quarvel::test {

/// One of the example programs, run as a child process in a directory of its own, with its
/// standard output and error collected. It is killed if it still runs when the object goes.
class Program {
public:
    struct Options {
        /// Standard input, output and error on a pseudo-terminal instead of pipes.
        bool terminal = false;
        /// Variables set for the child on top of the test's environment.
        std::map<std::string, std::string> environment;
    };

    static constexpr std::chrono::seconds BOUND{30};

    /// The program of the build's bin directory, in a new, empty working directory.
    Program(const std::string &name, const std::vector<std::string> &arguments);
    Program(const std::string &name, const std::vector<std::string> &arguments, Options options);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    /// Waits until the output shows the text after what earlier calls found, and moves past
    /// it. False when the program ended or the time ran out first.
    bool waitFor(const std::string &text, std::chrono::milliseconds bound = BOUND);
    void write(const std::string &input);
    /// Ends standard input.
    void closeInput();
    /// The exit code, or -1 when the time ran out (the program is then killed) or a signal ended
    /// it. Waits for the whole output too.
    int wait(std::chrono::milliseconds bound = BOUND);
    /// Sends a signal to the running program.
    void signal(int number);

    std::string output() const;
    std::string directory() const { return directory_; }

private:
    void read(int fd);

    std::string directory_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::thread reader_;
    int status_ = -1;
    bool exited_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::size_t cursor_ = 0;
    bool outputEnded_ = false;
};

void writeFile(const std::string &path, const std::string &content);

/// The words of a text that has single blanks between them.
std::vector<std::string> words(const std::string &text);

/// For tests that run the programs: settings that point them at a server on loopback and give
/// their log4cplus output "LEVEL message" lines on standard output.
class ProgramTest : public testing::Test {
protected:
    ProgramTest();
    ~ProgramTest() override;

    /// The server's address, the log configuration of that level, then the given options.
    std::vector<std::string> arguments(int port, const std::vector<std::string> &options = {},
                                       const std::string &logLevel = "INFO") const;
    /// A path in a directory that lives as long as the test.
    std::string path(const std::string &name) const { return directory_ + "/" + name; }

private:
    std::string directory_;
};

} // namespace org::quarvel::test
