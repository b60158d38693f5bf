#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/key/QueryKeyData.h"

namespace org::quarvel::client::key {

/// Selects the subscriptions to cancel.
class QUARVEL_CXX_API UnSubscribeKey {
public:
    explicit UnSubscribeKey(util::Global &global) : keyData_(global) {}
    /// Throws "user.illegalArgument" unless the type is EXACT, XPATH or DOMAIN.
    UnSubscribeKey(util::Global &global, const std::string &query,
                   const std::string &queryType = util::key::QUERYTYPE_DEFAULT)
        : keyData_(global, query, queryType)
    {
    }
    UnSubscribeKey(util::Global &, const util::key::QueryKeyData &data) : keyData_(data) {}

    const util::key::QueryKeyData &getData() const { return keyData_; }
    std::string getQueryType() const { return keyData_.getQueryType(); }

    /// Makes this an exact query.
    void setOid(const std::string &oid) { keyData_.setOid(oid); }
    std::string getOid() const { return keyData_.getOid(); }
    /// Makes this an XPath query.
    void setQueryString(const std::string &xpath) { keyData_.setQueryString(xpath); }
    std::string getQueryString() const { return keyData_.getQueryString(); }
    /// Leaves the query type as it is.
    void setDomain(const std::string &domain) { keyData_.setDomain(domain); }
    std::string getDomain() const { return keyData_.getDomain(); }

    std::string toXml(const std::string &extraOffset = "") const
    {
        return keyData_.toXml(extraOffset);
    }

    /// Makes this the given XPath query and returns its XML.
    std::string wrap(const std::string &xpath)
    {
        setQueryString(xpath);
        return toXml();
    }

private:
    util::key::QueryKeyData keyData_;
};

} // namespace org::quarvel::client::key
