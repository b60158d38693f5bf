#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/storage/HistoryQueueProperty.h"
#include "quarvelClient/util/qos/storage/MsgUnitStoreProperty.h"

#include <optional>

namespace org::quarvel::util::qos {

inline constexpr bool DEFAULT_readonly = false;
inline constexpr long destroyDelay_DEFAULT_DEFAULT = 60000;

/// The settings of the topic that a publish creates.
class QUARVEL_CXX_API TopicProperty {
public:
    explicit TopicProperty(Global &global);

    bool isReadonly() const { return readonly_; }
    void setReadonly(bool readonly) { readonly_ = readonly; }
    /// How long an unused topic lives on, in milliseconds; by default "topic.destroyDelay".
    long getDestroyDelay() const { return destroyDelay_; }
    void setDestroyDelay(long millis) { destroyDelay_ = millis; }
    /// Not part of the XML.
    bool createDomEntry() const { return createDomEntry_; }
    void setCreateDomEntry(bool create) { createDomEntry_ = create; }

    // The getters first add the configured settings when there are none, which are then written.
    bool hasMsgUnitStoreProperty() const { return store_.has_value(); }
    storage::MsgUnitStoreProperty getMsgUnitStoreProperty() const;
    void setMsgUnitStoreProperty(const storage::MsgUnitStoreProperty &store) { store_ = store; }
    bool hasHistoryQueueProperty() const { return history_.has_value(); }
    storage::HistoryQueueProperty getHistoryQueueProperty() const;
    void setHistoryQueueProperty(const storage::HistoryQueueProperty &queue) { history_ = queue; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    FixedRef<Global> global_;
    mutable std::optional<storage::MsgUnitStoreProperty> store_;
    mutable std::optional<storage::HistoryQueueProperty> history_;
    bool readonly_ = DEFAULT_readonly;
    long destroyDelay_;
    bool createDomEntry_ = true;
};

} // namespace org::quarvel::util::qos
