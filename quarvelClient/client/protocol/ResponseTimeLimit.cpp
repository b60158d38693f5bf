/*
 * Keeps one limit per thread; each object saves the limit it replaces and restores it when
 * destroyed, so objects must go in reverse order on their own thread.
 */
#include "quarvelClient/client/protocol/ResponseTimeLimit.h"

namespace org::quarvel::client::protocol {

namespace {
thread_local long threadLimit = 0;
}

ResponseTimeLimit::ResponseTimeLimit(long millis) : outer_(threadLimit)
{
    threadLimit = millis > 0 ? millis : 0;
}

ResponseTimeLimit::~ResponseTimeLimit()
{
    threadLimit = outer_;
}

long ResponseTimeLimit::current()
{
    return threadLimit;
}

long ResponseTimeLimit::applyTo(long ownMillis)
{
    if (threadLimit <= 0)
        return ownMillis;
    // With a thread limit of 500, an own limit of 2000 gives 500, 300 stays 300, and 0 gives 500.
    return ownMillis > 0 && ownMillis < threadLimit ? ownMillis : threadLimit;
}

} // namespace org::quarvel::client::protocol
