#pragma once

#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <atomic>
#include <set>

namespace org::quarvel::util::queue {

/// The client queue in memory, type "RAM", bounded by the queue property's limits. It keeps a
/// clone of every entry put; the holders that peekWithSamePriority hands out share them.
class RamQueuePlugin : public I_Queue {
public:
    RamQueuePlugin(Global &global, const qos::storage::ClientQueueProperty &property);
    /// Shares the other queue's entries.
    RamQueuePlugin(const RamQueuePlugin &other);
    RamQueuePlugin &operator=(const RamQueuePlugin &other);
    ~RamQueuePlugin() override;

    void put(const MsgQueueEntry &entry) override;
    const EntryVector peekWithSamePriority(int maxNumOfEntries, int maxNumOfBytes) const override;
    int randomRemove(const EntryVector::const_iterator &start,
                     const EntryVector::const_iterator &end) override;
    int getNumOfEntries() const override { return numOfEntries_; }
    int getMaxNumOfEntries() const override;
    std::int64_t getNumOfBytes() const override { return numOfBytes_; }
    std::int64_t getMaxNumOfBytes() const override;
    void clear() override;
    bool empty() const override { return numOfEntries_ == 0; }
    /// Nothing outlives the queue.
    void destroy() override {}

    std::string getType() override;
    std::string getVersion() override;

private:
    struct Greater {
        bool operator()(const EntryType &a, const EntryType &b) const { return a > b; }
    };
    using Storage = std::set<EntryType, Greater>;

    void removeAll();

    std::string ME = "RamQueuePlugin";
    Global &global_;
    I_Log &log_;
    qos::storage::ClientQueueProperty property_;
    thread::MutexClass accessMutex_; // guards storage_ and the writes of the counters
    Storage storage_;
    std::atomic<int> numOfEntries_{0};
    std::atomic<std::int64_t> numOfBytes_{0}; // the sum of the held entries' sizes
};

} // namespace org::quarvel::util::queue
