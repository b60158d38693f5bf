// Measures the key reader of updates on keys of 50,000 attributes: all in one element, which is
// refused, beside plain keys of the same size and a text of the most attributes per element that
// the XML library reads.
#include "bench/benchSupport.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/parser/Sax2Parser.h"

#include <cstdio>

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
std::pair<double, bool> timeRead(org::quarvel::util::key::MsgKeyFactory &reader,
                                 const std::string &text)
{
    bool refused = false;
    const auto [millis] = medianRates(rounds, [&] {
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
    }
    org::quarvel::util::Object_Lifetime_Manager::fini();
}

} // namespace bench
