#pragma once

#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/parser/XmlHandlerBase.h"

namespace org::quarvel::util {

/// Base of readers that need to know whether they are inside the qos element.
class XmlQoSBase : public parser::XmlHandlerBase, public ReferenceCounterBase {
public:
    explicit XmlQoSBase(Global &global);

    void startDocument() override;
    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

protected:
    /// True when the element was "qos" and is dealt with; the derived reader handles the others.
    bool startElementBase(const std::string &name, const parser::AttributeMap &attrs);
    bool endElementBase(const std::string &name);

    bool inQos_ = false;
};

} // namespace org::quarvel::util
