#include "tests/demo/support/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace org::quarvel::test {

static void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

Program::Program(const std::string &name, const std::vector<std::string> &arguments)
    : Program(name, arguments, Options())
{
}

Program::Program(const std::string &name, const std::vector<std::string> &arguments,
                 Options options)
{
    directory_ = std::filesystem::temp_directory_path() / "quarvel-program-XXXXXX";
    check(mkdtemp(directory_.data()) != nullptr, "mkdtemp");

    int childIn = -1, childOut = -1;
    if (options.terminal) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "posix_openpt");
        fcntl(master, F_SETFD, FD_CLOEXEC);
        char slaveName[128];
        check(ptsname_r(master, slaveName, sizeof slaveName) == 0, "ptsname_r");
        const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
        check(slave >= 0, "open pty");
        // What the test types does not come back as output.
        termios settings{};
        tcgetattr(slave, &settings);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(slave, TCSANOW, &settings);
        input_ = master;
        childIn = childOut = slave;
    } else {
        int in[2], out[2];
        check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0, "pipe2");
        input_ = in[1];
        childIn = in[0];
        childOut = out[1];
        reader_ = std::thread([this, fd = out[0]] { read(fd); });
    }

    // HOME decides where the client queue keeps its file.
    std::map<std::string, std::string> variables{{"HOME", directory_}};
    for (const auto &[key, value] : options.environment)
        variables[key] = value;
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (!variables.count(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto &[key, value] : variables)
        environment.push_back(key + "=" + value);

    const std::string path = std::string(PROGRAM_DIR) + "/" + name;
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
    const int failure =
        posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(childIn);
    if (childOut != childIn)
        close(childOut);
    if (failure != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(failure));
    if (options.terminal)
        reader_ = std::thread([this] { read(dup(input_)); });
}

Program::~Program()
{
    if (!exited_) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
    if (input_ >= 0)
        close(input_);
    if (reader_.joinable())
        reader_.join();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void Program::read(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A terminal whose other side has closed answers EIO.
        if (got <= 0)
            break;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
}

bool Program::waitFor(const std::string &text, std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    std::size_t found = std::string::npos;
    changed_.wait_for(lock, bound, [&] {
        found = output_.find(text, cursor_);
        return found != std::string::npos || outputEnded_;
    });
    if (found == std::string::npos)
        return false;
    cursor_ = found + text.size();
    return true;
}

void Program::write(const std::string &input)
{
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t wrote = ::write(input_, input.data() + done, input.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

void Program::closeInput()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

int Program::wait(std::chrono::milliseconds bound)
{
    if (!exited_) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const pid_t done = waitpid(pid_, &status_, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR))
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the program did not end in time:\n" << output();
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        exited_ = true;
    }
    {
        // A terminal's output ends only once its master is closed too.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return outputEnded_; });
    }
    const std::string all = output();
    EXPECT_EQ(all.find("Sanitizer"), std::string::npos) << all;
    EXPECT_EQ(all.find("runtime error"), std::string::npos) << all;
    return status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void Program::signal(int number)
{
    if (!exited_)
        kill(pid_, number);
}

std::string Program::output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> found;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

ProgramTest::ProgramTest()
{
    directory_ = std::filesystem::temp_directory_path() / "quarvel-programTest-XXXXXX";
    check(mkdtemp(directory_.data()) != nullptr, "mkdtemp");
    for (const char *level : {"INFO", "TRACE"}) {
        std::ofstream(path(std::string("log4cplus-") + level + ".properties"))
            << "log4cplus.rootLogger=" << level << ", console\n"
            << "log4cplus.appender.console=log4cplus::ConsoleAppender\n"
            << "log4cplus.appender.console.ImmediateFlush=true\n"
            << "log4cplus.appender.console.layout=log4cplus::PatternLayout\n"
            << "log4cplus.appender.console.layout.ConversionPattern=%-5p %m%n\n";
    }
}

ProgramTest::~ProgramTest()
{
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> ProgramTest::arguments(int port, const std::vector<std::string> &options,
                                                const std::string &logLevel) const
{
    std::vector<std::string> all{"-plugin/socket/hostname",
                                 "127.0.0.1",
                                 "-plugin/socket/port",
                                 std::to_string(port),
                                 "-quarvel/logging/configFileName",
                                 path("log4cplus-" + logLevel + ".properties")};
    all.insert(all.end(), options.begin(), options.end());
    return all;
}

} // namespace org::quarvel::test
