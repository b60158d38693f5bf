// Measures every layer against the test server on loopback, as rates, as ratios to the bare
// socket and as the client's CPU time per request: the C API here, the socket driver, the zlib
// stream, the client queue, the client facade and the XML reader in files of their own.
#include "bench/benchSupport.h"

#include <algorithm>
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

// Large messages take fewer trips, so that each size moves about the same number of bytes.
int tripsFor(size_t contentSize)
{
    return static_cast<int>(std::clamp<size_t>((100 << 20) / contentSize, 100, tripsPerRound));
}

void measureRoundTrips(size_t contentSize)
{
    TestServer server(serverOptions());
    std::string content(contentSize, 'x');
    ApiClient api(server, true);
    ApiClient sleeper(server, true);
    sleeper.sleepForAnswers();
    RawClient raw(server, content);
    const auto [apiTrip, sleeperTrip, rawTrip] = medianTripsOf(
        server, tripsFor(contentSize), [&] { api.publish(content); },
        [&] { sleeper.publish(content); }, [&] { raw.publish(); });
    std::printf("publish %7zu bytes: C API %s, raw socket %s; time ratio %.2f\n"
                "                      C API asleep until each answer %s: polling for the answer "
                "costs %.1f us CPU\n",
                contentSize, shown(apiTrip).c_str(), shown(rawTrip).c_str(),
                rawTrip.rate / apiTrip.rate, shown(sleeperTrip).c_str(),
                apiTrip.cpu - sleeperTrip.cpu);
}

// The server sends one prepared frame again and again, so that its own encoding costs nothing.
void measureUpdates(size_t contentSize, int count, bool multiThreaded)
{
    TestServer server(serverOptions());
    ApiClient api(server, multiThreaded);
    Peer &peer = server.peer();
    const std::string frame =
        encodeFrame({'I', "server:1", "update", peer.callbackSessionId(),
                     encodeUnits({{qos, key, std::string(contentSize, 'x')}})});
    auto start = Clock::now();
    for (int i = 0; i < count; i++)
        require(peer.sendBytes(frame), "the client has gone");
    awaitCount(api.updates(), count, start);
    std::printf("updates %7zu bytes: %7.0f/s %s\n", contentSize, perSecond(count, start),
                multiThreaded ? "on a thread each" : "on the callback thread");
}

} // namespace

int main()
{
    try {
        for (size_t size : {100, 10240, 102400, 1 << 20})
            measureRoundTrips(size);
        measureUpdates(100, 20000, true);
        measureUpdates(100, 20000, false);
        measureUpdates(1 << 20, 300, true);
        measureUpdates(1 << 20, 300, false);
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
