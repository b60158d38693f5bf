#include "quarvelClient/util/qos/QosState.h"

#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

void QosState::touchRcvTimestamp()
{
    rcvTimestamp_ = TimestampFactory::getInstance().getTimestamp();
}

void QosState::stateToXml(std::string &out) const
{
    out.append("<state");
    xml::appendAttribute(out, "id", state_);
    xml::appendOptionalAttribute(out, "info", stateInfo_);
    out.append("/>");
}

} // namespace org::quarvel::util::qos
