#pragma once

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/FixedRef.h"
#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::key {

inline constexpr const char *CONTENTMIME_DEFAULT = "text/plain";
inline constexpr const char *DEFAULT_DOMAIN = "";
inline constexpr const char *QUERYTYPE_DEFAULT = Constants::EXACT;

/// What the key of a message and the key of a query have in common.
class QUARVEL_CXX_API KeyData : public ReferenceCounterBase {
public:
    explicit KeyData(Global &global) : global_(global) {}

    void setOid(const std::string &oid) { oid_ = oid; }
    std::string getOid() const { return oid_; }
    void setContentMime(const std::string &mime) { contentMime_ = mime; }
    /// CONTENTMIME_DEFAULT while none is set.
    std::string getContentMime() const;
    void setContentMimeExtended(const std::string &extension) { contentMimeExtended_ = extension; }
    std::string getContentMimeExtended() const { return contentMimeExtended_; }
    void setDomain(const std::string &domain) { domain_ = domain; }
    std::string getDomain() const { return domain_; }
    bool isDefaultDomain() const { return domain_ == DEFAULT_DOMAIN; }

    /// Empty as long as no query is given.
    std::string getQueryType() const { return queryType_; }
    bool isExact() const { return queryType_ == Constants::EXACT; }
    bool isXPath() const { return queryType_ == Constants::XPATH; }
    bool isDomain() const { return queryType_ == Constants::D_O_M_A_I_N; }
    bool isQuery() const { return isXPath() || queryType_ == Constants::REGEX; }

    /// The oid belongs to the server core ("__...").
    bool isInternal() const;
    /// The oid belongs to a server plug-in ("_..." with a single underscore).
    bool isPluginInternal() const;
    bool isAdministrative() const;
    bool isDeadMessage() const { return oid_ == Constants::OID_DEAD_LETTER; }

    /// Appends the prefix, a hyphen and a unique time stamp to the oid, and returns the oid.
    std::string generateOid(const std::string &prefix) const;
    bool isGeneratedOid() const { return isGeneratedOid_; }

    /// The length of the XML.
    std::size_t size() const { return toXml().size(); }
    virtual std::string toXml() const { return toXml(""); }
    virtual std::string toXml(const std::string &extraOffset) const;

    /// The caller owns the copy.
    virtual KeyData *getClone() const { return new KeyData(*this); }

protected:
    /// Appends the start tag up to its last attribute.
    void openKeyTag(std::string &out, const std::string &contentMime) const;

    FixedRef<Global> global_;
    mutable std::string oid_; // a message key makes one up when it is first asked
    std::string contentMime_;
    std::string contentMimeExtended_;
    std::string domain_;
    mutable bool isGeneratedOid_ = false;
    std::string queryType_;
    std::string queryString_;

private:
    bool oidStartsWith(const char *prefix) const { return oid_.rfind(prefix, 0) == 0; }
};

} // namespace org::quarvel::util::key
