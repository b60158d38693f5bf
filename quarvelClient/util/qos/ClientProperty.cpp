/*
 * Stores an application value as text and switches to Base64 when the plain text would not travel
 * well. The constructors that take a value end in setValue(), which encodes when needsEncoding()
 * says so; the getters decode again, guided by the encoding field alone. The type therefore has to
 * be set before the value, since a blob is encoded whatever its content. toXml() writes the stored
 * form, or the decoded one for human readers.
 */
#include "quarvelClient/util/qos/ClientProperty.h"

#include "quarvelClient/util/Base64.h"
#include "quarvelClient/util/parser/XmlText.h"

#include <iostream>

namespace org::quarvel::util::qos {

// Passes through the template constructor, where a null pointer becomes an empty value.
ClientProperty::ClientProperty(const std::string &name, const char *value, const std::string &type)
    : ClientProperty(name, value, type, "", "")
{
}

ClientProperty::ClientProperty(const std::string &name, const std::vector<unsigned char> &value,
                               const std::string &type)
    : ClientProperty(name, value, type, Constants::ENCODING_BASE64, "")
{
}

void ClientProperty::setValue(const std::string &value)
{
    value_ = value;
    // The check reads value_, so the plain text has to be stored first. For "a<b" the '<' asks for
    // encoding, and value_ becomes "YTxi".
    if (needsEncoding()) {
        encoding_ = Constants::ENCODING_BASE64;
        value_ = Base64::Encode(std::vector<unsigned char>(value_.begin(), value_.end()));
    }
}

bool ClientProperty::needsEncoding() const
{
    // Once the encoding is Base64 it stays so: later values are encoded too, even those that could
    // go plain.
    return type_ == Constants::TYPE_BLOB || isBase64() ||
           value_.find_first_of("<&") != std::string::npos ||
           value_.find(xml::CDATA_END) != std::string::npos || xml::hasForbiddenCharacter(value_);
}

std::string ClientProperty::getStringValue() const
{
    if (!isBase64())
        return value_;
    const std::vector<unsigned char> bytes = Base64::Decode(value_);
    return {bytes.begin(), bytes.end()};
}

std::vector<unsigned char> ClientProperty::getValue() const
{
    if (isBase64())
        return Base64::Decode(value_);
    return {value_.begin(), value_.end()};
}

std::string ClientProperty::toXml(const std::string &extraOffset, bool clearText,
                                  const std::string &tagName) const
{
    const std::string start =
        Constants::OFFSET + extraOffset + "<" + tagName + xml::optionalAttribute("name", name_) +
        xml::optionalAttribute("type", type_) + xml::optionalAttribute("encoding", encoding_) +
        xml::optionalAttribute("charset", charset_);
    // An empty value gives an empty-element tag, with or without clearText.
    if (value_.empty())
        return start + "/>";
    return start + ">" + (clearText ? getStringValue() : xml::textValue(value_)) + "</" + tagName +
           ">";
}

std::string ClientProperty::scalarTypeName(const std::type_info &type)
{
    const struct {
        const std::type_info &type;
        const char *name;
    } knownTypes[] = {
        {typeid(bool), Constants::TYPE_BOOLEAN}, {typeid(char), Constants::TYPE_BYTE},
        {typeid(short), Constants::TYPE_SHORT},  {typeid(int), Constants::TYPE_INT},
        {typeid(long), Constants::TYPE_LONG},    {typeid(long long), Constants::TYPE_LONG},
        {typeid(float), Constants::TYPE_FLOAT},  {typeid(double), Constants::TYPE_DOUBLE},
    };
    // A type not in the table, such as unsigned int, ends up as a blob, and setValue() then
    // encodes its text.
    for (const auto &known : knownTypes) {
        if (known.type == type)
            return known.name;
    }
    std::cerr << "Warning: ClientProperty typeid=" << type.name()
              << " is unknown, we handle it as a blob" << std::endl;
    return Constants::TYPE_BLOB;
}

void ClientProperty::warnBlobReadAs(const std::type_info &type)
{
    // Only a warning: the calling getValue() still goes on to convert the decoded text.
    std::cerr << "Sorry, binary data type '" << type.name()
              << "' is not supported using getValue(value), please use "
                 "'std::vector<unsigned char> getValue()' instead"
              << std::endl;
}

std::string dumpPropertyMap(const ClientPropertyMap &properties, const std::string &extraOffset,
                            bool clearText, const std::string &tagName)
{
    std::string out;
    for (const auto &entry : properties)
        out += entry.second.toXml(extraOffset, clearText, tagName);
    return out;
}

} // namespace org::quarvel::util::qos
