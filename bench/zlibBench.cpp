// Measures the C API over a "zlib:stream" connection beside a plain one, and the floor of that:
// deflate and inflate of the same messages on streams of their own, without a socket.
#include "bench/benchSupport.h"

#include <cstdio>

#include <zlib.h>

namespace bench {
namespace {

/// About 10 KB of an XML document whose values vary, as a payload would.
std::string xmlLike()
{
    std::string text = "<orders>";
    uint32_t state = 1;
    while (text.size() < 10240) {
        state = state * 1664525 + 1013904223;
        text += "<order id='" + std::to_string(state % 100000) + "' state='" +
                (state & 1 ? "open" : "done") + "'><item>part-" + std::to_string(state >> 20) +
                "</item><amount>" + std::to_string(state % 997) + "</amount></order>";
    }
    return text + "</orders>";
}

/// One direction of a connection: a deflating end and an inflating end.
class Channel {
public:
    Channel()
    {
        require(deflateInit(&deflater_, Z_DEFAULT_COMPRESSION) == Z_OK &&
                    inflateInit(&inflater_) == Z_OK,
                "no zlib stream");
    }
    ~Channel()
    {
        deflateEnd(&deflater_);
        inflateEnd(&inflater_);
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    /// The message through both ends, flushed so that it can be read at once.
    void pass(const std::string &message)
    {
        compressed_.resize(deflateBound(&deflater_, message.size()) + 64);
        deflater_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(message.data()));
        deflater_.avail_in = static_cast<uInt>(message.size());
        deflater_.next_out = reinterpret_cast<Bytef *>(compressed_.data());
        deflater_.avail_out = static_cast<uInt>(compressed_.size());
        require(deflate(&deflater_, Z_SYNC_FLUSH) == Z_OK && deflater_.avail_in == 0, "deflate");

        restored_.resize(message.size());
        inflater_.next_in = reinterpret_cast<Bytef *>(compressed_.data());
        inflater_.avail_in = static_cast<uInt>(compressed_.size() - deflater_.avail_out);
        inflater_.next_out = reinterpret_cast<Bytef *>(restored_.data());
        inflater_.avail_out = static_cast<uInt>(restored_.size());
        int result = inflate(&inflater_, Z_SYNC_FLUSH);
        require((result == Z_OK || result == Z_BUF_ERROR) && inflater_.avail_out == 0, "inflate");
    }

private:
    z_stream deflater_{};
    z_stream inflater_{};
    std::string compressed_;
    std::string restored_;
};

} // namespace

void measureZlib()
{
    testserver::TestServer plainServer(serverOptions());
    testserver::Options zlibOptions = serverOptions();
    zlibOptions.zlib = true;
    testserver::TestServer zlibServer(zlibOptions);
    std::string text = xmlLike();
    ApiClient plain(plainServer, true);
    ApiClient zlib(zlibServer, true, {"-plugin/socket/compress/type", "zlib:stream"});

    const std::string request =
        testserver::encodeFrame({'I', "10000", "publish", "sessionId:0123456789abcdef",
                                 testserver::encodeUnits({{qos, key, text}})});
    const std::string reply =
        testserver::encodeFrame({'R', "10000", "publish", "sessionId:0123456789abcdef",
                                 "<qos><state id='OK'/><key oid='bench'/></qos>"});
    // The floor: what both ends of a compressed round trip do, on new streams each round.
    const auto [plainRate, zlibRate, bareRate] = medianRates(
        rounds, [&] { return tripsPerSecond([&] { plain.publish(text); }); },
        [&] { return tripsPerSecond([&] { zlib.publish(text); }); },
        [&] {
            Channel out, back;
            return tripsPerSecond([&] {
                out.pass(request);
                back.pass(reply);
            });
        });
    const double floor = 1 / bareRate;
    const double extra = 1 / zlibRate - 1 / plainRate;
    std::printf("publish %5zu bytes of XML: C API plain %7.0f/s, zlib:stream %7.0f/s; zlib adds "
                "%.1f us, bare deflate and inflate %.1f us, ratio %.2f (target 1.10)\n",
                text.size(), plainRate, zlibRate, extra * 1e6, floor * 1e6, extra / floor);
}

} // namespace bench
