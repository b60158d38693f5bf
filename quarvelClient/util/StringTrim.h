#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {

/// Text helpers. White space and case are those of the "C" locale, whatever the process has set.
class QUARVEL_CXX_API StringTrim {
public:
    /// What the trims drop at either end.
    static constexpr const char *WHITE_SPACE = " \t\n\v\f\r";

    static std::string &toLowerCase(std::string &text);

    /// Inserted text is not searched again. An empty `from` or `to` leaves the text as it is.
    static std::string replaceAll(const std::string &text, const std::string &from,
                                  const std::string &to);

    /// True for "1", "true" and "TRUE", after trimming.
    static bool isTrue(const std::string &text);
    /// As above, false for "0", "false" and "FALSE", and the default for anything else.
    static bool isTrue(const std::string &text, bool defaultValue);
    /// Trims in place. An empty text is true, as an empty XML flag element is.
    static bool isTrueTrim(std::string &text);

    // The C text forms take a null pointer as the empty text.
    static std::string trimStart(const char *text);
    static std::string &trimStart(std::string &text);
    static std::string trimEnd(const char *text);
    static std::string &trimEnd(std::string &text);
    static std::string trim(const char *text);
    static void trim(std::string &text);
    static std::string trim(const std::string &text);
};

} // namespace org::quarvel::util
