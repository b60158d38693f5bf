#include "quarvelClient/util/Priority.h"

#include "quarvelClient/util/lexical_cast.h"

#include <algorithm>
#include <iostream>

namespace org::quarvel::util {

Priority int2Priority(int value)
{
    return static_cast<Priority>(std::clamp<int>(value, MIN_PRIORITY, MAX_PRIORITY));
}

Priority str2Priority(const std::string &text)
{
    static constexpr std::pair<const char *, Priority> names[] = {{"MIN", MIN_PRIORITY},
                                                                  {"LOW", LOW_PRIORITY},
                                                                  {"NORM", NORM_PRIORITY},
                                                                  {"HIGH", HIGH_PRIORITY},
                                                                  {"MAX", MAX_PRIORITY}};
    for (const auto &[name, priority] : names) {
        if (text == name)
            return priority;
    }
    try {
        return int2Priority(lexical_cast<int>(text));
    } catch (const bad_lexical_cast &) {
        std::cerr << "Don't know what to do with priority '" + text +
                         "', returning NORM priority\n";
        return NORM_PRIORITY;
    }
}

} // namespace org::quarvel::util
