#include "quarvelClient/util/StringTrim.h"

#include "quarvelClient/util/lexical_cast.h"

namespace org::quarvel::util {

std::string &StringTrim::toLowerCase(std::string &text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string StringTrim::replaceAll(const std::string &text, const std::string &from,
                                   const std::string &to)
{
    if (from.empty() || to.empty())
        return text;
    std::string result;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos;
         start = hit + from.size())
        result.append(text, start, hit - start).append(to);
    return result.append(text, start);
}

bool StringTrim::isTrue(const std::string &text)
{
    return lexical_cast<bool>(trim(text));
}

bool StringTrim::isTrue(const std::string &text, bool defaultValue)
{
    const std::string word = trim(text);
    if (word == "0" || word == "false" || word == "FALSE")
        return false;
    return lexical_cast<bool>(word) || defaultValue;
}

bool StringTrim::isTrueTrim(std::string &text)
{
    trim(text);
    return text.empty() || lexical_cast<bool>(text);
}

std::string StringTrim::trimStart(const char *text)
{
    std::string copy = text ? text : "";
    return trimStart(copy);
}

std::string &StringTrim::trimStart(std::string &text)
{
    return text.erase(0, text.find_first_not_of(WHITE_SPACE));
}

std::string StringTrim::trimEnd(const char *text)
{
    std::string copy = text ? text : "";
    return trimEnd(copy);
}

std::string &StringTrim::trimEnd(std::string &text)
{
    const std::size_t last = text.find_last_not_of(WHITE_SPACE);
    return text.erase(last == std::string::npos ? 0 : last + 1);
}

std::string StringTrim::trim(const char *text)
{
    return trim(std::string(text ? text : ""));
}

void StringTrim::trim(std::string &text)
{
    trimStart(trimEnd(text));
}

std::string StringTrim::trim(const std::string &text)
{
    std::string copy = text;
    trim(copy);
    return copy;
}

} // namespace org::quarvel::util
