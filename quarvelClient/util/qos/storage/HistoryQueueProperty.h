#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"

namespace org::quarvel::util::qos::storage {

/// The queue in which the server keeps a topic's past messages. Configured under "queue/history/".
class QUARVEL_CXX_API HistoryQueueProperty : public QueuePropertyBase {
public:
    explicit HistoryQueueProperty(Global &global, const std::string &nodeId = "")
        : QueuePropertyBase(global, nodeId, "HistoryQueueProperty")
    {
        setRelating(Constants::RELATING_HISTORY);
        initialize("history");
    }
    HistoryQueueProperty(const QueuePropertyBase &other) : QueuePropertyBase(other) {}
};

} // namespace org::quarvel::util::qos::storage
