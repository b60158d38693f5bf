#pragma once

#include "quarvelClient/client/I_Callback.h"
#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/Threads.h"
#include "testserver/TestServer.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace org::quarvel::test {

using client::protocol::socket::SocketDriver;
using ConnectQosRef = util::ReferenceHolder<util::qos::ConnectQosData>;

/// What an I_Callback was given for one message.
struct Received {
    std::string sessionId;
    std::string oid;
    std::string content;
    std::string subscriptionId;
    std::string key; // as the client writes it again
};

/// Records the updates it receives; a behaviour, when set, makes the answer or throws.
class UpdateRecorder : public client::I_Callback {
public:
    using Behaviour = std::function<std::string(const Received &)>;

    explicit UpdateRecorder(Behaviour behaviour = {}) : behaviour_(std::move(behaviour)) {}
    /// Unbinds itself if it was given a way, then waits for the updates that are still inside it:
    /// a test may end as soon as it has seen them.
    ~UpdateRecorder() override;
    UpdateRecorder(const UpdateRecorder &) = delete;
    UpdateRecorder &operator=(const UpdateRecorder &) = delete;

    std::string update(const std::string &sessionId, client::key::UpdateKey &updateKey,
                       const unsigned char *content, long contentSize,
                       client::qos::UpdateQos &updateQos) override;

    /// The first `count` messages; fails the test when they do not come within 20 s.
    std::vector<Received> waitFor(size_t count);
    size_t count();
    /// Returns once more than `seen` messages came, or after the time.
    void waitBeyond(size_t seen, long millis);
    /// What the destructor calls first, so that no update comes in any more.
    void unbindWith(std::function<void()> unbind) { unbind_ = std::move(unbind); }

private:
    Behaviour behaviour_;
    std::function<void()> unbind_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    int inside_ = 0; // updates that have not returned
};

/// A Global whose C library talks to a test server on loopback, and the driver of that Global.
/// The driver's log, like the Global's, is recorded.
class DriverTest : public ModelTest {
protected:
    explicit DriverTest(testserver::Options options = {});
    ~DriverTest() override;

    testserver::TestServer &server() { return *server_; }
    /// The server on a port of its own; the Global follows it.
    void replaceServer(testserver::Options options = {});
    /// The Global's driver, created on first use with the settings made so far.
    SocketDriver &driver();
    /// Deletes the driver; the next driver() makes a new one.
    void dropDriver();

    /// A connect QoS of the login, with the callback address that the driver gives, as the facade
    /// writes it.
    ConnectQosRef connectQos(const std::string &login = "tev");
    /// Initializes the callback server for the client, when one is given, then connects. The
    /// client unbinds itself from the driver when it goes.
    ConnectQosRef connect(UpdateRecorder *client = nullptr, const std::string &login = "tev");

    /// The payload of the last request of that method, as key and QoS.
    testserver::Unit lastQuery(const std::string &method);

private:
    void pointAtServer();

    std::unique_ptr<testserver::TestServer> server_;
    SocketDriver *driver_ = nullptr;
};

} // namespace org::quarvel::test
