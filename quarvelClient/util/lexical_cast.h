#pragma once

#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace org::quarvel::util {

class bad_lexical_cast : public std::bad_cast {
public:
    bad_lexical_cast(const std::type_info &source, const std::type_info &target);
    const char *what() const noexcept override;

private:
    char text_[256];
};

namespace detail {

/// "true" or "false", valid for the life of the process.
const std::string &boolText(bool value);
bool isTrueWord(const std::string &text);
bool isTrueWord(const char *text);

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

template <typename Target, typename Source>
Target streamCast(const Source &source)
{
    std::stringstream stream;
    stream.imbue(std::locale::classic());
    stream.unsetf(std::ios::skipws);
    if constexpr (std::is_arithmetic_v<Target>)
        stream.precision(std::numeric_limits<Target>::digits10 + 1);
    else if constexpr (std::is_arithmetic_v<Source>)
        stream.precision(std::numeric_limits<Source>::digits10 + 1);

    if (stream << source) {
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

/// Converts through the value's text, independent of the process's locale.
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
