/*
 * Collects an element's text as a list of runs, plain or CDATA, to be read as a value or written
 * again as XML.
 */
#include "quarvelClient/util/parser/CharacterBuffer.h"

#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/XmlEscape.h"

namespace org::quarvel::util::parser {

void CharacterBuffer::append(const std::string &text)
{
    if (runs_.empty() || runs_.back().isCdata != inCdata_)
        runs_.push_back({inCdata_, {}});
    runs_.back().text += text;
}

void CharacterBuffer::startCdata()
{
    inCdata_ = true;
    // Opened before any text arrives, so an empty section still shows in markup() and two adjacent
    // sections stay apart.
    runs_.push_back({true, {}});
}

void CharacterBuffer::endCdata()
{
    inCdata_ = false;
}

std::string CharacterBuffer::text() const
{
    std::string out;
    for (const Run &run : trimmedRuns())
        out += run.text;
    return out;
}

std::string CharacterBuffer::markup() const
{
    std::string out;
    for (const Run &run : trimmedRuns())
        out += run.isCdata ? XmlEscape::cdata(run.text) : XmlEscape::text(run.text);
    return out;
}

std::vector<CharacterBuffer::Run> CharacterBuffer::trimmedRuns() const
{
    // A copy, so reading leaves the buffer unchanged. Blanks next to an inner CDATA section stay,
    // as the trimming touches just the two outer ends.
    std::vector<Run> runs = runs_;
    if (!runs.empty() && !runs.front().isCdata)
        StringTrim::trimStart(runs.front().text);
    if (!runs.empty() && !runs.back().isCdata)
        StringTrim::trimEnd(runs.back().text);
    return runs;
}

} // namespace org::quarvel::util::parser
