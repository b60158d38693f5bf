#pragma once

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/parser/XmlHandlerBase.h"

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace org::quarvel::test {

/// What a parser reported for a text: one line per event, and how the parse ended ("" when it
/// returned). The text between two other events is one line, since the XML library may deliver
/// it in pieces.
struct Reading {
    std::vector<std::string> events;
    std::string outcome;

    bool operator==(const Reading &other) const
    {
        return events == other.events && outcome == other.outcome;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Reading &reading)
{
    for (const std::string &event : reading.events)
        out << "\n  " << event;
    return out << "\n  -> " << (reading.outcome.empty() ? "returned" : reading.outcome);
}

/// How a reader may end a parse early.
enum class Stop { never, stopParse, quarvelException, stdException };

/// Writes the events down. With a stop set, it throws at the given element or document event,
/// counted from 1; pieces of text do not count, so that their number does not matter.
class EventRecorder : public util::parser::XmlHandlerBase {
public:
    EventRecorder(util::Global &global, Stop stop, int stopAt)
        : XmlHandlerBase(global), stop_(stop), stopAt_(stopAt)
    {
    }

    void startDocument() override { add("startDocument"); }
    void endDocument() override { add("endDocument"); }

    void startElement(const std::string &name, const util::parser::AttributeMap &attrs) override
    {
        std::string line = "start [" + name + "]";
        for (const auto &[attribute, value] : attrs)
            line += " [" + attribute + "]=[" + value + "]";
        add(line);
    }

    void endElement(const std::string &name) override { add("end [" + name + "]"); }

    void characters(const std::string &text) override
    {
        if (!inText_)
            reading.events.push_back("text []");
        std::string &line = reading.events.back();
        line.insert(line.size() - 1, text);
        inText_ = true;
    }

    void startCDATA() override { add("startCDATA"); }
    void endCDATA() override { add("endCDATA"); }
    void warning(const std::string &text) override { add("warning " + text); }
    void error(const std::string &text) override { add("error " + text); }

    Reading reading;

private:
    void add(const std::string &event)
    {
        inText_ = false;
        reading.events.push_back(event);
        if (++counted_ != stopAt_)
            return;
        switch (stop_) {
        case Stop::never:
            break;
        case Stop::stopParse:
            throw util::StopParseException();
        case Stop::quarvelException:
            throw util::QuarvelException(util::USER_PUBLISH, "EventRecorder",
                                         "stopped at " + event);
        case Stop::stdException:
            throw std::runtime_error("stopped at " + event);
        }
    }

    Stop stop_;
    int stopAt_;
    int counted_ = 0;
    bool inText_ = false;
};

/// Which way Sax2Parser is to read a text.
enum class Path { chosen, library };

/// Reads the text with a new Sax2Parser, as each parse of a reader does.
inline Reading readEvents(util::Global &global, const std::string &text, Path path,
                          Stop stop = Stop::never, int stopAt = 0)
{
    struct LibraryOrChosen : util::parser::Sax2Parser {
        using Sax2Parser::parseWithLibrary;
        using Sax2Parser::Sax2Parser;
    };

    util::parser::ParserFactory::getFactory().initialize(global);
    EventRecorder recorder(global, stop, stopAt);
    try {
        LibraryOrChosen parser(global, &recorder);
        if (path == Path::library)
            parser.parseWithLibrary(text);
        else
            parser.parse(text);
    } catch (const util::QuarvelException &e) {
        recorder.reading.outcome = e.getErrorCodeStr() + ": " + e.getEmbeddedMessage();
    }
    return recorder.reading;
}

} // namespace org::quarvel::test
