#pragma once

#include "quarvelClient/client/I_Callback.h"
#include "quarvelClient/client/I_ConnectionProblems.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/thread/Condition.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <string>

namespace org::quarvel::demo {

/// One round trip of a message without content: subscribes to the topic "EmptyContentCheck",
/// publishes an empty "text/plain" message to it, waits for its update, erases the topic and
/// disconnects. It logs in as "tev" with the password of the property "passwd".
class EmptyContentCheck : public client::I_Callback, public client::I_ConnectionProblems {
public:
    explicit EmptyContentCheck(util::Global &global);
    ~EmptyContentCheck() override = default;

    /// Runs the test; what fails is logged, and passed() tells the outcome.
    void execute();
    /// True when every step succeeded and the empty message came back as "text/plain".
    bool passed() const { return passed_; }

    std::string update(const std::string &sessionId, client::key::UpdateKey &updateKey,
                       const unsigned char *content, long contentSize,
                       client::qos::UpdateQos &updateQos) override;
    bool reachedAlive(util::dispatch::ConnectionState oldState,
                      util::dispatch::I_ConnectionsHandler *connectionsHandler) override;
    void reachedDead(util::dispatch::ConnectionState oldState,
                     util::dispatch::I_ConnectionsHandler *connectionsHandler) override;
    void reachedPolling(util::dispatch::ConnectionState oldState,
                        util::dispatch::I_ConnectionsHandler *connectionsHandler) override;

private:
    /// True once the empty message has arrived, waiting at most millis for it.
    bool waitForEmptyMessage(long millis);

    const std::string ME = "EmptyContentCheck";
    util::Global &global_;
    util::I_Log &log_;
    bool passed_ = false;

    util::thread::MutexClass mutex_;
    util::thread::Condition arrived_;
    bool emptyMessageArrived_ = false; // under mutex_
};

} // namespace org::quarvel::demo
