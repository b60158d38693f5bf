/*
 * Holds the parts of the text conversion that need no template: the error's message, the two texts
 * of a bool and the test for a true word.
 */
#include "quarvelClient/util/lexical_cast.h"

#include <cstdio>

namespace org::quarvel::util {

bad_lexical_cast::bad_lexical_cast(const std::type_info &source, const std::type_info &target)
{
    // Each type name is cut at 50 characters, so the whole message fits into text_.
    std::snprintf(
        text_, sizeof text_,
        "bad lexical cast: source type value '%.50s' could not be interpreted as target '%.50s'",
        source.name(), target.name());
}

const char *bad_lexical_cast::what() const noexcept
{
    return text_;
}

const std::string &detail::boolText(bool value)
{
    static const auto *const texts = new std::string[2]{"false", "true"};
    return texts[value];
}

bool detail::isTrueWord(const std::string &text)
{
    return text == "1" || text == "true" || text == "TRUE";
}

bool detail::isTrueWord(const char *text)
{
    // A null pointer reads as false.
    return text && isTrueWord(std::string(text));
}

} // namespace org::quarvel::util
