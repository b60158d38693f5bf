/*
 * Writes a hop as one empty node element whose id, stratum, timestamp and dirtyRead attributes
 * carry the four fields of the RouteInfo.
 */
#include "quarvelClient/util/cluster/RouteInfo.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::cluster {

std::string RouteInfo::toXml(const std::string &extraOffset) const
{
    return Constants::OFFSET + extraOffset + " <node" + xml::attribute("id", getId()) +
           xml::numberAttribute("stratum", stratum_) +
           xml::numberAttribute("timestamp", timestamp_) +
           xml::boolAttribute("dirtyRead", dirtyRead_) + "/>";
}

} // namespace org::quarvel::util::cluster
