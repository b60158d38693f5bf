#pragma once

#include "quarvelClient/client/key/MsgKeyBase.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::key {

/// The key of a message delivered to the update callback.
class QUARVEL_CXX_API UpdateKey : public MsgKeyBase {
public:
    using MsgKeyBase::MsgKeyBase;

    bool isDeadMessage() const { return keyData_.isDeadMessage(); }
    bool isPluginInternal() const { return keyData_.isPluginInternal(); }
    std::string getClientTags() const { return keyData_.getClientTags(); }
};

} // namespace org::quarvel::client::key
