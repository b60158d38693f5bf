#include "quarvelClient/util/key/MsgKeyData.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::key {

std::string MsgKeyData::getOid() const
{
    return oid_.empty() ? generateOid(global_->getStrippedId()) : oid_;
}

std::string MsgKeyData::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    std::string out;
    out.reserve(offset.size() + 64 + oid_.size() + clientTags_.size());
    out.append(offset);
    openKeyTag(out, contentMime_);
    for (const auto &[name, value] : namespaces_)
        xml::appendAttribute(out, name, value);
    if (clientTags_.empty()) {
        out.append("/>");
        return out;
    }
    out.append(">").append(offset).append(extraOffset).append(Constants::INDENT);
    out.append(clientTags_).append(offset).append("</key>");
    return out;
}

} // namespace org::quarvel::util::key
