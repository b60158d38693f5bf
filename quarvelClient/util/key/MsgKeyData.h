#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/key/KeyData.h"

#include <map>

namespace org::quarvel::util::key {

/// The key of a published, updated or fetched message.
class QUARVEL_CXX_API MsgKeyData : public KeyData {
public:
    explicit MsgKeyData(Global &global) : KeyData(global) {}

    /// Never empty: a key without an oid gets a generated one here, and keeps it.
    std::string getOid() const;

    /// The application's XML inside the key. It is written as given, so it must be well-formed.
    void setClientTags(const std::string &tags) { clientTags_ = tags; }
    std::string getClientTags() const { return clientTags_; }
    /// The namespace declarations ("xmlns" and "xmlns:..." to their values) written on the key, so
    /// that they hold for every client tag.
    void setNamespaces(const std::map<std::string, std::string> &declarations)
    {
        namespaces_ = declarations;
    }
    const std::map<std::string, std::string> &getNamespaces() const { return namespaces_; }

    using KeyData::toXml;
    std::string toXml(const std::string &extraOffset) const override;
    MsgKeyData *getClone() const override { return new MsgKeyData(*this); }

private:
    std::string clientTags_;
    std::map<std::string, std::string> namespaces_;
};

} // namespace org::quarvel::util::key
