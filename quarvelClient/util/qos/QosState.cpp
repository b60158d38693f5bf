#include "quarvelClient/util/qos/QosState.h"

#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

void QosState::touchRcvTimestamp()
{
    rcvTimestamp_ = TimestampFactory::getInstance().getTimestamp();
}

std::string QosState::stateToXml() const
{
    return "<state" + xml::attribute("id", state_) + xml::optionalAttribute("info", stateInfo_) +
           "/>";
}

} // namespace org::quarvel::util::qos
