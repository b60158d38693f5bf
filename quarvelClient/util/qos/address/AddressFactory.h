#pragma once

#include "quarvelClient/util/parser/XmlHandlerBase.h"
#include "quarvelClient/util/qos/PendingProperty.h"
#include "quarvelClient/util/qos/address/AddressBase.h"

namespace org::quarvel::util::qos::address {

/// Reads an address or callback element into a given address, whose root tag says which of the
/// two. It parses a text itself, or is fed the events of one element by another reader.
class AddressFactory : public parser::XmlHandlerBase {
public:
    explicit AddressFactory(Global &global);
    ~AddressFactory() override;

    /// Starts over with a new target.
    void reset(const AddressBaseRef &address);
    AddressBaseRef getAddress() const;

    /// Returns the given address. After a failure it keeps what was read until then.
    AddressBaseRef readAddress(const std::string &xmlAddress, const AddressBaseRef &address);

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

private:
    void readRoot(const parser::AttributeMap &attrs);
    void readRootAttribute(const std::string &name, const std::string &value);
    void readBurstMode(const parser::AttributeMap &attrs);
    void readCompress(const parser::AttributeMap &attrs);
    void takeRawAddress();

    AddressBaseRef address_;
    PendingProperty attribute_;
    int depth_ = 0; // 1 directly inside the root element
};

} // namespace org::quarvel::util::qos::address
