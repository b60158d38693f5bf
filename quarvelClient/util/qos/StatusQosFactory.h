#pragma once

#include "quarvelClient/util/parser/XmlHandlerBase.h"
#include "quarvelClient/util/qos/StatusQosData.h"

namespace org::quarvel::util::qos {

/// Reads the server's answers. One reader may be shared by several threads.
class StatusQosFactory : public parser::XmlHandlerBase {
public:
    explicit StatusQosFactory(Global &global) : XmlHandlerBase(global), data_(global) {}
    /// A reader keeps nothing from one text to the next, so a copy is simply a new reader.
    StatusQosFactory(const StatusQosFactory &other) : StatusQosFactory(other.global_) {}

    /// An empty text and a text without a qos element give the defaults.
    StatusQosData readObject(const std::string &xmlQos);

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

private:
    void readAttribute(const std::string &element, const std::string &name,
                       const std::string &value);

    StatusQosData data_;
    bool inQos_ = false;
};

} // namespace org::quarvel::util::qos
