#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"

namespace org::quarvel::util::qos::storage {

/// The server's store for the messages of a topic. Configured under "queue/msgUnitStore/".
class QUARVEL_CXX_API MsgUnitStoreProperty : public QueuePropertyBase {
public:
    explicit MsgUnitStoreProperty(Global &global, const std::string &nodeId = "")
        : QueuePropertyBase(global, nodeId, "MsgUnitStoreProperty")
    {
        setRelating(Constants::RELATING_MSGUNITSTORE);
        initialize("msgUnitStore");
    }
    MsgUnitStoreProperty(const QueuePropertyBase &other) : QueuePropertyBase(other) {}

    /// The element from which a message QoS reads these settings; they are written as "queue".
    std::string getRootTagName() const { return "persistence"; }
};

} // namespace org::quarvel::util::qos::storage
