#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"

namespace org::quarvel::client {

/// Hears about changes of the connection state; each call gets the state before the change.
/// It runs on the thread that changed the state, the ping timer's among them.
class QUARVEL_CXX_API I_ConnectionProblems {
public:
    I_ConnectionProblems() = default;
    I_ConnectionProblems(const I_ConnectionProblems &) = default;
    I_ConnectionProblems &operator=(const I_ConnectionProblems &) = default;
    virtual ~I_ConnectionProblems() = default;

    /// After a reconnect by the timer, true flushes the client queue at once and false keeps the
    /// queued requests until flushQueue. After the first connect the result is not used.
    virtual bool reachedAlive(util::dispatch::ConnectionState oldState,
                              util::dispatch::I_ConnectionsHandler *connectionsHandler) = 0;
    virtual void reachedDead(util::dispatch::ConnectionState oldState,
                             util::dispatch::I_ConnectionsHandler *connectionsHandler) = 0;
    virtual void reachedPolling(util::dispatch::ConnectionState oldState,
                                util::dispatch::I_ConnectionsHandler *connectionsHandler) = 0;
};

} // namespace org::quarvel::client
