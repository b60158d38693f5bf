// Measures QuarvelAccess::publish beside the C API and the bare socket, and the updates that the
// facade routes to the callback of their subscription, on one test server each.
#include "bench/benchSupport.h"
#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"

#include <cstdio>

namespace bench {
namespace {

using org::quarvel::client::I_Callback;
using org::quarvel::client::QuarvelAccess;
using org::quarvel::util::Global;
using org::quarvel::util::MessageUnit;

// Counts the updates it gets. The counter is atomic because updates may arrive on another thread
// while measureUpdates() polls it.
class CountingCallback : public I_Callback {
public:
    std::string update(const std::string &, org::quarvel::client::key::UpdateKey &,
                       const unsigned char *, long, org::quarvel::client::qos::UpdateQos &) override
    {
        ++count;
        return "<qos><state id='OK'/></qos>";
    }

    // Public, since awaitCount() polls the counter itself by reference.
    std::atomic<int> count{0};
};

/// The facade of the default Global, logged in to the server as the applications do.
class FacadeClient {
public:
    // Without a callback the facade logs in with a null one, which is enough for
    // measureRoundTrips(), as it subscribes to nothing. The port has to be in the Global before
    // connect(), because the server differs from call to call.
    explicit FacadeClient(const testserver::TestServer &server, I_Callback *callback = nullptr)
        : access_(Global::getInstance())
    {
        Global &global = Global::getInstance();
        global.getProperty().setProperty("plugin/socket/port", std::to_string(server.port()));
        access_.connect(org::quarvel::util::qos::ConnectQosData(global, "bench", "bench"),
                        callback);
    }

    QuarvelAccess &access() { return access_; }

private:
    QuarvelAccess access_;
};

MessageUnit benchMessage(const std::string &content)
{
    Global &global = Global::getInstance();
    return MessageUnit(org::quarvel::client::key::PublishKey(global, "bench"), content,
                       org::quarvel::client::qos::PublishQos(global));
}

void measureRoundTrips(size_t contentSize)
{
    testserver::TestServer server(serverOptions());
    const std::string content(contentSize, 'x');
    const MessageUnit message = benchMessage(content);
    FacadeClient facade(server);
    // The C API and the bare socket send what the facade sends, sender included.
    facade.access().publish(message);
    const std::string keyText = message.getKey().toXml(), qosText = message.getQos().toXml("");
    ApiClient api(server, true);
    RawClient raw(server, content, keyText, qosText);
    const auto facadePublish = [&] { facade.access().publish(message); };
    const auto apiPublish = [&] { api.publish(content, keyText.c_str(), qosText.c_str()); };
    const auto [facadeTrip, apiTrip, rawTrip] =
        medianTrips(server, facadePublish, apiPublish, [&] { raw.publish(); });
    const double added = addedCpu(facadePublish, apiPublish);
    // A facade rate of 17000/s beside 20000/s for the C API prints 0.85. The last ratio compares
    // times, so there the raw rate is divided by the facade's.
    std::printf("publish %5zu bytes: facade %s, C API %s, raw socket %s; facade/C API %.2f "
                "(target 0.85), facade adds %.1f us CPU, facade time ratio to raw %.2f\n",
                contentSize, shown(facadeTrip).c_str(), shown(apiTrip).c_str(),
                shown(rawTrip).c_str(), facadeTrip.rate / apiTrip.rate, added,
                rawTrip.rate / facadeTrip.rate);
}

// Logs in with one callback and subscribes with another, then lets the server send updates that
// carry the subscription's id. The rate covers the whole way from the first send to the last
// callback.
void measureUpdates()
{
    constexpr int count = 20000;
    testserver::TestServer server(serverOptions());
    // Declared before the facade, which gets their addresses, so that they outlive it.
    CountingCallback fallback, subscribed;
    FacadeClient facade(server, &fallback);
    Global &global = Global::getInstance();
    const std::string id =
        facade.access()
            .subscribe(org::quarvel::client::key::SubscribeKey(global, "bench"),
                       org::quarvel::client::qos::SubscribeQos(global), &subscribed)
            .getSubscriptionId();
    // One unit per update, so that 20000 updates make 20000 callback calls, the number awaited
    // below. The id in the qos is what ties an update to its subscription.
    const std::vector<testserver::Unit> units{
        {"<qos><subscribe id='" + id + "'/></qos>", key, std::string(100, 'x')}};
    const std::string sessionId = server.sessionId();
    // Also the start of the 30 s that awaitCount() allows, so the time spent sending counts
    // towards that limit.
    const auto start = Clock::now();
    for (int i = 0; i < count; i++)
        server.update(sessionId, units);
    awaitCount(subscribed.count, count, start);
    // An update that reached the fallback alone would leave the other counter short, and
    // awaitCount() would throw first. This check adds the case of updates that reached both
    // callbacks.
    require(fallback.count == 0, "updates went to the wrong callback");
    std::printf("updates   100 bytes: %7.0f/s to the callback of their subscription through "
                "the facade\n",
                perSecond(count, start));
}

} // namespace

void measureFacade()
{
    // Declared first and so destroyed last: the directory with the queue file goes after fini()
    // has run.
    const TemporaryDirectory directory("facadeBench");
    org::quarvel::util::Object_Lifetime_Manager::init();
    Global &global = Global::getInstance();
    global.getProperty().setProperty("log4cplus.rootLogger", "OFF");
    global.getProperty().setProperty("info", "false");
    global.getProperty().setProperty("plugin/socket/hostname", "127.0.0.1");
    // The client queue of the default kind, which connect opens, in a file of its own.
    global.getProperty().setProperty("queue/connection/url", directory.path() + "/client.db");
    global.getLog();
    // The three measurements share one Global and one queue file. Each keeps its facade in its own
    // scope, so one login has ended before the next begins.
    measureRoundTrips(100);
    measureRoundTrips(10240);
    measureUpdates();
    org::quarvel::util::Object_Lifetime_Manager::fini();
}

} // namespace bench
