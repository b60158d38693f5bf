#pragma once

#include "quarvelClient/client/I_ConnectionProblems.h"
#include "quarvelClient/client/protocol/I_QuarvelConnection.h"
#include "quarvelClient/client/protocol/ResponseTimeLimit.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "tests/quarvelClient/support/Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace org::quarvel::test {

/// A protocol plug-in that a test scripts: an operation fails with an error code for its next
/// calls, or runs a hook first (to block, or to act on the handler). Every call is counted with
/// the response time limit its thread had.
class ScriptedConnection : public client::protocol::I_QuarvelConnection {
public:
    using ConnectQosRef = util::ReferenceHolder<util::qos::ConnectQosData>;
    using Hook = std::function<void()>;

    explicit ScriptedConnection(util::Global &global) : global_(global) {}

    /// The next `times` calls of the method throw; 0 means every call until clear().
    void fail(const std::string &method, const std::string &errorCode, int times = 1)
    {
        std::lock_guard lock(mutex_);
        failures_[method] = {errorCode, times};
    }
    void clear(const std::string &method)
    {
        std::lock_guard lock(mutex_);
        failures_.erase(method);
    }
    /// Runs before each call of the method, with no lock of this object held.
    void hook(const std::string &method, Hook hook)
    {
        std::lock_guard lock(mutex_);
        hooks_[method] = std::move(hook);
    }

    int calls(const std::string &method)
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(limits_[method].size());
    }
    /// The response time limit of each call, in order.
    std::vector<long> limits(const std::string &method)
    {
        std::lock_guard lock(mutex_);
        return limits_[method];
    }
    /// The contents of the publishes that went through, in order, and the subscription ids asked
    /// for by the subscribes that did.
    std::vector<std::string> published()
    {
        std::lock_guard lock(mutex_);
        return published_;
    }
    std::vector<std::string> subscribed()
    {
        std::lock_guard lock(mutex_);
        return subscribed_;
    }
    /// Waits up to 20 s for the calls of the method to reach the count.
    bool waitForCalls(const std::string &method, int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return static_cast<int>(limits_[method].size()) >= count; });
    }
    bool waitForPublished(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return published_.size() >= count; });
    }

    ConnectQosRef connect(const ConnectQosRef &qos) override
    {
        enter("connect");
        ConnectQosRef answer = new util::qos::ConnectQosData(*qos);
        std::lock_guard lock(mutex_);
        answer->getSessionQos().setSecretSessionId("secret-" + std::to_string(++sessions_));
        answer->setReconnected(sessions_ > 1);
        return answer;
    }
    bool disconnect(const util::qos::DisconnectQos &) override
    {
        enter("disconnect");
        return true;
    }
    std::string getProtocol() override { return "SCRIPTED"; }
    bool shutdown() override
    {
        enter("shutdown");
        return true;
    }
    std::string getLoginName() override { return "tev"; }
    bool isLoggedIn() override { return true; }
    std::string ping(const std::string &) override
    {
        enter("ping");
        return "<qos/>";
    }
    client::qos::SubscribeReturnQos subscribe(const client::key::SubscribeKey &,
                                              const client::qos::SubscribeQos &qos) override
    {
        enter("subscribe");
        std::lock_guard lock(mutex_);
        std::string id = qos.getData().getSubscriptionId();
        if (id.empty())
            id = "__subId:" + std::to_string(subscribed_.size() + 1);
        subscribed_.push_back(id);
        util::qos::StatusQosData status(global_);
        status.setSubscriptionId(id);
        changed_.notify_all();
        return {global_, status};
    }
    std::vector<util::MessageUnit> get(const client::key::SubscribeKey &,
                                       const client::qos::GetQos &) override
    {
        enter("get");
        return {};
    }
    std::vector<client::qos::SubscribeReturnQos>
    unSubscribe(const client::key::UnSubscribeKey &, const client::qos::UnSubscribeQos &) override
    {
        enter("unSubscribe");
        return {};
    }
    client::qos::PublishReturnQos publish(const util::MessageUnit &unit) override
    {
        enter("publish");
        record(unit);
        client::qos::PublishReturnQos answer(global_);
        answer.setKeyOid(unit.getKey().getOid());
        return answer;
    }
    void publishOneway(const std::vector<util::MessageUnit> &units) override
    {
        enter("publishOneway");
        for (const util::MessageUnit &unit : units)
            record(unit);
    }
    std::vector<client::qos::PublishReturnQos>
    publishArr(const std::vector<util::MessageUnit> &units) override
    {
        enter("publishArr");
        std::vector<client::qos::PublishReturnQos> answers;
        for (const util::MessageUnit &unit : units) {
            record(unit);
            answers.emplace_back(global_);
        }
        return answers;
    }
    std::vector<client::qos::PublishReturnQos> erase(const client::key::SubscribeKey &,
                                                     const client::qos::EraseQos &) override
    {
        enter("erase");
        return {};
    }

private:
    struct Failure {
        std::string errorCode;
        int remaining;
    };

    void enter(const std::string &method)
    {
        Hook run;
        {
            std::lock_guard lock(mutex_);
            run = hooks_[method];
        }
        if (run)
            run();
        std::lock_guard lock(mutex_);
        limits_[method].push_back(client::protocol::ResponseTimeLimit::current());
        changed_.notify_all();
        const auto found = failures_.find(method);
        if (found == failures_.end())
            return;
        const std::string code = found->second.errorCode;
        if (found->second.remaining > 0 && --found->second.remaining == 0)
            failures_.erase(found);
        throw util::QuarvelException(util::ErrorCode(code, "scripted"), "scripted", method);
    }

    void record(const util::MessageUnit &unit)
    {
        std::lock_guard lock(mutex_);
        published_.push_back(unit.getContentStr());
        changed_.notify_all();
    }

    util::Global &global_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Failure> failures_;
    std::map<std::string, Hook> hooks_;
    std::map<std::string, std::vector<long>> limits_;
    std::vector<std::string> published_;
    std::vector<std::string> subscribed_;
    int sessions_ = 0;
};

/// One state change as a listener heard it.
struct Heard {
    util::dispatch::ConnectionState from;
    util::dispatch::ConnectionState to;

    bool operator==(const Heard &other) const { return from == other.from && to == other.to; }
};

inline std::ostream &operator<<(std::ostream &out, const Heard &heard)
{
    return out << heard.from << "->" << heard.to;
}

/// Records the state changes it hears; reachedAlive answers with `flush`, or runs `onAlive`.
class ProblemRecorder : public client::I_ConnectionProblems {
public:
    using Handler = util::dispatch::I_ConnectionsHandler;
    using State = util::dispatch::ConnectionState;

    bool reachedAlive(State oldState, Handler *handler) override
    {
        note(oldState, util::dispatch::ALIVE);
        std::function<bool(Handler *)> run;
        {
            std::lock_guard lock(mutex_);
            run = onAlive;
        }
        return run ? run(handler) : flush.load();
    }
    void reachedDead(State oldState, Handler *) override { note(oldState, util::dispatch::DEAD); }
    void reachedPolling(State oldState, Handler *handler) override
    {
        note(oldState, util::dispatch::POLLING);
        std::function<void(Handler *)> run;
        {
            std::lock_guard lock(mutex_);
            run = onPolling;
        }
        if (run)
            run(handler);
    }

    /// The first `count` changes; fails the test when they do not come within 20 s.
    std::vector<Heard> waitFor(size_t count)
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return heard_.size() >= count; }))
            << "only " << heard_.size() << " of " << count << " state changes came";
        return heard_;
    }
    /// How many changes into the state the listener has heard of.
    size_t changes(State to)
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(heard_.begin(), heard_.end(),
                                                 [&](const Heard &h) { return h.to == to; }));
    }
    /// Waits up to 20 s until the listener has heard of `count` changes into the state.
    bool waitForChanges(State to, size_t count) { return waitForChanges({{to, count}}); }
    /// Waits up to 20 s until, for one of the pairs, the listener has heard of that many changes
    /// into that state.
    bool waitForChanges(std::initializer_list<std::pair<State, size_t>> any)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::any_of(any.begin(), any.end(), [&](const auto &target) {
                return static_cast<size_t>(
                           std::count_if(heard_.begin(), heard_.end(), [&](const Heard &h) {
                               return h.to == target.first;
                           })) >= target.second;
            });
        });
    }
    std::vector<Heard> heard()
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

    /// What reachedAlive does instead of answering `flush`.
    void setOnAlive(std::function<bool(Handler *)> run)
    {
        std::lock_guard lock(mutex_);
        onAlive = std::move(run);
    }
    /// What reachedPolling does first.
    void setOnPolling(std::function<void(Handler *)> run)
    {
        std::lock_guard lock(mutex_);
        onPolling = std::move(run);
    }

    std::atomic<bool> flush{true};

private:
    void note(State from, State to)
    {
        std::lock_guard lock(mutex_);
        heard_.push_back({from, to});
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;
    std::function<bool(Handler *)> onAlive;
    std::function<void(Handler *)> onPolling;
};

} // namespace org::quarvel::test
