#pragma once

#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "quarvelClient/util/thread/MutexClass.h"
#include "quarvelClientC/util/basicDefs.h"

struct QueueEntry;
struct QueueHandle;

namespace org::quarvel::util::queue {

/// The persistent client queue, type "SQLite": its entries outlive the process in the database
/// file of "queue/<prefix>/url" (default "quarvelClientCpp.db" in "user.home"), under the queue
/// name of "queue/<prefix>/queueName" and the table prefix of "queue/<prefix>/tableNamePrefix"
/// (default "QV_"). The default queue name is "<prefix>_client/<login name>", followed by
/// "/<public session id>" when the application asked for a positive one: what stays the same
/// from one login of a client to the next, whatever session id the server hands out.
///
/// Publish entries come back rebuilt from their stored key, content and QoS. A stored record that
/// cannot be rebuilt is logged as an error and removed, so it never stands in front of the
/// entries behind it; the C queue does the same with a row that it cannot read back exactly.
/// Connect entries are refused, since their QoS holds secrets, and one found stored is foreign.
///
/// Lock order: accessMutex_, then the parsers' and the C queue's own mutexes.
class SQLiteQueuePlugin : public I_Queue {
public:
    /// Throws when the store cannot be opened, or its settings do not fit the C queue's record.
    /// The client name is the relative session name that the application configured; empty: the
    /// Global's immutable id.
    SQLiteQueuePlugin(Global &global, const qos::storage::ClientQueueProperty &property,
                      const std::string &clientName = "");
    /// Closes the store; the entries stay in it.
    ~SQLiteQueuePlugin() override;
    SQLiteQueuePlugin(const SQLiteQueuePlugin &) = delete;
    SQLiteQueuePlugin &operator=(const SQLiteQueuePlugin &) = delete;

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
    /// Deletes the stored entries; afterwards every operation that needs the store fails with
    /// "resource.db.unavailable".
    void destroy() override;

    std::string getType() override;
    std::string getVersion() override;

    QuarvelException convertFromQueueException(const ExceptionStruct *exception) const;
    I_Log &getLog() const { return log_; }
    /// Splits "type|methodName" at its first bar; without one the method name is empty.
    static void parseEmbeddedType(const std::string &embeddedType, std::string &type,
                                  std::string &methodName);
    static std::string usage();

private:
    struct Restored;

    void requireQueue(const char *operation) const;
    /// The entry that the record holds, or why it cannot be rebuilt.
    Restored restore(const ::QueueEntry &record) const;
    /// The stored key, its client tags as they were written.
    key::MsgKeyData readKey(const std::string &text) const;
    /// Removes records that cannot be rebuilt; returns how many went.
    int removePoison(std::vector<::QueueEntry> &poison) const;

    std::string ME = "SQLiteQueuePlugin";
    Global &global_;
    I_Log &log_;
    qos::storage::ClientQueueProperty property_;
    QueueHandle *queueHandle_ = nullptr;
    // Used under accessMutex_ only.
    mutable key::MsgKeyFactory msgKeyFactory_;
    mutable qos::MsgQosFactory msgQosFactory_;
    thread::MutexClass accessMutex_;
};

} // namespace org::quarvel::util::queue
