#pragma once

#include <string>
#include <vector>

namespace org::quarvel::util::parser {

/// The character data of one element, collected from the pieces in which the parser delivers it.
/// White space around the whole text is dropped on reading; inside CDATA it is kept.
class CharacterBuffer {
public:
    void append(const std::string &text);
    void startCdata();
    void endCdata();
    void clear() { runs_.clear(); }
    bool empty() const { return runs_.empty(); }

    /// The value that the element holds, without CDATA markers.
    std::string text() const;

    /// The content as XML again: plain text escaped, CDATA sections with their markers.
    std::string markup() const;

private:
    struct Run {
        bool isCdata;
        std::string text;
    };

    std::vector<Run> trimmedRuns() const;

    std::vector<Run> runs_;
    bool inCdata_ = false;
};

} // namespace org::quarvel::util::parser
