#pragma once

#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/address/AddressBase.h"

#include <cstdint>
#include <vector>

namespace org::quarvel::util::qos::storage {

inline constexpr int DEFAULT_maxEntriesDefault = 1000;
inline constexpr int DEFAULT_maxEntriesCacheDefault = 1000;
inline constexpr int DEFAULT_bytesDefault = 10485760;
inline constexpr int DEFAULT_bytesCacheDefault = 2097152;
inline constexpr double DEFAULT_storeSwapLevelRatio = 0.7;
inline constexpr double DEFAULT_storeSwapBytesRatio = 0.25;
inline constexpr double DEFAULT_reloadSwapLevelRatio = 0.3;
inline constexpr double DEFAULT_reloadSwapBytesRatio = 0.25;
inline constexpr std::int64_t DEFAULT_minExpires = 1000;
inline constexpr std::int64_t DEFAULT_maxExpires = 0;
inline constexpr const char *DEFAULT_onOverflow = Constants::ONOVERFLOW_DEADMESSAGE;
inline constexpr const char *DEFAULT_onFailure = Constants::ONOVERFLOW_DEADMESSAGE;

// An application may change these three before it starts to use the library.
QUARVEL_CXX_API inline int DEFAULT_expires = 0;
QUARVEL_CXX_API inline std::string DEFAULT_type = Constants::CACHE;
QUARVEL_CXX_API inline std::string DEFAULT_version = "1.0";

using AddressVector = std::vector<address::AddressBaseRef>;

/// The settings of one message queue. Sizes and counts are limited to 32 bits. Copies share the
/// address objects, so a change made through one copy's address shows in the other.
class QUARVEL_CXX_API QueuePropertyBase {
public:
    /// Has the built-in values; the subclasses read the configuration.
    explicit QueuePropertyBase(Global &global, const std::string &nodeId = "");
    QueuePropertyBase(const QueuePropertyBase &) = default;
    QueuePropertyBase &operator=(const QueuePropertyBase &) = default;
    virtual ~QueuePropertyBase() = default;

    Global &getGlobal() const { return *global_; }

    /// What the queue belongs to, one of Constants::RELATING_*. Unknown values are ignored.
    void setRelating(const std::string &relating);
    std::string getRelating() const { return relating_; }

    /// The queue plug-in.
    void setType(const std::string &type) { type_ = type; }
    std::string getType() const { return type_; }
    void setVersion(const std::string &version) { version_ = version; }
    std::string getVersion() const { return version_; }

    void setMaxEntries(long count) { maxEntries_ = clampToInt(count); }
    long getMaxEntries() const { return maxEntries_; }
    void setMaxEntriesCache(long count) { maxEntriesCache_ = clampToInt(count); }
    long getMaxEntriesCache() const { return maxEntriesCache_; }
    void setMaxBytes(long bytes) { maxBytes_ = clampToInt(bytes); }
    long getMaxBytes() const { return maxBytes_; }
    void setMaxBytesCache(long bytes) { maxBytesCache_ = clampToInt(bytes); }
    long getMaxBytesCache() const { return maxBytesCache_; }
    void setStoreSwapLevel(long bytes) { storeSwapLevel_ = clampToInt(bytes); }
    long getStoreSwapLevel() const { return storeSwapLevel_; }
    void setStoreSwapBytes(long bytes) { storeSwapBytes_ = clampToInt(bytes); }
    long getStoreSwapBytes() const { return storeSwapBytes_; }
    void setReloadSwapLevel(long bytes) { reloadSwapLevel_ = clampToInt(bytes); }
    long getReloadSwapLevel() const { return reloadSwapLevel_; }
    void setReloadSwapBytes(long bytes) { reloadSwapBytes_ = clampToInt(bytes); }
    long getReloadSwapBytes() const { return reloadSwapBytes_; }

    /// 0 is never. The value is kept within "queue/expires.min" and "queue/expires.max".
    void setExpires(std::int64_t millis);
    std::int64_t getExpires() const { return expires_; }

    /// "deadMessage" is the only policy there is; any other is logged and replaced by it.
    void setOnOverflow(const std::string &policy);
    std::string getOnOverflow() const { return DEFAULT_onOverflow; }
    void setOnFailure(const std::string &policy);
    std::string getOnFailure() const { return DEFAULT_onFailure; }
    bool onOverflowDeadMessage() const { return true; }
    bool onFailureDeadMessage() const { return true; }

    AddressVector getAddresses() const { return addresses_; }

    std::string getPropertyPrefix() const { return propertyPrefix_; }
    void setpropertyPrefix(const std::string &prefix) { propertyPrefix_ = prefix; }
    /// What the keys of this queue begin with, such as "queue/connection/".
    std::string getPrefix() const;
    /// The command-line option of a setting.
    std::string getPropName(const std::string &name) const { return "-" + getPrefix() + name; }
    std::string getRootTagName() const { return "queue"; }

    /// A one-line summary for the log.
    std::string getSettings() const;
    /// The addresses go current one last, so that QueuePropertyFactory reads them back in order.
    std::string toXml(const std::string &extraOffset = "") const;

protected:
    QueuePropertyBase(Global &global, const std::string &nodeId, const char *className);

    /// Reads the settings under "queue/<prefix>/", and then their variants for the node id.
    void initialize(const std::string &propertyPrefix);

    std::int64_t getMinExpires() const { return minExpires_; }
    void setMinExpires(std::int64_t millis) { minExpires_ = millis; }
    std::int64_t getMaxExpires() const { return maxExpires_; }
    void setMaxExpires(std::int64_t millis) { maxExpires_ = millis; }

    const char *ME;
    FixedRef<I_Log> log_;
    mutable AddressVector addresses_; // the subclasses add a default one when first asked

private:
    friend class QueuePropertyFactory;

    void readSettings(const std::string &nodeId);

    FixedRef<Global> global_;
    std::string nodeId_;
    std::string propertyPrefix_;
    std::string relating_ = Constants::RELATING_CALLBACK;
    std::string type_ = DEFAULT_type;
    std::string version_ = DEFAULT_version;
    std::int64_t minExpires_ = DEFAULT_minExpires;
    std::int64_t maxExpires_ = DEFAULT_maxExpires;
    std::int64_t expires_ = DEFAULT_expires;
    int maxEntries_ = DEFAULT_maxEntriesDefault;
    int maxEntriesCache_ = DEFAULT_maxEntriesCacheDefault;
    int maxBytes_ = DEFAULT_bytesDefault;
    int maxBytesCache_ = DEFAULT_bytesCacheDefault;
    int storeSwapLevel_ = 0;
    int storeSwapBytes_ = 0;
    int reloadSwapLevel_ = 0;
    int reloadSwapBytes_ = 0;
};

} // namespace org::quarvel::util::qos::storage
