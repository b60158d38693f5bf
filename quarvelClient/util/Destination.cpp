#include "quarvelClient/util/Destination.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util {

Destination::Destination(Global &global, const SessionName &sessionName,
                         const std::string &queryType, bool forceQueuing)
    : Destination(global, sessionName.getAbsoluteName(), queryType, forceQueuing)
{
}

Destination::Destination(Global &global, const std::string &address, const std::string &queryType,
                         bool forceQueuing)
    : log_(global.getLog("org.quarvel.util")), destination_(global, address), queryType_(queryType),
      forceQueuing_(forceQueuing)
{
}

void Destination::setQueryType(const std::string &queryType)
{
    if (queryType == Constants::EXACT || queryType == Constants::XPATH)
        queryType_ = queryType;
    else
        log_->error("Destination",
                    "Sorry, destination queryType='" + queryType + "' is not supported");
}

std::string Destination::toXml(const std::string &extraOffset) const
{
    return Constants::OFFSET + extraOffset + "<destination" +
           xml::attribute("queryType", queryType_) +
           xml::boolAttribute("forceQueuing", forceQueuing_) + ">" +
           xml::textValue(destination_->getAbsoluteName()) + "</destination>";
}

} // namespace org::quarvel::util
