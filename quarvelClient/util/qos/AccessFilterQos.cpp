/*
 * Holds the type, version and query of a filter and writes them as a filter element. One
 * constructor reads type and version from the properties, with the defaults as fallback; the
 * others take them as given, and query text is made into a Query first. toXml() names the version
 * only when it differs from the default.
 */
#include "quarvelClient/util/qos/AccessFilterQos.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

AccessFilterQos::AccessFilterQos(Global &global) : query_(global)
{
    Property &property = global.getProperty();
    version_ =
        property.getStringProperty("accessFilter.version", ACCESSFILTER_DEFAULT_version, true);
    type_ = property.getStringProperty("accessFilter.type", ACCESSFILTER_DEFAULT_type, true);
}

AccessFilterQos::AccessFilterQos(Global &global, const std::string &type,
                                 const std::string &version, const std::string &query)
    : AccessFilterQos(global, type, version, Query(global, query))
{
}

AccessFilterQos::AccessFilterQos(Global &, const std::string &type, const std::string &version,
                                 const Query &query)
    : query_(query), type_(type), version_(version)
{
}

std::string AccessFilterQos::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    std::string out = offset + "<filter" + xml::attribute("type", type_);
    if (version_ != ACCESSFILTER_DEFAULT_version)
        out += xml::attribute("version", version_);
    const std::string query = query_.toString();
    // CDATA sections cannot nest, so a query that already is <![CDATA[a<5]]> goes out as it is,
    // while a plain a<5 is wrapped.
    out += ">" + offset + " " + (xml::hasOnlyClosedCdata(query) ? query : XmlEscape::cdata(query));
    return out + offset + "</filter>";
}

} // namespace org::quarvel::util::qos
