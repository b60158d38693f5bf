// Measures every layer against the test server on loopback, as rates and as ratios to the bare
// socket: the C API here, the socket driver, the zlib stream, the client queue, the client
// facade and the XML reader in files of their own.
#include "bench/benchSupport.h"

#include <cstdio>

using namespace testserver;

namespace bench {
// In files of their own.
void measureDriver();
void measureZlib();
void measureQueues();
void measureFacade();
void measureXml();
} // namespace bench

namespace {

using namespace bench;

constexpr int updateCount = 20000;

void measureRoundTrips(size_t contentSize)
{
    TestServer server(serverOptions());
    std::string content(contentSize, 'x');
    ApiClient api(server, true);
    RawClient raw(server, content);
    const auto [apiRate, rawRate] =
        medianTripRates([&] { api.publish(content); }, [&] { raw.publish(); });
    std::printf("publish %5zu bytes: C API %7.0f/s, raw socket %7.0f/s, time ratio %.2f\n",
                contentSize, apiRate, rawRate, rawRate / apiRate);
}

void measureUpdates(bool multiThreaded)
{
    TestServer server(serverOptions());
    ApiClient api(server, multiThreaded);
    Peer &peer = server.peer();
    const std::vector<Unit> units{{qos, key, std::string(100, 'x')}};
    auto start = Clock::now();
    for (int i = 0; i < updateCount; i++)
        peer.invoke("update", units);
    awaitCount(api.updates(), updateCount, start);
    std::printf("updates   100 bytes: %7.0f/s %s\n", perSecond(updateCount, start),
                multiThreaded ? "on a thread each" : "on the callback thread");
}

} // namespace

int main()
{
    try {
        measureRoundTrips(100);
        measureRoundTrips(10240);
        measureUpdates(true);
        measureUpdates(false);
        measureDriver();
        measureZlib();
        measureQueues();
        measureFacade();
        measureXml();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quarvelBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
