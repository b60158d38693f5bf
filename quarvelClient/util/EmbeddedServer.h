#pragma once

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/Condition.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <atomic>
#include <memory>
#include <string>

#include <sys/types.h>

namespace org::quarvel::client {
class QuarvelAccess;
}

namespace org::quarvel::util {

class EmbeddedServerRunner;
class QuarvelException;

/// Starts a message server as a process of its own on this machine, waits until it accepts
/// logins, and stops it again with the administrative message "__cmd:?exit=0".
///
/// The command is "java " + jvmArguments + " org.quarvel.Main " + applArguments, run by /bin/sh
/// on a thread of its own. Logins go through a Global of their own, made from a copy of the given
/// Global's properties, so they never share or shut down the application's connection.
///
/// Settings, read from the given Global's properties when they are used:
///   embeddedServer/attempts     logins that start(true) tries [30]
///   embeddedServer/retryDelay   milliseconds between two of them [2000]
///   embeddedServer/stopTimeout  milliseconds that stop() gives the server to end after the
///                               stop message, before it ends the process [10000]
///
/// One thread uses an object; the Global and the external access must outlive it.
class QUARVEL_CXX_API EmbeddedServer {
public:
    /// The external access, not owned and possibly null, is what isSomeServerResponding() asks.
    EmbeddedServer(Global &global, const std::string &jvmArguments,
                   const std::string &applArguments,
                   client::QuarvelAccess *externalAccess = nullptr);
    /// Stops the server it started; one that does not end is ended.
    virtual ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer &) = delete;
    EmbeddedServer &operator=(const EmbeddedServer &) = delete;

    /// Starts the server's thread; false when one exists already or cannot start. With
    /// blockUntilUp it returns once a login succeeded, and throws "communication.noConnection"
    /// when none did, or a login's failure that does not mean "not up yet".
    bool start(bool blockUntilUp = true);
    /// Logs in and sends the stop message, then waits for the server it started to end, ending
    /// it when it does not within the stop time-out. False when it is not running (unless
    /// shutdownExternal asks to stop any server there) or when no server answers the login.
    bool stop(bool shutdownExternal = true, bool warnIfNotRunning = true);
    /// Whether a server answers: a ping through the external access when it is connected, else a
    /// login of our own.
    bool isSomeServerResponding() const;

    /// The command that start() runs.
    std::string getCommandLine() const;
    /// The command with the values of password and secret options replaced by "***".
    static std::string maskSecrets(const std::string &commandLine);
    /// True for failures that mean that no server answers (yet).
    static bool isNotReachable(const QuarvelException &exception);

    bool isRunning() const { return running_; }
    /// The process id of the server's shell while it runs, else -1.
    pid_t getProcessId() const { return processId_; }

private:
    friend class EmbeddedServerRunner;

    /// A connected facade on a Global of its own; it throws what connect throws.
    std::unique_ptr<client::QuarvelAccess> login(const std::string &loginName) const;
    /// Waits for the runner to leave the command, for at most millis; true when it has.
    bool waitUntilEnded(long millis);
    /// Ends the server's process group and joins the runner.
    void endServer();
    // Called by the runner.
    void clearProcessId();
    void setEnded();

    const std::string ME = "EmbeddedServer";
    Global &global_;
    I_Log &log_;
    std::atomic<bool> running_{false};
    const std::string applArguments_;
    const std::string jvmArguments_;
    client::QuarvelAccess *externalAccess_;
    std::unique_ptr<EmbeddedServerRunner> runner_;

    thread::MutexClass mutex_; // guards the members below; never held over a login
    thread::Condition endedCondition_;
    bool ended_ = false;     // the runner has left run()
    bool abandoned_ = false; // endServer() came first: the runner starts nothing
    std::atomic<pid_t> processId_{-1};
};

} // namespace org::quarvel::util
