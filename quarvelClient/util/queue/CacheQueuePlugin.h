#pragma once

#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <memory>
#include <set>
#include <utility>

namespace org::quarvel::util::queue {

/// The default client queue, type "CACHE": a RAM queue holds every entry and serves every read,
/// and a persistent queue holds the persistent entries as well, so that they outlive the process.
/// When the RAM queue runs empty, the highest priority of the store is loaded into it again.
///
/// The persistent side never stops the queue. When it cannot be made, the cache works with RAM
/// alone after a warning; a later failure there is logged as an error and the RAM queue goes on.
/// A persistent entry that was sent but could not be removed from the store is not loaded again
/// by this cache, and its removal is tried again at the next operations. One that the store does
/// not find when it is removed is not loaded again either, and does not count as removed, so
/// that a flush that removes nothing from the store ends.
///
/// The counters are those of the RAM queue. empty() is true only when the store has nothing more
/// to load either, so a caller that takes entries while the queue is not empty gets them all.
///
/// Lock order: accessMutex_, then the mutexes of the inner queues.
class CacheQueuePlugin : public I_Queue {
public:
    /// Fails only when the RAM queue cannot be made. The client name goes to the store.
    CacheQueuePlugin(Global &global, const qos::storage::ClientQueueProperty &property,
                     const std::string &clientName = "");
    /// Keeps the stored entries.
    ~CacheQueuePlugin() override;
    CacheQueuePlugin(const CacheQueuePlugin &) = delete;
    CacheQueuePlugin &operator=(const CacheQueuePlugin &) = delete;

    void put(const MsgQueueEntry &entry) override;
    const EntryVector peekWithSamePriority(int maxNumOfEntries, int maxNumOfBytes) const override;
    int randomRemove(const EntryVector::const_iterator &start,
                     const EntryVector::const_iterator &end) override;
    int getNumOfEntries() const override;
    int getMaxNumOfEntries() const override;
    std::int64_t getNumOfBytes() const override;
    std::int64_t getMaxNumOfBytes() const override;
    void clear() override;
    bool empty() const override;
    void destroy() override;

    std::string getType() override;
    std::string getVersion() override;
    static std::string usage();

private:
    /// Needs accessMutex_ held, or runs in the constructor. The number of entries loaded.
    int reloadFromPersistentStore() const;
    /// Needs accessMutex_ held. False while some are still in the store.
    bool removePending() const;

    std::string ME = "CacheQueuePlugin";
    Global &global_;
    I_Log &log_;
    qos::storage::ClientQueueProperty property_;
    std::unique_ptr<I_Queue> transientQueue_;
    std::unique_ptr<I_Queue> persistentQueue_; // null when it could not be made
    thread::MutexClass accessMutex_;
    using Key = std::pair<int, std::int64_t>; // priority and unique id
    mutable EntryVector pendingRemovals_;     // sent, but still in the store
    mutable std::set<Key> stored_;            // put into or loaded from the store
    mutable std::set<Key> stranded_;          // their removal from the store removed nothing
};

} // namespace org::quarvel::util::queue
