#include "quarvelClient/util/qos/HistoryQos.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/parser/XmlText.h"

#include <algorithm>

namespace org::quarvel::util::qos {

HistoryQos::HistoryQos(Global &global, long numEntries)
{
    if (numEntries < 0)
        numEntries =
            global.getProperty().getLongProperty("history.numEntries", DEFAULT_numEntries, true);
    setNumEntries(numEntries);
}

void HistoryQos::setNumEntries(long numEntries)
{
    numEntries_ = std::max(clampToInt(numEntries), -1);
}

std::string HistoryQos::toXml(const std::string &extraOffset) const
{
    if (numEntries_ == DEFAULT_numEntries && newestFirst_ == DEFAULT_newestFirst)
        return "";
    return Constants::OFFSET + extraOffset + "<history" +
           xml::numberAttribute("numEntries", numEntries_) +
           xml::boolAttribute("newestFirst", newestFirst_) + "/>";
}

} // namespace org::quarvel::util::qos
