/*
 * Stores client queue entries through the C queue library and turns its records back into publish
 * entries. The constructor derives the file, queue and table names from the properties and opens
 * the handle that the other operations use under accessMutex_. put flattens an entry into a C
 * record. peekWithSamePriority rebuilds entries from records through restore and drops the
 * unreadable ones through removePoison, and randomRemove deletes entries by records without a
 * blob. The C calls report failure in an ExceptionStruct whose error code is empty on success; it
 * is thrown as a QuarvelException, except in the destructor, which logs it.
 */
#include "quarvelClient/util/queue/SQLiteQueuePlugin.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/cBridge.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/parser/XmlSecrets.h"
#include "quarvelClient/util/queue/PublishQueueEntry.h"
#include "quarvelClient/util/thread/Lock.h"
#include "quarvelClientC/socket/quarvelSocket.h"
#include "quarvelClientC/util/helper.h"
#include "quarvelQueueC/QueueInterface.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace org::quarvel::util::queue {

// The result of restore. Failure is a value here rather than an exception, so one bad record does
// not end the peek that met it.
struct SQLiteQueuePlugin::Restored {
    EntryType entry;     // null when the record cannot be rebuilt
    std::string problem; // and this is why
};

namespace {

constexpr const char *DEFAULT_DATABASE = "quarvelClientCpp.db";
constexpr const char *DEFAULT_TABLE_PREFIX = "QV_";

using ArrayHolder = std::unique_ptr<QueueEntryArr, void (*)(QueueEntryArr *)>;
using UnitsHolder = std::unique_ptr<MsgUnitArr, void (*)(MsgUnitArr *)>;

// Declared apart from the definition to carry the format check: the format is the fifth parameter
// and its values start at the sixth.
void queueLogCallback(void *logData, int currentLevel, int level, const char *location,
                      const char *format, ...) QUARVEL_PRINTF(5, 6);

/// The C queue's log function; logData points at the field that holds our I_Log.
void queueLogCallback(void *logData, int currentLevel, int level, const char *location,
                      const char *format, ...)
{
    I_Log *log = logData ? static_cast<I_Log *>(*static_cast<void **>(logData)) : nullptr;
    if (!log) {
        std::printf("myLogger not initialized\n");
        return;
    }
    // A higher number is a more detailed level, so whatever lies above the current one is dropped.
    if (level > currentLevel)
        return;
    va_list values;
    va_start(values, format);
    logCLine(*log, level, location, format, values);
    va_end(values);
}

/// What stays the same from one login to the next: the login name, and a public session id only
/// when the client chose it (the server hands out negative ones, or numbers of its own).
std::string stableClientName(Global &global, const std::string &clientName)
{
    const std::string immutableId = clientName.empty() ? global.getImmutableId() : clientName;
    try {
        // For the subject "joe", the public session id 2 gives "client/joe/2", while -2 or 0 gives
        // "client/joe". A name that SessionName rejects with an exception is used unchanged.
        const SessionName name(global, immutableId);
        std::string stable = "client/" + name.getSubjectId();
        if (name.getPubSessionId() > 0)
            stable += "/" + lexical_cast<std::string>(name.getPubSessionId());
        return stable;
    } catch (const std::exception &) {
        return immutableId;
    }
}

::QueueEntry recordOf(const MsgQueueEntry &entry)
{
    ::QueueEntry record{};
    // The record's priority has 16 bits, hence the cast. The blob stays empty here: put adds it
    // afterwards, and randomRemove does without it.
    record.priority = static_cast<std::int16_t>(entry.getPriority());
    record.isPersistent = entry.isPersistent();
    record.uniqueId = entry.getUniqueId();
    record.sizeInBytes = entry.getSizeInBytes();
    strncpy0(record.embeddedType, entry.getEmbeddedType().c_str(), sizeof record.embeddedType);
    return record;
}

/// A heap text of the C library, as a string.
std::string taken(char *text)
{
    // The text is copied before it is freed, and a null text becomes an empty string. The caller
    // must not use the pointer afterwards.
    std::string result = text ? text : "";
    quarvelFree(text);
    return result;
}

} // namespace

SQLiteQueuePlugin::SQLiteQueuePlugin(Global &global,
                                     const qos::storage::ClientQueueProperty &property,
                                     const std::string &clientName)
    : global_(global), log_(global.getLog("org.quarvel.util.queue")), property_(property),
      msgKeyFactory_(global), msgQosFactory_(global)
{
    if (log_.call())
        log_.call(ME, "Constructor queue [" + getType() + "][" + getVersion() + "] ...");
    Property &properties = global.getProperty();
    const std::string pluginKey = "QueuePlugin[" + getType() + "][" + getVersion() + "]";
    // Such a setting is only reported; it has no influence on the queue that is opened.
    if (properties.propertyExists(pluginKey, true))
        log_.warn(ME, "Your setting of property '" + pluginKey + "' is not supported");

    const std::string prefix = property_.getPropertyPrefix();
    const std::string home = properties.get("user.home", "");
    // With the home "/home/joe" and the separator "/", the default file is
    // "/home/joe/quarvelClientCpp.db". Without a home it is the bare file name, which is relative
    // to the working directory.
    const std::string directory = home.empty() ? "" : home + properties.get("file.separator", "");
    const std::string keys = "queue/" + prefix + "/";
    const std::string url = properties.get(keys + "url", directory + DEFAULT_DATABASE);
    // The stable name matters here: if the default queue name changed with each login, a restarted
    // client would open a different queue and not find its stored entries.
    const std::string queueName =
        properties.get(keys + "queueName", prefix + "_" + stableClientName(global, clientName));
    const std::string tablePrefix = properties.get(keys + "tableNamePrefix", DEFAULT_TABLE_PREFIX);

    // A cut name would be another file, another queue or another table.
    const auto refuseLonger = [&](const std::string &key, const std::string &value,
                                  std::size_t fieldSize) {
        // One byte of the field belongs to the terminating zero, so a field of 8 takes 7
        // characters and a value of 8 is refused. A zero byte inside the value would end the C
        // copy early, which is a cut as well.
        if (value.size() >= fieldSize || value.find('\0') != std::string::npos)
            throw QuarvelException(USER_ILLEGAL_ARGUMENT, ME,
                                   "The setting '" + keys + key + "' has " +
                                       std::to_string(value.size()) +
                                       " characters, the persistent queue takes at most " +
                                       std::to_string(fieldSize - 1) + ": '" + value + "'");
    };
    refuseLonger("url", url, QUEUE_DBNAME_MAX);
    refuseLonger("queueName", queueName, QUEUE_ID_MAX);
    refuseLonger("tableNamePrefix", tablePrefix, QUEUE_PREFIX_MAX);

    // Zeroed first, so a field that is not set below has a defined value. The three copies cannot
    // cut anything, because the lengths were checked above.
    QueueSettings settings{};
    strncpy0(settings.databaseFile, url.c_str(), sizeof settings.databaseFile);
    strncpy0(settings.queueName, queueName.c_str(), sizeof settings.queueName);
    strncpy0(settings.tableNamePrefix, tablePrefix.c_str(), sizeof settings.tableNamePrefix);
    settings.maxNumOfEntries = static_cast<std::int32_t>(property_.getMaxEntries());
    settings.maxNumOfBytes = property_.getMaxBytes();
    settings.logFunction = queueLogCallback;
    // The level is read once, here. A later change in what the log accepts is not passed on to the
    // C queue by this class.
    settings.logLevel = log_.call() || log_.trace() ? QUARVEL_LOG_TRACE : QUARVEL_LOG_INFO;
    // log_ is a reference, so this is the address of the I_Log itself. The callback casts the
    // stored pointer back to exactly that type, so nothing else may be put here, and the log has
    // to outlive the handle.
    settings.callerData = &log_;

    ExceptionStruct exception{};
    queueHandle_ = createQueue(&settings, &exception);
    if (exception.errorCode[0])
        throw convertFromQueueException(&exception);

    log_.info(ME, "Created queue [" + getType() + "][" + getVersion() + "], queue/" + prefix +
                      "/url='" + settings.databaseFile + "', queue/" + prefix + "/queueName='" +
                      settings.queueName + "', queue/" + prefix +
                      "/maxEntries=" + std::to_string(settings.maxNumOfEntries));
}

SQLiteQueuePlugin::~SQLiteQueuePlugin()
{
    if (log_.call())
        log_.call(ME, "destructor");
    thread::Lock lock(accessMutex_);
    // Without a handle there is no store left to close, as after destroy().
    if (!queueHandle_)
        return;
    ExceptionStruct exception{};
    queueHandle_->shutdown(&queueHandle_, &exception);
    // A destructor must not throw, so a failed shutdown ends as a warning.
    if (exception.errorCode[0]) {
        char text[1024];
        log_.warn(ME, std::string("Ignoring problem during shutdown: ") +
                          getExceptionStr(text, sizeof text, &exception));
    }
}

std::string SQLiteQueuePlugin::getType()
{
    static const std::string type = Constants::SQLITE;
    return type;
}

std::string SQLiteQueuePlugin::getVersion()
{
    static const std::string version = "1.0";
    return version;
}

// Callers already hold accessMutex_, so the handle cannot disappear between this check and its
// use.
void SQLiteQueuePlugin::requireQueue(const char *operation) const
{
    if (!queueHandle_)
        throw QuarvelException(RESOURCE_DB_UNAVAILABLE, ME,
                               std::string("Sorry, no persistent queue is available, ") +
                                   operation + " failed");
}

void SQLiteQueuePlugin::put(const MsgQueueEntry &entry)
{
    if (log_.call())
        log_.call(ME, "::put");
    if (log_.dump())
        log_.dump(ME + ".put()", "The msg entry is: " + entry.toXml(""));

    // Held to the end of the method, so the check of the handle and the write form one step for
    // other threads.
    thread::Lock lock(accessMutex_);
    requireQueue("put()");
    std::string type, methodName;
    parseEmbeddedType(entry.getEmbeddedType(), type, methodName);
    if (methodName == MethodName::CONNECT)
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, ME,
                               "put() refuses the entry " + entry.getLogId() +
                                   ": a connect request holds the password and the secret "
                                   "session id, which are not written to disk");

    ::QueueEntry record = recordOf(entry);
    const BlobHolder *blob = entry.getEmbeddedObject();
    if (!blob)
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, ME,
                               "put() failed, the entry " + entry.getLogId() +
                                   " returned NULL for embeddedObject");
    // Copies the holder, not the bytes behind it. The data stays the entry's, so this record must
    // not be given to a function that frees its blob.
    record.embeddedObject = *blob;
    if (log_.dump())
        log_.dump(ME + ".put()", "Put blob to queue:" + taken(blobDump(&record.embeddedObject)));

    ExceptionStruct exception{};
    queueHandle_->put(queueHandle_, &record, &exception);
    if (exception.errorCode[0])
        throw convertFromQueueException(&exception);
}

const EntryVector SQLiteQueuePlugin::peekWithSamePriority(int maxNumOfEntries,
                                                          int maxNumOfBytes) const
{
    thread::Lock lock(accessMutex_);
    requireQueue("peekWithSamePriority()");
    // An empty queue is a normal answer and not an error: the caller gets an empty vector.
    if (queueHandle_->empty(queueHandle_))
        return {};
    if (log_.call())
        log_.call(ME, "peekWithSamePriority maxNumOfEntries=" + std::to_string(maxNumOfEntries) +
                          " maxNumOfBytes=" + std::to_string(maxNumOfBytes));

    // Each round removes at least one record that cannot be rebuilt, or returns.
    for (int rounds = queueHandle_->getNumOfEntries(queueHandle_); rounds >= 0; --rounds) {
        ExceptionStruct exception{};
        // The holder frees the C array on every way out of the round, including the throw below
        // and an exception from the code that rebuilds the entries.
        ArrayHolder arr(queueHandle_->peekWithSamePriority(queueHandle_, maxNumOfEntries,
                                                           maxNumOfBytes, &exception),
                        freeQueueEntryArr);
        // A null array is treated as a failure even when no error code is set, because the loop
        // below reads through it.
        if (exception.errorCode[0] || !arr)
            throw convertFromQueueException(&exception);

        EntryVector result;
        std::vector<::QueueEntry> poison;
        for (std::uint32_t i = 0; i < arr->len; ++i) {
            const ::QueueEntry &record = arr->entries[i];
            Restored restored = restore(record);
            if (!restored.entry.isNull()) {
                result.push_back(restored.entry);
                continue;
            }
            log_.error(ME + "::peekWithSamePriority",
                       "The stored entry " + std::to_string(record.uniqueId) +
                           " cannot be restored and is removed, " + restored.problem + ": " +
                           xml::maskSecrets(taken(queueEntryToXml(&record, 200))));
            poison.push_back(record);
            // The copy above shares the blob pointer with the array, which frees it. Clearing it
            // leaves the copy with what a removal needs and no second claim on the data.
            poison.back().embeddedObject = BlobHolder{};
        }
        if (poison.empty())
            return result;
        const int removed = removePoison(poison);
        // Readable entries are returned at once, even if fewer than asked for. If the whole batch
        // was unreadable, the next round peeks at what lay behind it. When nothing was removed,
        // another round would meet the same records, so the loop ends.
        if (!result.empty() || removed == 0 || queueHandle_->empty(queueHandle_))
            return result;
    }
    // Reached when the rounds are used up without one readable entry.
    return {};
}

// Goes from the type, which needs no parsing of the blob, to the blob, its single message unit,
// the key and the QoS. The first check that fails supplies the reason that peekWithSamePriority
// logs.
SQLiteQueuePlugin::Restored SQLiteQueuePlugin::restore(const ::QueueEntry &record) const
{
    const std::string embeddedType = cField(record.embeddedType, sizeof record.embeddedType);
    std::string type, methodName;
    parseEmbeddedType(embeddedType, type, methodName);
    if (type != Constants::ENTRY_TYPE_MSG_RAW)
        return {{}, "its type '" + type + "' is not supported"};
    // Nothing of ours stores a connect request: one found here was written by someone else.
    if (methodName == MethodName::CONNECT)
        return {{}, "a connect request is never stored, this one is foreign"};
    if (methodName != MethodName::PUBLISH)
        return {{}, "its method '" + methodName + "' is not supported"};
    if (log_.dump())
        log_.dump(ME + ".peekWithSamePriority()",
                  "Retrieved blob from queue:" +
                      xml::maskSecrets(taken(blobDump(&record.embeddedObject))));

    // The unit used below is a reference into this array, so the holder has to live until the
    // entry has been built.
    const UnitsHolder units(
        parseMsgUnitArr(record.embeddedObject.dataLen, record.embeddedObject.data), freeMsgUnitArr);
    if (!units)
        return {{}, "its blob is malformed"};
    if (units->len != 1)
        return {{}, "its blob holds " + std::to_string(units->len) + " message units"};
    const MsgUnit &unit = units->msgUnitArr[0];
    if (log_.dump())
        log_.dump(ME + ".peekWithSamePriority()",
                  "Retrieved and parsed C message from queue:" +
                      xml::maskSecrets(taken(messageUnitToXmlLimited(&unit, 128))));

    if (!unit.key || !*unit.key)
        return {{}, "its message has no key"};
    try {
        const key::MsgKeyData key = readKey(unit.key);
        // A missing QoS is read as an empty text, whereas a missing key was refused above.
        const qos::MsgQosData qos = msgQosFactory_.readObject(unit.qos ? unit.qos : "");
        const MessageUnit msgUnit(key, unit.contentLength,
                                  reinterpret_cast<const unsigned char *>(unit.content), qos);
        // A negative priority makes the constructor take that of the QoS. A record with -1 whose
        // QoS says 5 would come back as 5, and the check below refuses it.
        EntryType entry(new PublishQueueEntry(global_, msgUnit, record.priority, record.uniqueId));
        // A removal names the entry by these two: one that differs would never be removed.
        if (entry->getPriority() != record.priority)
            return {{},
                    "it would come back with the priority " + std::to_string(entry->getPriority())};
        if (log_.trace())
            log_.trace(ME, "Got PublishQueueEntry from queue");
        return {entry, ""};
    } catch (const QuarvelException &e) {
        return {{}, "it cannot be read: " + e.getMessage()};
    } catch (const std::exception &e) {
        return {{}, std::string("it cannot be read: ") + e.what()};
    }
}

key::MsgKeyData SQLiteQueuePlugin::readKey(const std::string &text) const
{
    // The parsed key is the fallback for each check below that fails. Without client tags there is
    // no indentation to restore, so it is returned directly.
    key::MsgKeyData key = msgKeyFactory_.readObject(text);
    if (key.getClientTags().empty())
        return key;
    // The reader re-indents the client tags; the text that MsgKeyData wrote holds them as they
    // were, between the start tag and the end tag.
    key::MsgKeyData exact = key;
    // Writing the key with empty tags shows what surrounds them. The last two characters, the "/>"
    // of an empty element, are replaced by ">" and the indentation that precedes the tags: "<key
    // oid='a'/>" would become "<key oid='a'>" plus that indentation.
    exact.setClientTags("");
    const std::string empty = exact.toXml();
    const std::string start =
        empty.substr(0, empty.size() - 2) + ">" + Constants::OFFSET + Constants::INDENT;
    const std::string end = std::string(Constants::OFFSET) + "</key>";
    // The length is tested first, so the start and the end cannot overlap in a short text and the
    // unsigned subtraction further down cannot wrap round.
    if (text.size() < start.size() + end.size() || text.compare(0, start.size(), start) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return key;
    exact.setClientTags(text.substr(start.size(), text.size() - start.size() - end.size()));
    // The cut-out tags count only if the key then writes the stored text again, character for
    // character. Otherwise the parsed key is used.
    return exact.toXml() == text ? exact : key;
}

// Called by peekWithSamePriority with accessMutex_ already held, so it takes no lock itself.
int SQLiteQueuePlugin::removePoison(std::vector<::QueueEntry> &poison) const
{
    // The array borrows the vector's memory, so unlike the one in randomRemove it must not go to
    // freeQueueEntryArrInternal.
    QueueEntryArr arr{static_cast<std::uint32_t>(poison.size()), poison.data()};
    ExceptionStruct exception{};
    const int removed = queueHandle_->randomRemove(queueHandle_, &arr, &exception);
    if (exception.errorCode[0])
        throw convertFromQueueException(&exception);
    return removed;
}

int SQLiteQueuePlugin::randomRemove(const EntryVector::const_iterator &start,
                                    const EntryVector::const_iterator &end)
{
    thread::Lock lock(accessMutex_);
    requireQueue("randomRemove()");
    // Returning on an empty range also keeps calloc from being asked for zero elements, where a
    // null result would not mean a lack of memory.
    if (start == end || queueHandle_->empty(queueHandle_))
        return 0;

    // Room for the whole range, but len starts at 0 and grows only with the records filled in:
    // three holders with one null among them give a len of 2. The memory comes from calloc because
    // the C library's function releases it below.
    QueueEntryArr arr{0, static_cast<::QueueEntry *>(std::calloc(
                             static_cast<std::size_t>(end - start), sizeof(::QueueEntry)))};
    if (!arr.entries)
        throw QuarvelException(RESOURCE_OUT_OF_MEMORY, ME, "randomRemove() failed");
    for (auto it = start; it != end; ++it) {
        if (it->isNull())
            continue;
        ::QueueEntry &record = arr.entries[arr.len++];
        record = recordOf(**it);
        if (log_.dump())
            log_.dump(ME + ".randomRemove()",
                      "Removing entry from queue:" + taken(queueEntryToXml(&record, 200)));
    }
    ExceptionStruct exception{};
    const int removed = queueHandle_->randomRemove(queueHandle_, &arr, &exception);
    // Freed before the error is looked at, so the throw below does not leak the array.
    freeQueueEntryArrInternal(&arr);
    if (exception.errorCode[0])
        throw convertFromQueueException(&exception);
    return removed;
}

int SQLiteQueuePlugin::getNumOfEntries() const
{
    thread::Lock lock(accessMutex_);
    requireQueue("getNumOfEntries()");
    return queueHandle_->getNumOfEntries(queueHandle_);
}

int SQLiteQueuePlugin::getMaxNumOfEntries() const
{
    thread::Lock lock(accessMutex_);
    // A limit can be told without a store, so this falls back to the configured value where
    // getNumOfEntries would throw.
    return queueHandle_ ? queueHandle_->getMaxNumOfEntries(queueHandle_)
                        : static_cast<int>(property_.getMaxEntries());
}

std::int64_t SQLiteQueuePlugin::getNumOfBytes() const
{
    thread::Lock lock(accessMutex_);
    requireQueue("getNumOfBytes()");
    return queueHandle_->getNumOfBytes(queueHandle_);
}

std::int64_t SQLiteQueuePlugin::getMaxNumOfBytes() const
{
    thread::Lock lock(accessMutex_);
    // As with the entry limit, the property answers when there is no handle.
    return queueHandle_ ? queueHandle_->getMaxNumOfBytes(queueHandle_) : property_.getMaxBytes();
}

bool SQLiteQueuePlugin::empty() const
{
    thread::Lock lock(accessMutex_);
    requireQueue("empty()");
    return queueHandle_->empty(queueHandle_);
}

void SQLiteQueuePlugin::clear()
{
    thread::Lock lock(accessMutex_);
    requireQueue("clear()");
    ExceptionStruct exception{};
    // Gets the handle itself and not its address, unlike destroy: the queue stays open and usable
    // after it has been emptied.
    queueHandle_->clear(queueHandle_, &exception);
    if (exception.errorCode[0])
        throw convertFromQueueException(&exception);
}

void SQLiteQueuePlugin::destroy()
{
    thread::Lock lock(accessMutex_);
    requireQueue("destroy()");
    ExceptionStruct exception{};
    // Gets the address of the handle, so the C queue can reset it. Once it is null, requireQueue
    // refuses further work and the destructor has nothing to shut down.
    queueHandle_->destroy(&queueHandle_, &exception);
    if (exception.errorCode[0])
        throw convertFromQueueException(&exception);
}

QuarvelException
SQLiteQueuePlugin::convertFromQueueException(const ExceptionStruct *exception) const
{
    return exceptionFromC(*exception, ME);
}

void SQLiteQueuePlugin::parseEmbeddedType(const std::string &embeddedType, std::string &type,
                                          std::string &methodName)
{
    const auto bar = embeddedType.find('|');
    type = embeddedType.substr(0, bar);
    // Only the first bar splits: "a|b|c" gives "a" and "b|c". Without a bar, npos + 1 would wrap
    // to 0 and return the whole text as the method name, hence the separate case.
    methodName = bar == std::string::npos ? "" : embeddedType.substr(bar + 1);
}

// The shared options of the queue property are appended at the end, so they are described in one
// place.
std::string SQLiteQueuePlugin::usage()
{
    return std::string("\nThe SQLite persistent queue plugin configuration:") +
           "\n   -queue/connection/url [quarvelClientCpp.db]" +
           "\n                       The database file name (incl. path), defaults to the "
           "current directory." +
           "\n   -queue/connection/tableNamePrefix [QV_]" +
           "\n                       The prefix for all tables in the database." +
           qos::storage::ClientQueueProperty::usage();
}

} // namespace org::quarvel::util::queue
