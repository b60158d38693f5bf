#pragma once

#include "quarvelClient/util/XmlQoSBase.h"
#include "quarvelClient/util/qos/SessionQosData.h"

namespace org::quarvel::util::qos {

/// Reads a session element. It parses a text itself, for several threads if need be, or is fed the
/// events of one element by another reader.
class SessionQosFactory : public XmlQoSBase {
public:
    explicit SessionQosFactory(Global &global);

    /// What the text leaves out keeps its configured default.
    SessionQosData readObject(const std::string &xmlQos);

    /// Starts over with the configured defaults.
    void reset();
    const SessionQosData &getData() const { return data_; }

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void characters(const std::string &text) override;
    void endElement(const std::string &name) override;

private:
    void readAttribute(const std::string &name, std::string value);

    SessionQosData data_;
    bool inSession_ = false;
};

} // namespace org::quarvel::util::qos
