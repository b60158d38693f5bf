#include "quarvelClient/util/StringStripper.h"

namespace org::quarvel::util {

std::vector<std::string> StringStripper::strip(const std::string &text) const
{
    if (separator_.empty())
        return {text};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(separator_, start)) != std::string::npos;
         start = hit + separator_.size())
        pieces.push_back(text.substr(start, hit - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace org::quarvel::util
