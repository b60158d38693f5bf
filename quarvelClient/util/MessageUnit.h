#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/key/KeyData.h"
#include "quarvelClient/util/qos/QosData.h"

#include <string>
#include <vector>

namespace org::quarvel::client::key {
class PublishKey;
}
namespace org::quarvel::client::qos {
class PublishQos;
}

namespace org::quarvel::util {

/// One message: key, content and QoS. The constructors take their own copies of all three; copies
/// of a unit share its key and QoS.
class QUARVEL_CXX_API MessageUnit {
public:
    MessageUnit(const key::KeyData &key, unsigned long len, const unsigned char *content,
                const qos::QosData &qos);
    MessageUnit(const key::KeyData &key, const std::string &content, const qos::QosData &qos);
    MessageUnit(const key::KeyData &key, const std::vector<unsigned char> &content,
                const qos::QosData &qos);
    MessageUnit(const client::key::PublishKey &key, const std::string &content,
                const client::qos::PublishQos &qos);
    MessageUnit(const client::key::PublishKey &key, const std::vector<unsigned char> &content,
                const client::qos::PublishQos &qos);
    MessageUnit(const MessageUnit &other);
    MessageUnit &operator=(const MessageUnit &other);
    virtual ~MessageUnit() = default;

    const key::KeyData &getKey() const { return *key_; }
    ReferenceHolder<key::KeyData> getKeyRef() const { return key_; }
    const qos::QosData &getQos() const { return *qos_; }
    ReferenceHolder<qos::QosData> getQosRef() const { return qos_; }

    /// Null when there is no content.
    const unsigned char *getContent() const { return content_.empty() ? nullptr : content_.data(); }
    unsigned long getContentLen() const { return content_.size(); }
    std::vector<unsigned char> getContentVec() const { return content_; }
    std::string getContentStr() const { return {content_.begin(), content_.end()}; }

    /// An estimate for the limits of queues. It is computed once and handed on to copies, so a
    /// queue subtracts what it added even when the QoS changes in between.
    std::size_t getSizeInBytes() const;

    /// A dump for people: the content stands in it as it is.
    std::string toXml(const std::string &extraOffset = "") const;

private:
    ReferenceHolder<key::KeyData> key_;
    std::vector<unsigned char> content_;
    ReferenceHolder<qos::QosData> qos_;
    mutable std::size_t sizeInBytes_ = 0;
};

} // namespace org::quarvel::util
