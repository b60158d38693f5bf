#pragma once

#include "quarvelClient/util/lexical_cast.h"

#include <initializer_list>
#include <string>

namespace org::quarvel::util::qos {

/// One entry of a usage text: the option with its default and a remark, then the explanation.
template <class T>
std::string optionHelp(const std::string &key, T defaultValue,
                       std::initializer_list<const char *> explanation, const char *remark = "")
{
    std::string text = "   -" + key + " [" + lexical_cast<std::string>(defaultValue) + "]" + remark;
    for (const char *line : explanation)
        text += "\n" + std::string(23, ' ') + line;
    return text + "\n";
}

} // namespace org::quarvel::util::qos
