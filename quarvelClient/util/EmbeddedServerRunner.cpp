#include "quarvelClient/util/EmbeddedServerRunner.h"

#include "quarvelClient/util/EmbeddedServer.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/thread/Lock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace org::quarvel::util {

EmbeddedServerRunner::~EmbeddedServerRunner()
{
    join();
}

void EmbeddedServerRunner::run()
{
    owner_.log_.call(ME, "::run");
    if (owner_.running_) {
        owner_.log_.warn(ME, "the current server is already running. ignoring the start command.");
        owner_.setEnded();
        return;
    }
    const std::string command = owner_.getCommandLine();
    const std::string shown = EmbeddedServer::maskSecrets(command);
    try {
        owner_.log_.info(ME, "starting the embedded server with command line: '" + shown + "'");
        if (std::system(nullptr) == 0) {
            owner_.log_.error(ME, "could not start the embedded server: your OS does not have a "
                                  "command processor, plase start your server manually");
        } else {
            const int returnCode = runCommand(command);
            owner_.log_.info(ME, "the embedded server with command line: '" + shown +
                                     "' has been stopped, return code is: " +
                                     lexical_cast<std::string>(returnCode));
        }
    } catch (const std::exception &e) {
        owner_.log_.error(ME, std::string("could not start the server: ") + e.what());
    } catch (...) {
        owner_.log_.error(ME, "could not start the server: an unknown exception occured");
    }
    owner_.running_ = false;
    owner_.setEnded();
}

int EmbeddedServerRunner::runCommand(const std::string &command)
{
    // A group of its own, so that the server can be ended with whatever its shell started; and
    // the default signal handling, whatever this process ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    char shell[] = "/bin/sh", option[] = "-c";
    std::string text = command;
    char *arguments[] = {shell, option, text.data(), nullptr};
    pid_t processId = -1;
    {
        thread::Lock lock(owner_.mutex_);
        if (owner_.abandoned_) {
            posix_spawnattr_destroy(&attributes);
            return -1;
        }
        owner_.running_ = true;
        const int failure =
            posix_spawn(&processId, shell, nullptr, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        if (failure != 0)
            throw std::runtime_error(std::strerror(failure));
        owner_.processId_ = processId;
    }
    // Not reaped yet, so that the id cannot pass to another process while it may be signalled.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    owner_.clearProcessId();
    int status = 0;
    while (waitpid(processId, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace org::quarvel::util
