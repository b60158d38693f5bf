#pragma once

#include "quarvelClient/util/qos/address/AddressFactory.h"
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"

namespace org::quarvel::util::qos::storage {

/// Reads a queue element with its addresses. It parses a text itself, for several threads if need
/// be, or is fed the events of one element by another reader.
class QueuePropertyFactory : public parser::XmlHandlerBase {
public:
    explicit QueuePropertyFactory(Global &global);

    /// The last address in the text comes first in the result.
    QueuePropertyBase readObject(const std::string &xmlQueue);

    /// Starts over; the next element is taken as a queue, whatever its name.
    void reset();
    /// The settings of the queue element that started last, the last address read first.
    QueuePropertyBase getQueueProperty() const;

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

private:
    void startAddress(const address::AddressBaseRef &target, const std::string &name,
                      const parser::AttributeMap &attrs);
    void startQueue(const parser::AttributeMap &attrs);
    void readAttribute(const std::string &name, const std::string &value);

    QueuePropertyBase property_; // its addresses in the order read
    address::AddressFactory addressFactory_;
    bool hasQueue_ = false;
};

} // namespace org::quarvel::util::qos::storage
