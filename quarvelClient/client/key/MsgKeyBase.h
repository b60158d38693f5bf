#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/key/MsgKeyData.h"

namespace org::quarvel::client::key {

/// What the keys of published and of received messages have in common.
class QUARVEL_CXX_API MsgKeyBase {
public:
    explicit MsgKeyBase(util::Global &global) : global_(global), keyData_(global) {}
    MsgKeyBase(util::Global &global, const util::key::MsgKeyData &data)
        : global_(global), keyData_(data)
    {
    }

    const util::key::MsgKeyData &getData() const { return keyData_; }
    util::Global &getGlobal() const { return *global_; }

    /// Never empty: a key without an oid gets a generated one here, and keeps it.
    std::string getOid() const { return keyData_.getOid(); }
    std::string getContentMime() const { return keyData_.getContentMime(); }
    std::string getContentMimeExtended() const { return keyData_.getContentMimeExtended(); }
    std::string getDomain() const { return keyData_.getDomain(); }

    std::string toXml(const std::string &extraOffset = "") const
    {
        return keyData_.toXml(extraOffset);
    }

protected:
    util::FixedRef<util::Global> global_;
    util::key::MsgKeyData keyData_;
};

} // namespace org::quarvel::client::key
