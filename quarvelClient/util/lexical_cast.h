#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace org::quarvel::util {

class QUARVEL_CXX_API bad_lexical_cast : public std::bad_cast {
public:
    bad_lexical_cast(const std::type_info &source, const std::type_info &target);
    const char *what() const noexcept override;

private:
    char text_[256];
};

namespace detail {

/// "true" or "false", valid for the life of the process.
QUARVEL_CXX_API const std::string &boolText(bool value);
QUARVEL_CXX_API bool isTrueWord(const std::string &text);
QUARVEL_CXX_API bool isTrueWord(const char *text);

/// Reads a value that fills the stream, apart from trailing white space.
template <typename Target>
bool readWhole(std::istream &in, Target &value)
{
    // A stream would wrap a negative number around.
    const bool negative = std::is_unsigned_v<Target> && in.peek() == '-';
    if (!(in >> value))
        return false;
    if constexpr (std::is_unsigned_v<Target>) {
        if (negative && value != 0)
            return false;
    }
    return in.eof() || (in >> std::ws).eof();
}

/// The shortest text, of digits10 to max_digits10 digits, that reads back as the same value.
template <typename Floating>
std::string exactText(Floating value)
{
    for (int digits = std::numeric_limits<Floating>::digits10;; digits++) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(digits);
        out << value;
        if (digits >= std::numeric_limits<Floating>::max_digits10)
            return out.str();
        std::istringstream in(out.str());
        in.imbue(std::locale::classic());
        Floating back{};
        if (in >> back && back == value)
            return out.str();
    }
}

template <typename Target, typename Source>
Target streamCast(const Source &source)
{
    std::stringstream stream;
    stream.imbue(std::locale::classic());
    stream.unsetf(std::ios::skipws);

    bool written = false;
    if constexpr (std::is_floating_point_v<Source>)
        written = static_cast<bool>(stream << exactText(source));
    else
        written = static_cast<bool>(stream << source);
    if (written) {
        if constexpr (std::is_same_v<Target, std::string>) {
            return stream.str();
        } else {
            Target value{};
            if (readWhole(stream, value))
                return value;
        }
    }
    throw bad_lexical_cast(typeid(Source), typeid(Target));
}

} // namespace detail

/// Converts through the value's text, independent of the process's locale. A float or double is
/// written with as many digits as it takes to read back the same value.
/// A number must be the whole text (trailing white space aside) and fit the target, or
/// bad_lexical_cast is thrown. A bool is written as "true" or "false"; a text read as bool is
/// true for exactly "1", "true" and "TRUE", and never fails.
template <typename Target, typename Source>
Target lexical_cast(const Source &source)
{
    constexpr bool fromBool = std::is_same_v<Source, bool>;
    constexpr bool toString = std::is_same_v<Target, std::string>;
    if constexpr (fromBool && toString)
        return detail::boolText(source);
    else if constexpr (fromBool && std::is_same_v<Target, const char *>)
        return detail::boolText(source).c_str();
    else if constexpr (std::is_same_v<Target, bool> && std::is_convertible_v<Source, std::string>)
        return detail::isTrueWord(source);
    else if constexpr (toString && std::is_same_v<Source, std::string>)
        return source;
    else
        return detail::streamCast<Target>(source);
}

} // namespace org::quarvel::util
