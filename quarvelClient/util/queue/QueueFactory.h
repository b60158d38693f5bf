#pragma once

#include "quarvelClient/util/ManagedObject.h"
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"
#include "quarvelClient/util/queue/I_Queue.h"

#include <string>

namespace org::quarvel::util::queue {

/// Makes the client queue plug-ins by type. One per process, owned by the lifetime manager.
class QueueFactory {
public:
    /// Made on first use, and again after the lifetime manager has deleted it.
    static QueueFactory &getFactory();

    /// A new plug-in of the type, "CACHE", "RAM" or "SQLite" (case matters), which the caller
    /// owns; an empty type is the property's. Any other type fails with
    /// "resource.configuration.pluginFailed"; a plug-in's own failure passes unchanged. The
    /// client name is the relative session name that the application configured, which names a
    /// persistent queue by default; empty: the Global's immutable id.
    I_Queue &getPlugin(Global &global, const qos::storage::QueuePropertyBase &property,
                       const std::string &type, const std::string &version,
                       const std::string &clientName = "");
    /// Deletes the plug-in; NULL is ignored.
    void releasePlugin(I_Queue *queue);

    QueueFactory(const QueueFactory &) = delete;
    QueueFactory &operator=(const QueueFactory &) = delete;

private:
    friend class ManagedObject<QueueFactory>;

    QueueFactory() = default;
    ~QueueFactory();

    static QueueFactory *factory_;
    const std::string ME = "QueueFactory";
};

} // namespace org::quarvel::util::queue
