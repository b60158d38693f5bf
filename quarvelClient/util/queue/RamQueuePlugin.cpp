/*
 * Holds clones of queue entries in an ordered set, with their count and byte sum beside it. put
 * adds within the limits, peekWithSamePriority reads from the front without removing, and
 * randomRemove takes out the entries that a caller names. These calls work under accessMutex_, so
 * the set and its counters change together, while the getters in the header read the atomic
 * counters without the lock.
 */
#include "quarvelClient/util/queue/RamQueuePlugin.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::util::queue {

RamQueuePlugin::RamQueuePlugin(Global &global, const qos::storage::ClientQueueProperty &property)
    : global_(global), log_(global.getLog("org.quarvel.util.queue")), property_(property)
{
    log_.info(ME, "Created queue [" + getType() + "][" + getVersion() + "]");
}

RamQueuePlugin::RamQueuePlugin(const RamQueuePlugin &other)
    : I_Queue(other), global_(other.global_), log_(other.log_), property_(other.property_)
{
    // Only the source needs locking, since no other thread knows the object under construction
    // yet. The lock makes the entries and both counters one consistent snapshot.
    thread::Lock lock(other.accessMutex_);
    storage_ = other.storage_;
    numOfEntries_ = other.numOfEntries_.load();
    numOfBytes_ = other.numOfBytes_.load();
}

RamQueuePlugin &RamQueuePlugin::operator=(const RamQueuePlugin &other)
{
    if (this == &other)
        return *this;
    // The two mutexes are taken one after the other, never together, so a = b in one thread and b
    // = a in another cannot deadlock. The swap leaves the old entries in this local, which is
    // destroyed after the second lock is released because it was declared before it.
    Storage entries;
    qos::storage::ClientQueueProperty property = other.property_;
    std::int64_t bytes = 0;
    {
        thread::Lock lock(other.accessMutex_);
        entries = other.storage_;
        bytes = other.numOfBytes_;
    }
    thread::Lock lock(accessMutex_);
    property_ = property;
    storage_.swap(entries);
    numOfEntries_ = static_cast<int>(storage_.size());
    numOfBytes_ = bytes;
    return *this;
}

RamQueuePlugin::~RamQueuePlugin()
{
    if (log_.call())
        log_.call(ME, "destructor");
    removeAll();
}

std::string RamQueuePlugin::getType()
{
    static const std::string type = Constants::RAM;
    return type;
}

std::string RamQueuePlugin::getVersion()
{
    static const std::string version = "1.0";
    return version;
}

int RamQueuePlugin::getMaxNumOfEntries() const
{
    return static_cast<int>(property_.getMaxEntries());
}

std::int64_t RamQueuePlugin::getMaxNumOfBytes() const
{
    return property_.getMaxBytes();
}

void RamQueuePlugin::put(const MsgQueueEntry &entry)
{
    if (log_.call())
        log_.call(ME, "::put");
    if (log_.dump())
        log_.dump(ME, "::put, the entry is: " + entry.toXml(""));

    thread::Lock lock(accessMutex_);
    const std::int64_t size = entry.getSizeInBytes();
    // A negative limit is no limit.
    const std::int64_t maxBytes = getMaxNumOfBytes();
    // The limit itself may be reached: with a limit of 100 and 90 bytes held, an entry of 10 fits
    // and one of 11 is refused.
    if (maxBytes >= 0 && numOfBytes_ + size > maxBytes)
        throw QuarvelException(RESOURCE_OVERFLOW_QUEUE_BYTES, ME + "::put", "client queue");
    const int maxEntries = getMaxNumOfEntries();
    if (maxEntries >= 0 && storage_.size() >= static_cast<std::size_t>(maxEntries))
        throw QuarvelException(RESOURCE_OVERFLOW_QUEUE_ENTRIES, ME + "::put", "client queue");

    try {
        // An entry equal to one held is held once, and counted once.
        if (storage_.insert(EntryType(entry.getClone())).second) {
            numOfEntries_ = static_cast<int>(storage_.size());
            numOfBytes_ += size;
        }
    } catch (const std::exception &e) {
        throw QuarvelException(INTERNAL_UNKNOWN, ME + "::put", e.what());
    } catch (...) {
        throw QuarvelException(INTERNAL_UNKNOWN, ME + "::put",
                               "the original type of this exception is unknown");
    }
}

const EntryVector RamQueuePlugin::peekWithSamePriority(int maxNumOfEntries, int maxNumOfBytes) const
{
    thread::Lock lock(accessMutex_);
    EntryVector result;
    if (storage_.empty())
        return result;
    const int priority = (*storage_.begin())->getPriority();
    std::int64_t bytes = 0;
    int count = 0;
    for (const EntryType &entry : storage_) {
        // Added before the tests, so the limits apply to the sum including this entry: sizes 40,
        // 40 and 40 with a limit of 100 give two entries, as the third would make 120.
        bytes += entry->getSizeInBytes();
        ++count;
        if (entry->getPriority() != priority)
            break;
        if (maxNumOfEntries >= 0 && count > maxNumOfEntries)
            break;
        // The first entry comes whatever its size, so that a caller always gets on.
        if (maxNumOfBytes >= 0 && bytes > maxNumOfBytes && count > 1)
            break;
        result.push_back(entry);
    }
    return result;
}

int RamQueuePlugin::randomRemove(const EntryVector::const_iterator &start,
                                 const EntryVector::const_iterator &end)
{
    thread::Lock lock(accessMutex_);
    int removed = 0;
    for (auto it = start; it != end && !storage_.empty(); ++it) {
        if (it->isNull())
            continue;
        // Looked up by the set's order, not by address, so an entry that ranks equal to the held
        // clone finds it. One that is already gone is skipped and not counted.
        const auto held = storage_.find(*it);
        if (held == storage_.end())
            continue;
        // The size of the held entry, which is what put added.
        numOfBytes_ -= (*held)->getSizeInBytes();
        storage_.erase(held);
        ++removed;
    }
    numOfEntries_ = static_cast<int>(storage_.size());
    return removed;
}

void RamQueuePlugin::clear()
{
    removeAll();
}

void RamQueuePlugin::removeAll()
{
    // The entries move here under the lock and are released after it, so dropping them does not
    // keep other threads waiting for the queue.
    Storage entries;
    {
        thread::Lock lock(accessMutex_);
        storage_.swap(entries);
        numOfEntries_ = 0;
        numOfBytes_ = 0;
    }
}

} // namespace org::quarvel::util::queue
