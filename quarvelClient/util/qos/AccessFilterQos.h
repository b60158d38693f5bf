#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/Query.h"

namespace org::quarvel::util::qos {

inline constexpr const char *ACCESSFILTER_DEFAULT_type = "";
inline constexpr const char *ACCESSFILTER_DEFAULT_version = "1.0";

/// A server plug-in, with its query, that decides by content which messages are delivered.
class QUARVEL_CXX_API AccessFilterQos {
public:
    /// Type and version come from "accessFilter.type" and "accessFilter.version".
    explicit AccessFilterQos(Global &global);
    AccessFilterQos(Global &global, const std::string &type, const std::string &version,
                    const std::string &query);
    AccessFilterQos(Global &global, const std::string &type, const std::string &version,
                    const Query &query);

    std::string getType() const { return type_; }
    void setType(const std::string &type) { type_ = type; }
    std::string getVersion() const { return version_; }
    void setVersion(const std::string &version) { version_ = version; }
    Query getQuery() const { return query_; }
    void setQuery(const Query &query) { query_ = query; }

    /// The query is written as CDATA, unless it brings CDATA sections of its own.
    std::string toXml(const std::string &extraOffset = "") const;

private:
    Query query_;
    std::string type_;
    std::string version_;
};

} // namespace org::quarvel::util::qos
