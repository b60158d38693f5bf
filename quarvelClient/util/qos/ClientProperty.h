#pragma once

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/lexical_cast.h"

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace org::quarvel::util::qos {

/// A named, typed application value that travels in a QoS or an address. The value is held as
/// text, Base64 encoded when it cannot travel as plain character data.
class QUARVEL_CXX_API ClientProperty {
public:
    /// For the XML readers: the value follows with setValueRaw(). The flag only tells this form
    /// apart; it is a template so that a literal name cannot be mistaken for it.
    template <class Flag, class = std::enable_if_t<std::is_same_v<Flag, bool>>>
    ClientProperty(Flag, const std::string &name, const std::string &type,
                   const std::string &encoding, const std::string &charset)
        : name_(name), encoding_(encoding), type_(type), charset_(charset)
    {
    }

    ClientProperty(const std::string &name, const char *value, const std::string &type = "");
    ClientProperty(const std::string &name, const std::vector<unsigned char> &value,
                   const std::string &type = "");

    /// An empty type is derived from T. The value is given plain, whatever the encoding.
    template <class T>
    ClientProperty(const std::string &name, const T &value, const std::string &type = "",
                   const std::string &encoding = "", const std::string &charset = "")
        : ClientProperty(true, name, type.empty() ? deriveTypeName<T>() : type, encoding, charset)
    {
        setValue(toText(value));
    }

    const std::string &getName() const { return name_; }
    /// Empty for a string.
    std::string getType() const { return type_; }
    std::string getEncoding() const { return encoding_; }
    bool isBase64() const { return encoding_ == Constants::ENCODING_BASE64; }
    std::string getCharset() const { return charset_; }
    void setCharset(const std::string &charset) { charset_ = charset; }

    /// Takes a plain value and encodes it when needed.
    void setValue(const std::string &value);
    /// The stored text, encoded or not as getEncoding() says.
    void setValueRaw(const std::string &value) { value_ = value; }
    std::string getValueRaw() const { return value_; }

    /// The decoded value.
    std::string getStringValue() const;
    std::vector<unsigned char> getValue() const;
    /// Throws bad_lexical_cast when the value is not a T. A byte vector takes the decoded bytes.
    template <class T>
    void getValue(T &value) const
    {
        if constexpr (isByteVector<T>) {
            const std::vector<unsigned char> bytes = getValue();
            value.assign(bytes.begin(), bytes.end());
        } else {
            if (isBase64() && type_ == Constants::TYPE_BLOB)
                warnBlobReadAs(typeid(T));
            value = lexical_cast<T>(getStringValue());
        }
    }

    /// With clearText the value is shown decoded and unescaped: for people, not for a parser.
    std::string toXml(const std::string &extraOffset = "", bool clearText = false,
                      const std::string &tagName = "clientProperty") const;

private:
    template <class T>
    static constexpr bool isText = std::is_convertible_v<const T &, std::string_view>;
    template <class T>
    static constexpr bool isBytePointer = std::is_convertible_v<const T &, const unsigned char *>;
    template <class T>
    static constexpr bool isByteVector =
        std::is_same_v<T, std::vector<char>> || std::is_same_v<T, std::vector<unsigned char>>;

    template <class T>
    static std::string deriveTypeName()
    {
        if (isText<T>)
            return "";
        if (isBytePointer<T> || isByteVector<T>)
            return Constants::TYPE_BLOB;
        return scalarTypeName(typeid(T));
    }

    template <class T>
    static std::string toText(const T &value)
    {
        if constexpr (std::is_convertible_v<const T &, const char *>)
            return fromCText(value);
        else if constexpr (isBytePointer<T>)
            return fromCText(reinterpret_cast<const char *>(value));
        else if constexpr (isText<T> || isByteVector<T>)
            return std::string(value.begin(), value.end());
        else
            return lexical_cast<std::string>(value);
    }

    static std::string fromCText(const char *text) { return text ? text : ""; }
    static std::string scalarTypeName(const std::type_info &type);
    static void warnBlobReadAs(const std::type_info &type);
    bool needsEncoding() const;

    std::string name_;
    std::string value_;
    std::string encoding_;
    std::string type_;
    std::string charset_;
};

using ClientPropertyMap = std::map<std::string, ClientProperty>;

/// The XML of all properties, in the order of their names.
QUARVEL_CXX_API std::string dumpPropertyMap(const ClientPropertyMap &properties,
                                            const std::string &extraOffset, bool clearText,
                                            const std::string &tagName = "clientProperty");

} // namespace org::quarvel::util::qos
