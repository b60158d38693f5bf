#include "quarvelClient/util/key/QueryKeyData.h"

#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/parser/XmlText.h"

#include <strings.h>

namespace org::quarvel::util::key {

QueryKeyData::QueryKeyData(Global &global, const std::string &query, const std::string &queryType)
    : KeyData(global)
{
    setQueryType(queryType);
    if (isExact())
        oid_ = query;
    else if (isXPath())
        queryString_ = query;
    else
        domain_ = query;
}

std::string QueryKeyData::checkQueryType(const std::string &queryType)
{
    for (const char *known : {Constants::EXACT, Constants::XPATH, Constants::D_O_M_A_I_N}) {
        if (strcasecmp(queryType.c_str(), known) == 0)
            return known;
    }
    throw QuarvelException(USER_ILLEGAL_ARGUMENT, "KeyData::setQueryType",
                           "Your queryType=" + queryType +
                               " is invalid, use one of 'EXACT' , 'XPATH' , 'DOMAIN'");
}

void QueryKeyData::setOid(const std::string &oid)
{
    queryType_ = Constants::EXACT;
    oid_ = oid;
}

void QueryKeyData::setQueryString(const std::string &query)
{
    queryType_ = Constants::XPATH;
    queryString_ = query;
}

std::string QueryKeyData::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    std::string out = offset;
    openKeyTag(out, getContentMime());
    if (!isExact())
        out += xml::optionalAttribute("queryType", queryType_);
    out += ">";
    if (!queryString_.empty())
        out += offset + Constants::INDENT + xml::escapeOutsideCdata(queryString_);
    for (const auto &filter : accessFilterVector_)
        out += filter.toXml(extraOffset + Constants::INDENT);
    return out + "</key>";
}

} // namespace org::quarvel::util::key
