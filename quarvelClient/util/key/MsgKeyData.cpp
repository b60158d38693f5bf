#include "quarvelClient/util/key/MsgKeyData.h"

#include "quarvelClient/util/Global.h"

namespace org::quarvel::util::key {

std::string MsgKeyData::getOid() const
{
    return oid_.empty() ? generateOid(global_->getStrippedId()) : oid_;
}

std::string MsgKeyData::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string start = offset + openKeyTag(contentMime_);
    if (clientTags_.empty())
        return start + "/>";
    return start + ">" + offset + extraOffset + Constants::INDENT + clientTags_ + offset + "</key>";
}

} // namespace org::quarvel::util::key
