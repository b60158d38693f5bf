#pragma once

#include "quarvelClient/util/thread/Thread.h"

#include <string>

namespace org::quarvel::util {

class EmbeddedServer;

/// The thread of an EmbeddedServer: runs the server's command through /bin/sh, in a process
/// group of its own, and stays in it until the server process has ended.
class EmbeddedServerRunner : public thread::Thread {
public:
    explicit EmbeddedServerRunner(EmbeddedServer &owner) : owner_(owner) {}
    /// Waits for run() to return.
    ~EmbeddedServerRunner() override;

    void run() override;

private:
    /// The command's exit status, 128 + the signal that ended it, or -1 when it did not start.
    int runCommand(const std::string &command);

    const std::string ME = "EmbeddedServerRunner";
    EmbeddedServer &owner_;
};

} // namespace org::quarvel::util
