// Measures SocketDriver::publish beside the C API and the bare socket, on one test server each.
#include "bench/benchSupport.h"
#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/client/protocol/socket/SocketDriverFactory.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/parser/ParserFactory.h"

#include <cstdio>

namespace bench {
namespace {

using org::quarvel::client::protocol::socket::SocketDriver;
using org::quarvel::client::protocol::socket::SocketDriverFactory;
using org::quarvel::util::Global;
using org::quarvel::util::MessageUnit;

/// The driver of the default Global, logged in to the server.
class DriverClient {
public:
    // Takes no server: the login goes by the properties of the Global, so measure() has to set the
    // port before it constructs a client. Once constructed, the client is logged in and ready to
    // publish.
    DriverClient()
        : global_(Global::getInstance()),
          driver_(SocketDriverFactory::getFactory(global_).getDriverInstance(&global_))
    {
        ConnectQosRef qos = new org::quarvel::util::qos::ConnectQosData(global_, "bench", "bench");
        driver_.connect(qos);
    }
    // Hands the instance back under the same Global it was asked for. The class holds just a
    // reference, so driver_ must not be used after this.
    ~DriverClient() { SocketDriverFactory::getFactory(global_).killDriverInstance(&global_); }
    DriverClient(const DriverClient &) = delete;
    DriverClient &operator=(const DriverClient &) = delete;

    void publish(const MessageUnit &message) { driver_.publish(message); }

private:
    using ConnectQosRef =
        org::quarvel::util::ReferenceHolder<org::quarvel::util::qos::ConnectQosData>;

    Global &global_;
    // Has to stay declared after global_, which its initialiser uses.
    SocketDriver &driver_;
};

MessageUnit benchMessage(Global &global, const std::string &content)
{
    org::quarvel::util::key::MsgKeyData keyData(global);
    keyData.setOid("bench");
    return MessageUnit(keyData, content, org::quarvel::util::qos::MsgQosData(global));
}

// The clients are declared after the server, so they are destroyed first, while their peer still
// exists.
void measure(size_t contentSize)
{
    testserver::TestServer server(serverOptions());
    Global &global = Global::getInstance();
    // Each call starts a server of its own, so the port is written anew before DriverClient logs
    // in.
    global.getProperty().setProperty("plugin/socket/port", std::to_string(server.port()));
    const std::string content(contentSize, 'x');
    const MessageUnit message = benchMessage(global, content);

    // All three send the same bytes.
    const std::string keyText = message.getKey().toXml(), qosText = message.getQos().toXml("");
    DriverClient driver;
    ApiClient api(server, true);
    RawClient raw(server, content, keyText, qosText);
    const auto driverPublish = [&] { driver.publish(message); };
    const auto apiPublish = [&] { api.publish(content, keyText.c_str(), qosText.c_str()); };
    const auto [driverTrip, apiTrip, rawTrip] =
        medianTrips(server, driverPublish, apiPublish, [&] { raw.publish(); });
    // If a driver publish costs the calling thread 12 us and a C API publish 9 us, this gives 3.0.
    const double added = addedCpu(driverPublish, apiPublish);
    // The ratios point opposite ways. Against the C API it is rate over rate, 18000/s to 20000/s
    // giving 0.90; against the raw socket the rates are swapped to compare times, 30000/s to
    // 18000/s giving 1.67.
    std::printf("publish %5zu bytes: driver %s, C API %s, raw socket %s; driver/C API %.2f "
                "(target 0.90), driver adds %.1f us CPU (target 4.0), driver time ratio to raw "
                "%.2f\n",
                contentSize, shown(driverTrip).c_str(), shown(apiTrip).c_str(),
                shown(rawTrip).c_str(), driverTrip.rate / apiTrip.rate, added,
                rawTrip.rate / driverTrip.rate);
}

} // namespace

void measureDriver()
{
    org::quarvel::util::Object_Lifetime_Manager::init();
    Global &global = Global::getInstance();
    global.getProperty().setProperty("log4cplus.rootLogger", "OFF");
    global.getProperty().setProperty("plugin/socket/hostname", "127.0.0.1");
    global.getLog();
    org::quarvel::util::parser::ParserFactory::getFactory().initialize(global);
    measure(100);
    measure(10240);
    // Both calls of measure() have returned, so their clients are gone before fini() runs.
    org::quarvel::util::Object_Lifetime_Manager::fini();
}

} // namespace bench
