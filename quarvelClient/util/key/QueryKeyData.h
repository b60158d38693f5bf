#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/key/KeyData.h"
#include "quarvelClient/util/qos/AccessFilterQos.h"

#include <vector>

namespace org::quarvel::util::key {

/// The key of subscribe, unSubscribe, get and erase: selects topics by oid, XPath or domain.
class QUARVEL_CXX_API QueryKeyData : public KeyData {
public:
    explicit QueryKeyData(Global &global) : KeyData(global) {}
    /// The query is the oid, the XPath expression or the domain, as the type says.
    QueryKeyData(Global &global, const std::string &query, const std::string &queryType);

    /// The type in upper case. Throws "user.illegalArgument" unless it is EXACT, XPATH or DOMAIN.
    static std::string checkQueryType(const std::string &queryType);
    void setQueryType(const std::string &queryType) { queryType_ = checkQueryType(queryType); }

    /// Makes this an exact query.
    void setOid(const std::string &oid);
    /// Makes this an XPath query.
    void setQueryString(const std::string &query);
    std::string getQueryString() const { return queryString_; }

    void addFilter(const qos::AccessFilterQos &filter) { accessFilterVector_.push_back(filter); }
    std::vector<qos::AccessFilterQos> getAccessFilterVector() const { return accessFilterVector_; }

    using KeyData::toXml;
    std::string toXml(const std::string &extraOffset) const override;
    QueryKeyData *getClone() const override { return new QueryKeyData(*this); }

private:
    std::vector<qos::AccessFilterQos> accessFilterVector_;
};

} // namespace org::quarvel::util::key
