#pragma once

#include "quarvelClient/authentication/SecurityQos.h"
#include "quarvelClient/util/parser/XmlHandlerBase.h"

namespace org::quarvel::authentication {

/// Reads a securityService element. One reader may be shared by several threads.
class SecurityQosFactory : public util::parser::XmlHandlerBase {
public:
    explicit SecurityQosFactory(util::Global &global);

    /// What the text leaves out keeps its configured default. A user name and a password inside
    /// CDATA are taken literally, as SecurityQos::toXml() writes them.
    SecurityQos parse(const std::string &xmlSecurity);

    void startElement(const std::string &name, const util::parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

private:
    SecurityQos securityQos_;
};

} // namespace org::quarvel::authentication
