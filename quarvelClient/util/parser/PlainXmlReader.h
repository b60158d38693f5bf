#pragma once

#include <string_view>

namespace org::quarvel::util::parser {

class XmlHandlerBase;

/// Reads plain documents without the XML library, whose set-up for each text costs several times
/// what reading a short key or QoS takes.
///
/// A plain document is one root element, with nothing but white space around it, made of
/// elements, attributes and text alone: printable ASCII, blank, tab and line feed; no reference,
/// comment, CDATA section, processing instruction, XML declaration or DOCTYPE, and no "]]>";
/// names of ASCII letters, digits and "._:-" that start with a letter or "_" but not with "xml"
/// in any case; attribute values in quotes without "<", tab or line feed, and no attribute twice
/// in one element. Every such text is well-formed, and the XML library reports for it the same
/// events as readElements(). Anything else is left to the library.
class PlainXmlReader {
public:
    /// True when the text is a plain document whose elements nest at most maxDepth deep (and at
    /// most 256, whatever maxDepth says).
    static bool accepts(std::string_view text, int maxDepth);

    /// Reports the events between the start and the end of an accepted document to the handler:
    /// names as they stand, attribute values trimmed, each run of text as one piece. Whatever
    /// the handler throws passes unchanged. The text must be one that accepts() took.
    static void readElements(std::string_view text, int maxDepth, XmlHandlerBase &handler);
};

} // namespace org::quarvel::util::parser
