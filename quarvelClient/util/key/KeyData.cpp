#include "quarvelClient/util/key/KeyData.h"

#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::key {

std::string KeyData::getContentMime() const
{
    return contentMime_.empty() ? CONTENTMIME_DEFAULT : contentMime_;
}

bool KeyData::isInternal() const
{
    return oidStartsWith(Constants::INTERNAL_OID_PREFIX_FOR_CORE);
}

bool KeyData::isPluginInternal() const
{
    return oidStartsWith(Constants::INTERNAL_OID_PREFIX_FOR_PLUGINS) && !isInternal();
}

bool KeyData::isAdministrative() const
{
    return oidStartsWith(Constants::INTERNAL_OID_ADMIN_CMD);
}

std::string KeyData::generateOid(const std::string &prefix) const
{
    oid_ += prefix + "-" + std::to_string(TimestampFactory::getInstance().getTimestamp());
    isGeneratedOid_ = true;
    return oid_;
}

std::string KeyData::toXml(const std::string &) const
{
    return "<error>KeyData::toXml: PLEASE IMPLEMENT IN_BASE CLASS</error>";
}

void KeyData::openKeyTag(std::string &out, const std::string &contentMime) const
{
    out.append("<key");
    xml::appendAttribute(out, "oid", oid_);
    xml::appendOptionalAttribute(out, "contentMime", contentMime);
    xml::appendOptionalAttribute(out, "contentMimeExtended", contentMimeExtended_);
    xml::appendOptionalAttribute(out, "domain", domain_);
}

} // namespace org::quarvel::util::key
