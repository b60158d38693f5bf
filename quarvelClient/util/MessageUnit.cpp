/*
 * Builds and copies messages made of key, content and QoS. The constructors lead to the first one,
 * which clones key and QoS and copies the bytes, while copies of a unit share the clones and take
 * over the computed size.
 */
#include "quarvelClient/util/MessageUnit.h"

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"

namespace org::quarvel::util {

MessageUnit::MessageUnit(const key::KeyData &key, unsigned long len, const unsigned char *content,
                         const qos::QosData &qos)
    : key_(key.getClone()), content_(content, content ? content + len : content),
      qos_(qos.getClone())
{
}

MessageUnit::MessageUnit(const key::KeyData &key, const std::string &content,
                         const qos::QosData &qos)
    : MessageUnit(key, content.size(), reinterpret_cast<const unsigned char *>(content.data()), qos)
{
}

MessageUnit::MessageUnit(const key::KeyData &key, const std::vector<unsigned char> &content,
                         const qos::QosData &qos)
    : MessageUnit(key, content.size(), content.data(), qos)
{
}

MessageUnit::MessageUnit(const client::key::PublishKey &key, const std::string &content,
                         const client::qos::PublishQos &qos)
    : MessageUnit(key.getData(), content, qos.getData())
{
}

MessageUnit::MessageUnit(const client::key::PublishKey &key,
                         const std::vector<unsigned char> &content,
                         const client::qos::PublishQos &qos)
    : MessageUnit(key.getData(), content, qos.getData())
{
}

MessageUnit::MessageUnit(const MessageUnit &other)
    : key_(other.key_), content_(other.content_), qos_(other.qos_),
      sizeInBytes_(other.getSizeInBytes())
{
}

MessageUnit &MessageUnit::operator=(const MessageUnit &other)
{
    sizeInBytes_ = other.getSizeInBytes();
    content_ = other.content_;
    key_ = other.key_;
    qos_ = other.qos_;
    return *this;
}

std::size_t MessageUnit::getSizeInBytes() const
{
    constexpr std::size_t objectOverhead = 306;
    // 0 means not computed yet, which no real sum equals because of the fixed overhead. Content of
    // 10 bytes, a key of 20 and a QoS of 30 give 366, and later changes to key or QoS leave it at
    // that.
    if (sizeInBytes_ == 0)
        sizeInBytes_ = content_.size() + key_->size() + qos_->size() + objectOverhead;
    return sizeInBytes_;
}

std::string MessageUnit::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string indent = Constants::INDENT + extraOffset;
    std::string out = offset + "<MessageUnit>" + key_->toXml(indent);
    // Empty content leaves out the whole element instead of writing an empty one.
    if (!content_.empty())
        out += offset + " <content>" + getContentStr() + "</content>";
    return out + qos_->toXml(indent) + offset + "</MessageUnit>";
}

} // namespace org::quarvel::util
