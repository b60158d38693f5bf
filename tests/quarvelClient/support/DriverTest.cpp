/*
 * Runs the socket driver against a test server that the fixture owns, and records the updates a
 * client receives. The fixture writes the server's port into its Global, and the driver is created
 * on first use, so settings belong before the first driver(), connectQos() or connect(). Updates
 * may arrive on another thread, so the recorder keeps its list and its count of running calls
 * under one mutex and wakes the waiting test at each change.
 */
#include "tests/quarvelClient/support/DriverTest.h"

#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"

#include <chrono>

namespace org::quarvel::test {

using client::protocol::socket::SocketDriverFactory;

std::string UpdateRecorder::update(const std::string &sessionId, client::key::UpdateKey &updateKey,
                                   const unsigned char *content, long contentSize,
                                   client::qos::UpdateQos &updateQos)
{
    Received message{sessionId, updateKey.getOid(),
                     content != nullptr ? std::string(content, content + contentSize) : "",
                     updateQos.getSubscriptionId(), updateKey.toXml()};
    {
        std::lock_guard lock(mutex_);
        received_.push_back(message);
        ++inside_;
        changed_.notify_all();
    }
    // Counts the call out however it ends: the destructor runs after the answer is built, and also
    // when behaviour_ throws. A missed decrement would leave the recorder's destructor waiting its
    // full 30 s and failing the test.
    struct Leave {
        UpdateRecorder &recorder;
        ~Leave()
        {
            std::lock_guard lock(recorder.mutex_);
            --recorder.inside_;
            recorder.changed_.notify_all();
        }
    } leave{*this};
    // Runs with mutex_ free, so a behaviour may block or call count() without a deadlock.
    return behaviour_ ? behaviour_(message) : "<qos><state id='OK'/></qos>";
}

UpdateRecorder::~UpdateRecorder()
{
    if (unbind_)
        unbind_();
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ == 0; }))
        << inside_ << " updates did not return";
}

std::vector<Received> UpdateRecorder::waitFor(size_t count)
{
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return received_.size() >= count; }))
        << "only " << received_.size() << " of " << count << " updates came";
    // A failed expectation does not end the test, so after a timeout the list may be short: with 2
    // of 3 received, this returns 2.
    return std::vector<Received>(received_.begin(),
                                 received_.begin() + std::min(count, received_.size()));
}

void UpdateRecorder::waitBeyond(size_t seen, long millis)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(millis),
                      [&] { return received_.size() > seen; });
}

size_t UpdateRecorder::count()
{
    std::lock_guard lock(mutex_);
    return received_.size();
}

DriverTest::DriverTest(testserver::Options options)
    : server_(std::make_unique<testserver::TestServer>(std::move(options)))
{
    setLogLevels(false, false, false);
    pointAtServer();
}

DriverTest::~DriverTest()
{
    dropDriver(); // before its Global
    EXPECT_THAT(server_->violations(), testing::IsEmpty());
}

void DriverTest::dropDriver()
{
    auto &factory = SocketDriverFactory::getFactory(global());
    while (factory.killDriverInstance(&global()) > 0)
        continue;
    driver_ = nullptr;
}

void DriverTest::pointAtServer()
{
    configure({{"plugin/socket/hostname", "127.0.0.1"},
               {"plugin/socket/port", std::to_string(server_->port())}});
}

void DriverTest::replaceServer(testserver::Options options)
{
    // The destructor checks only the last server, so the outgoing one is checked here.
    EXPECT_THAT(server_->violations(), testing::IsEmpty());
    server_ = std::make_unique<testserver::TestServer>(std::move(options));
    pointAtServer();
}

SocketDriver &DriverTest::driver()
{
    if (driver_ == nullptr)
        driver_ = &SocketDriverFactory::getFactory(global()).getDriverInstance(&global());
    return *driver_;
}

ConnectQosRef DriverTest::connectQos(const std::string &login)
{
    ConnectQosRef qos = new util::qos::ConnectQosData(global(), login, "secret");
    qos->getSessionCbQueueProperty().getCurrentCallbackAddress()->setAddress(
        driver().getCbAddress());
    return qos;
}

ConnectQosRef DriverTest::connect(UpdateRecorder *client, const std::string &login)
{
    if (client != nullptr) {
        driver().initialize(login, *client);
        client->unbindWith([this, bound = driver_, client] {
            // The comparison comes first because dropDriver() may have deleted bound; it is then
            // not dereferenced. The second test leaves a client alone that was registered later.
            if (driver_ == bound && bound->getCallbackClient() == client)
                bound->clearCallbackClient();
        });
    }
    return driver().connect(connectQos(login));
}

testserver::Unit DriverTest::lastQuery(const std::string &method)
{
    return testserver::decodeQuery(server_->waitForRequests(method).back().payload);
}

} // namespace org::quarvel::test
