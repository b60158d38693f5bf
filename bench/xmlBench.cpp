// Measures the key reader of updates on keys of 50,000 attributes: all in one element, which is
// refused, also in an encoding that shifts between character sets, beside plain keys of the same
// size and a text of the most attributes per element that the XML library reads; on a key whose one
// long prefix declaration many children share and on one of many deep chains of elements, with the
// most that the heap held while each was read, as counted by operator new below; and the QoS
// readers on lists of 10,000 and 100,000 entries.
#include "bench/benchSupport.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>

// The sanitizers bring an operator new of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTS_HEAP 0
#elif defined(__has_feature)
#define COUNTS_HEAP !(__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
#else
#define COUNTS_HEAP 1
#endif

namespace {

// The bytes that operator new handed out less those returned, while heapCounting is set; what
// was allocated before and freed during the count makes it smaller.
std::atomic<bool> heapCounting{false};
std::atomic<long long> heapBytes{0};
std::atomic<long long> heapPeak{0};

#if COUNTS_HEAP
void countHeap(void *block, bool added)
{
    if (!block || !heapCounting.load(std::memory_order_relaxed))
        return;
    const auto size = static_cast<long long>(malloc_usable_size(block));
    const long long now = heapBytes.fetch_add(added ? size : -size) + (added ? size : -size);
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}
#endif

} // namespace

#if COUNTS_HEAP
void *operator new(std::size_t size)
{
    void *block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    countHeap(block, true);
    return block;
}

void operator delete(void *block) noexcept
{
    countHeap(block, false);
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    operator delete(block);
}
#endif

namespace bench {
namespace {

using org::quarvel::util::Global;
using org::quarvel::util::parser::Sax2Parser;

constexpr int attributeCount = 50000;

/// A key whose client tags hold the attributes, perElement to an element; with a reference in
/// the text the XML library reads it.
std::string keyWithAttributes(int perElement, bool withReference = false)
{
    std::string text = "<key oid='bench'>";
    for (int i = 0; i < attributeCount; ++i) {
        if (i % perElement == 0)
            text += i == 0 ? "<a" : "/><a";
        text += " n" + std::to_string(i) + "='" + std::to_string(i % 10) + "'";
    }
    return text + "/>" + (withReference ? "&amp;" : "") + "</key>";
}

/// The median time of one read in milliseconds; whether the reader refused the text.
template <class Reader>
std::pair<double, bool> timeRead(Reader &reader, const std::string &text, int roundCount = rounds)
{
    bool refused = false;
    const auto [millis] = medianRates(roundCount, [&] {
        const auto start = Clock::now();
        try {
            reader.readObject(text);
        } catch (const org::quarvel::util::QuarvelException &) {
            refused = true;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    });
    return {millis, refused};
}

/// count entries, each the number between the two pieces.
std::string entries(int count, const char *before, const char *after)
{
    std::string text;
    for (int entry = 0; entry < count; ++entry)
        text.append(before).append(std::to_string(entry)).append(after);
    return text;
}

/// Lists of a QoS, read as the driver reads the server's answers and updates. Reading is linear
/// when ten times the entries take ten times as long.
void measureLists(Global &global)
{
    org::quarvel::util::qos::MsgQosFactory messages(global);
    org::quarvel::util::qos::ConnectQosFactory connects(global);
    const auto readMessage = [&](const std::string &text) { return timeRead(messages, text, 5); };
    const auto readConnect = [&](const std::string &text) { return timeRead(connects, text, 5); };
    const struct {
        const char *what;
        std::string (*text)(int count);
        bool connect;
    } lists[] = {
        {"<address> in a message QoS",
         [](int count) {
             return "<qos><topic><queue relating='history'>" +
                    entries(count, "<address>socket://h:", "</address>") + "</queue></topic></qos>";
         },
         false},
        {"<address> in a connect QoS",
         [](int count) {
             return "<qos><queue relating='connection'>" +
                    entries(count, "<address>socket://h:", "</address>") + "</queue></qos>";
         },
         true},
        {"<callback>",
         [](int count) {
             return "<qos><queue relating='callback'>" +
                    entries(count, "<callback>socket://h:", "</callback>") + "</queue></qos>";
         },
         true},
        {"<serverRef>",
         [](int count) {
             return "<qos>" +
                    entries(count, "<serverRef type='SOCKET'>socket://h:", "</serverRef>") +
                    "</qos>";
         },
         true},
        {"route <node>",
         [](int count) {
             return "<qos><route>" +
                    entries(count, "<node id='n", "' stratum='0' timestamp='1'/>") +
                    "</route></qos>";
         },
         false},
        {"topic <queue> after as many history <address>",
         [](int count) {
             return "<qos><topic><queue relating='history'>" +
                    entries(count, "<address>socket://h:", "</address>") + "</queue>" +
                    entries(count, "<queue relating='msgUnitStore' maxEntries='", "'/>") +
                    "</topic></qos>";
         },
         false},
    };
    for (const auto &list : lists) {
        double millis[2] = {};
        const int counts[2] = {10000, 100000};
        for (int i = 0; i < 2; ++i) {
            const std::string text = list.text(counts[i]);
            const auto [read, refused] = list.connect ? readConnect(text) : readMessage(text);
            require(!refused, std::string("a list of ") + list.what + " was refused");
            millis[i] = read;
        }
        std::printf("reading %d / %d %s: %.1f / %.1f ms, growth %.1f (10 is linear)\n", counts[0],
                    counts[1], list.what, millis[0], millis[1], millis[1] / millis[0]);
    }
}

/// A key of 2,000 children under one 100-KB prefix declaration.
std::string keyOfSharedDeclaration()
{
    std::string text = "<key oid='bench' xmlns:n='" + std::string(100000, 'u') + "'>";
    for (int i = 0; i < 2000; ++i)
        text += "<b/>";
    return text + "</key>";
}

/// A key of 1,000 chains of 250 nested elements, which its client tags hold as 500,000 lines.
std::string keyOfDeepChains()
{
    std::string chain;
    for (int level = 0; level < 250; ++level)
        chain += "<a>";
    for (int level = 0; level < 250; ++level)
        chain += "</a>";
    std::string text = "<key oid='bench'>";
    for (int i = 0; i < 1000; ++i)
        text += chain;
    return text + "</key>";
}

/// The most that the heap grew by during one read, in bytes.
long long heapPeakOfRead(org::quarvel::util::key::MsgKeyFactory &reader, const std::string &text)
{
    heapBytes = 0;
    heapPeak = 0;
    heapCounting = true;
    reader.readObject(text);
    heapCounting = false;
    return heapPeak;
}

} // namespace

void measureXml()
{
    org::quarvel::util::Object_Lifetime_Manager::init();
    Global &global = Global::getInstance();
    global.getProperty().setProperty("log4cplus.rootLogger", "OFF");
    global.getLog();
    org::quarvel::util::parser::ParserFactory::getFactory().initialize(global);
    {
        org::quarvel::util::key::MsgKeyFactory reader(global);
        const struct {
            std::string name;
            std::string text;
            const char *target;
        } keys[] = {
            {"in one element", keyWithAttributes(attributeCount), " (target 50)"},
            {"25 per element, plain", keyWithAttributes(25), ""},
            {std::to_string(Sax2Parser::MAX_ATTRIBUTES) + " per element, by the XML library",
             keyWithAttributes(Sax2Parser::MAX_ATTRIBUTES, true), ""},
        };
        for (const auto &key : keys) {
            const auto [millis, refused] = timeRead(reader, key.text);
            std::printf("key of %d attributes %s (%zu bytes): %s in %.1f ms%s\n", attributeCount,
                        key.name.c_str(), key.text.size(), refused ? "refused" : "read", millis,
                        key.target);
        }
        {
            // Each read follows a text that leaves the encoding in its two-byte set.
            global.getProperty().setProperty("quarvel/encoding", "ISO-2022-JP");
            struct AfterShift {
                org::quarvel::util::key::MsgKeyFactory &reader;
                void readObject(const std::string &text)
                {
                    reader.readObject("<key oid='a'/>\x1b$B");
                    reader.readObject(text);
                }
            } afterShift{reader};
            const auto [millis, refused] = timeRead(afterShift, keys[0].text);
            std::printf("key of %d attributes in one element, in ISO-2022-JP after a text left in "
                        "its two-byte set: %s in %.1f ms (target 50)\n",
                        attributeCount, refused ? "refused" : "read", millis);
            global.getProperty().setProperty("quarvel/encoding", "iso-8859-1");
        }
        const struct {
            const char *name;
            std::string text;
        } heavy[] = {
            {"2000 children under a 100-KB declaration", keyOfSharedDeclaration()},
            {"1000 chains of 250 levels", keyOfDeepChains()},
        };
        for (const auto &key : heavy) {
            const auto [millis, refused] = timeRead(reader, key.text);
            std::printf("key of %s (%zu bytes): %s in %.1f ms, heap peak %.1f MB%s\n", key.name,
                        key.text.size(), refused ? "refused" : "read", millis,
                        static_cast<double>(heapPeakOfRead(reader, key.text)) / 1e6,
                        COUNTS_HEAP ? "" : " (not counted under a sanitizer)");
        }
    }
    measureLists(global);
    org::quarvel::util::Object_Lifetime_Manager::fini();
}

} // namespace bench
