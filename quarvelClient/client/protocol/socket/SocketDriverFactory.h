#pragma once

#include "quarvelClient/util/thread/MutexClass.h"

#include <map>
#include <string>
#include <utility>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::client::protocol::socket {

class SocketDriver;

/// Keeps one SocketDriver per Global, with a count of its users; the last to leave deletes it.
/// The lifetime manager owns the one instance and deletes the drivers left with it.
///
/// Lock order: a caller's own locks, then mutex_. No driver is deleted under it, since that waits
/// for the C library's threads, whose update callbacks may come here.
class SocketDriverFactory {
public:
    /// The instance, created on first use and again after the lifetime manager's fini().
    static SocketDriverFactory &getFactory(util::Global &global);

    /// The driver of the Global, created on first use; one more user.
    SocketDriver &getDriverInstance(util::Global *global);
    /// One user fewer. Returns the users left, 0 when the driver was deleted, -1 when the Global
    /// has none.
    int killDriverInstance(util::Global *global);
    /// The driver of the Global, or null; for a caller that holds one of its uses.
    SocketDriver *findDriverInstance(util::Global *global);
    /// Returns once no driver of the Global is still to be deleted at the end of a release that
    /// an update thread of its own began. Do not call it on such an update thread.
    static void awaitDeferredDestructions(const util::Global &global);

    ~SocketDriverFactory();

private:
    explicit SocketDriverFactory(util::Global &global);
    // Both throw: there is one factory.
    SocketDriverFactory(const SocketDriverFactory &other);
    SocketDriverFactory &operator=(const SocketDriverFactory &other);

    const std::string ME = "SocketDriverFactory";
    std::map<util::Global *, std::pair<SocketDriver *, int>> drivers_;
    util::thread::MutexClass mutex_;

    static SocketDriverFactory *factory_;
};

} // namespace org::quarvel::client::protocol::socket
