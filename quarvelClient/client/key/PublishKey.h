#pragma once

#include "quarvelClient/client/key/MsgKeyBase.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::key {

/// The key of a message to publish.
class QUARVEL_CXX_API PublishKey : public MsgKeyBase {
public:
    explicit PublishKey(util::Global &global, const std::string &oid = "",
                        const std::string &mime = "", const std::string &mimeExtended = "")
        : MsgKeyBase(global)
    {
        setOid(oid);
        setContentMime(mime);
        setContentMimeExtended(mimeExtended);
    }
    PublishKey(util::Global &global, const util::key::MsgKeyData &data) : MsgKeyBase(global, data)
    {
    }

    void setOid(const std::string &oid) { keyData_.setOid(oid); }
    void setContentMime(const std::string &mime) { keyData_.setContentMime(mime); }
    void setContentMimeExtended(const std::string &text) { keyData_.setContentMimeExtended(text); }
    void setDomain(const std::string &domain) { keyData_.setDomain(domain); }
    /// XML that XPath subscriptions can select on. It is sent as given, so it must be well-formed.
    void setClientTags(const std::string &tags) { keyData_.setClientTags(tags); }
};

} // namespace org::quarvel::client::key
