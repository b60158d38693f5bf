#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/AccessFilterQos.h"
#include "quarvelClient/util/qos/HistoryQos.h"
#include "quarvelClient/util/qos/QosData.h"

namespace org::quarvel::util::qos {

/// The QoS of subscribe, unSubscribe, get and erase. It is only written, never read.
class QUARVEL_CXX_API QueryQosData : public QosData {
public:
    explicit QueryQosData(Global &global) : QosData(global), historyQos_(global) {}

    std::string getSubscriptionId() const { return subscriptionId_; }
    void setSubscriptionId(const std::string &id) { subscriptionId_ = id; }
    bool getForceDestroy() const { return forceDestroy_; }
    void setForceDestroy(bool force) { forceDestroy_ = force; }
    bool getWantMeta() const { return wantMeta_; }
    void setWantMeta(bool want) { wantMeta_ = want; }
    bool getWantContent() const { return wantContent_; }
    void setWantContent(bool want) { wantContent_ = want; }
    bool getMultiSubscribe() const { return multiSubscribe_; }
    void setMultiSubscribe(bool allowed) { multiSubscribe_ = allowed; }
    bool getWantLocal() const { return wantLocal_; }
    void setWantLocal(bool want) { wantLocal_ = want; }
    bool getWantInitialUpdate() const { return wantInitialUpdate_; }
    void setWantInitialUpdate(bool want) { wantInitialUpdate_ = want; }
    bool getWantUpdateOneway() const { return wantUpdateOneway_; }
    void setWantUpdateOneway(bool want) { wantUpdateOneway_ = want; }
    bool getWantNotify() const { return wantNotify_; }
    void setWantNotify(bool want) { wantNotify_ = want; }

    /// The filter added last comes first.
    void addAccessFilter(const AccessFilterQos &filter);
    std::vector<AccessFilterQos> getAccessFilters() const { return filters_; }
    void setHistoryQos(const HistoryQos &historyQos) { historyQos_ = historyQos; }
    HistoryQos getHistoryQos() const { return historyQos_; }

    std::string toXml(const std::string &extraOffset = "") const override;
    QueryQosData *getClone() const override { return new QueryQosData(*this); }

private:
    std::string subscriptionId_;
    bool forceDestroy_ = false;
    bool wantMeta_ = true;
    bool wantContent_ = true;
    bool multiSubscribe_ = true;
    bool wantLocal_ = true;
    bool wantInitialUpdate_ = true;
    bool wantUpdateOneway_ = false;
    bool wantNotify_ = true;
    std::vector<AccessFilterQos> filters_;
    HistoryQos historyQos_;
};

} // namespace org::quarvel::util::qos
