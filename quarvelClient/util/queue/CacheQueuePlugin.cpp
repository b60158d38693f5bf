/*
 * Joins a RAM queue, from which entries are served, with a SQLite store that keeps the persistent
 * ones. An entry is put into RAM first and then, if persistent, into the store; the store is read
 * back when RAM has run empty. Removal goes to both. If the store fails to remove sent entries,
 * they are remembered so that a reload does not send them again: pendingRemovals_ holds those to
 * try again, stranded_ the keys of those to skip. stored_ records the keys known to be in the
 * store. The private helpers take no lock and leave that to their callers.
 */
#include "quarvelClient/util/queue/CacheQueuePlugin.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/queue/QueueFactory.h"
#include "quarvelClient/util/queue/SQLiteQueuePlugin.h"
#include "quarvelClient/util/thread/Lock.h"

#include <algorithm>

namespace org::quarvel::util::queue {

namespace {

// Compares the entries themselves and not the references, since a reload delivers other objects
// than those that were sent. Null references must be kept out of the list, as each element is
// dereferenced.
bool contains(const EntryVector &entries, const EntryType &entry)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const EntryType &held) { return *held == *entry; });
}

// Identifies an entry across its copies in RAM and in the store.
std::pair<int, std::int64_t> keyOf(const MsgQueueEntry &entry)
{
    return {entry.getPriority(), entry.getUniqueId()};
}

} // namespace

CacheQueuePlugin::CacheQueuePlugin(Global &global,
                                   const qos::storage::ClientQueueProperty &property,
                                   const std::string &clientName)
    : global_(global), log_(global.getLog("org.quarvel.util.queue")), property_(property)
{
    QueueFactory &factory = QueueFactory::getFactory();
    // Stands outside the try block: without a RAM queue the construction fails, while a missing
    // store is only logged.
    transientQueue_.reset(&factory.getPlugin(global_, property_, Constants::RAM, "1.0"));
    try {
        persistentQueue_.reset(
            &factory.getPlugin(global_, property_, Constants::SQLITE, "1.0", clientName));
        // Brings in what an earlier run left in the store.
        reloadFromPersistentStore();
    } catch (const QuarvelException &e) {
        log_.warn(ME, "No persistent queue is available, we continue RAM based. Reason: " +
                          e.getMessage());
    }
    log_.info(ME, "Created queue [" + getType() + "][" + getVersion() + "]");
}

CacheQueuePlugin::~CacheQueuePlugin()
{
    if (log_.call())
        log_.call(ME, "destructor");
    thread::Lock lock(accessMutex_);
    // The last chance to remove them, because the list of pending removals ends with this object.
    if (!removePending())
        log_.error(ME, std::to_string(pendingRemovals_.size()) +
                           " sent entries are still in the persistent queue, a restart may send "
                           "them again");
}

std::string CacheQueuePlugin::getType()
{
    static const std::string type = Constants::CACHE;
    return type;
}

std::string CacheQueuePlugin::getVersion()
{
    static const std::string version = "1.0";
    return version;
}

void CacheQueuePlugin::put(const MsgQueueEntry &entry)
{
    if (log_.call())
        log_.call(ME, "::put");
    thread::Lock lock(accessMutex_);
    // RAM goes first, so an entry it refuses with an exception is never written to the store.
    transientQueue_->put(entry);
    if (!persistentQueue_ || !entry.isPersistent())
        return;
    try {
        persistentQueue_->put(entry);
        // Noted only after the store has accepted the entry, because randomRemove() expects the
        // store to delete what is listed here. If the store fails, the caller sees no error and
        // the entry lives in RAM alone.
        stored_.insert(keyOf(entry));
    } catch (const QuarvelException &e) {
        log_.error(ME, "Ignoring problem to put entry into persistent queue, we are handling it "
                       "transient: " +
                           e.getMessage());
    }
}

const EntryVector CacheQueuePlugin::peekWithSamePriority(int maxNumOfEntries,
                                                         int maxNumOfBytes) const
{
    thread::Lock lock(accessMutex_);
    const EntryVector entries =
        transientQueue_->peekWithSamePriority(maxNumOfEntries, maxNumOfBytes);
    // The second peek applies the caller's limits, which the reload does not know. An exception
    // while reading the store reaches the caller here, whereas empty() catches it.
    if (entries.empty() && reloadFromPersistentStore() > 0)
        return transientQueue_->peekWithSamePriority(maxNumOfEntries, maxNumOfBytes);
    return entries;
}

int CacheQueuePlugin::reloadFromPersistentStore() const
{
    // Loading into a RAM queue that still has entries could add a second copy of those that are
    // also in the store.
    if (!persistentQueue_ || transientQueue_->getNumOfEntries() != 0)
        return 0;
    // The result can be ignored: what is still pending is skipped in the loop below.
    removePending();
    if (persistentQueue_->getNumOfEntries() <= 0)
        return 0;
    int loaded = 0;
    for (const EntryType &entry : persistentQueue_->peekWithSamePriority(-1, -1)) {
        if (contains(pendingRemovals_, entry) || stranded_.count(keyOf(*entry)) != 0)
            continue;
        transientQueue_->put(*entry);
        // Entries from an earlier run were not put by this object, so their keys become known
        // here.
        stored_.insert(keyOf(*entry));
        ++loaded;
    }
    if (loaded > 0 && log_.trace())
        log_.trace(ME, "Loaded " + std::to_string(loaded) + " entries from the persistent queue");
    // Counts what reached RAM. If the store holds nothing but skipped entries the result is 0, and
    // the queue passes for empty.
    return loaded;
}

bool CacheQueuePlugin::removePending() const
{
    if (pendingRemovals_.empty() || !persistentQueue_)
        return true;
    try {
        persistentQueue_->randomRemove(pendingRemovals_.begin(), pendingRemovals_.end());
        // Cleared only after the store call has returned; after an exception the whole list stays
        // for the next attempt.
        pendingRemovals_.clear();
        return true;
    } catch (const QuarvelException &e) {
        log_.error(ME, "Still cannot remove " + std::to_string(pendingRemovals_.size()) +
                           " sent entries from the persistent queue: " + e.getMessage());
        return false;
    }
}

int CacheQueuePlugin::randomRemove(const EntryVector::const_iterator &start,
                                   const EntryVector::const_iterator &end)
{
    thread::Lock lock(accessMutex_);
    const int removed = transientQueue_->randomRemove(start, end);
    if (!persistentQueue_)
        return removed;
    removePending();
    // What the store should remove: each entry it holds, counted once.
    int expected = 0;
    // Erasing yields 1 for a known key and 0 otherwise. Three entries of which two are stored give
    // 2, and an entry listed twice counts once.
    for (auto it = start; it != end; ++it)
        if (!it->isNull())
            expected += static_cast<int>(stored_.erase(keyOf(**it)));
    // Every entry goes to the store: one loaded from it need not say that it is persistent.
    int storeRemoved;
    try {
        storeRemoved = persistentQueue_->randomRemove(start, end);
    } catch (const QuarvelException &e) {
        log_.error(ME, "Ignoring problem to remove entry from persistent queue, we remove it from "
                       "the transient queue only and try again later: " +
                           e.getMessage());
        // Leaves out null references, which contains() would dereference. The entries count as
        // removed for the caller, as the pending list keeps them from being loaded again.
        std::copy_if(start, end, std::back_inserter(pendingRemovals_),
                     [](const EntryType &entry) { return !entry.isNull(); });
        return removed;
    }
    // The store may report more than expected, since it was offered the whole range and not just
    // the recorded keys.
    if (storeRemoved >= expected)
        return removed;
    // What the store still holds of them would be loaded and sent again without end.
    log_.error(ME, "The persistent queue removed " + std::to_string(storeRemoved) + " of " +
                       std::to_string(expected) +
                       " entries it holds, those left there are not loaded again");
    // The store returns a count and not which entries it kept, so the whole range is marked.
    for (auto it = start; it != end; ++it)
        if (!it->isNull())
            stranded_.insert(keyOf(**it));
    // With 3 removed from RAM, 3 expected and 1 removed from the store, the result is 1. The lower
    // bound of 0 matters when RAM held fewer of the entries than the store failed to remove.
    return std::max(0, removed - (expected - storeRemoved));
}

int CacheQueuePlugin::getNumOfEntries() const
{
    // Counts RAM only. A result of 0 can still leave entries in the store, so empty() is the
    // method that tells whether there is more to send.
    return transientQueue_->getNumOfEntries();
}

int CacheQueuePlugin::getMaxNumOfEntries() const
{
    return transientQueue_->getMaxNumOfEntries();
}

std::int64_t CacheQueuePlugin::getNumOfBytes() const
{
    return transientQueue_->getNumOfBytes();
}

std::int64_t CacheQueuePlugin::getMaxNumOfBytes() const
{
    return transientQueue_->getMaxNumOfBytes();
}

bool CacheQueuePlugin::empty() const
{
    thread::Lock lock(accessMutex_);
    if (!transientQueue_->empty())
        return false;
    try {
        // Asking may load entries into RAM; the queue is empty if none came.
        return reloadFromPersistentStore() == 0;
    } catch (const QuarvelException &e) {
        // Part of the store may have been loaded before the failure.
        log_.warn(ME, "The persistent queue cannot be read: " + e.getMessage());
        return transientQueue_->empty();
    }
}

void CacheQueuePlugin::clear()
{
    thread::Lock lock(accessMutex_);
    transientQueue_->clear();
    if (!persistentQueue_)
        return;
    try {
        persistentQueue_->clear();
        // The records are dropped only after the store has been cleared. If that fails, they still
        // keep sent entries from being loaded again.
        pendingRemovals_.clear();
        stored_.clear();
        stranded_.clear();
    } catch (const QuarvelException &e) {
        log_.warn(ME, "Ignoring problem to clear the persistent queue: " + e.getMessage());
    }
}

void CacheQueuePlugin::destroy()
{
    // An exception from the RAM queue leaves the method before the store is touched; one from the
    // store is only logged.
    transientQueue_->destroy();
    if (!persistentQueue_)
        return;
    try {
        persistentQueue_->destroy();
    } catch (const QuarvelException &e) {
        log_.warn(ME, "Ignoring problem to destroy the persistent queue: " + e.getMessage());
    }
}

std::string CacheQueuePlugin::usage()
{
    return "\nThe CACHE queue plugin configuration:" + SQLiteQueuePlugin::usage();
}

} // namespace org::quarvel::util::queue
