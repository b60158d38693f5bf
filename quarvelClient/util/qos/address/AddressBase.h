#pragma once

#include "quarvelClient/util/FixedRef.h"
#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/ClientProperty.h"

namespace org::quarvel::util {
class Global;
class I_Log;
} // namespace org::quarvel::util

namespace org::quarvel::util::qos {
class SettingsReader;
}

namespace org::quarvel::util::qos::address {

inline constexpr const char *DEFAULT_type = Constants::SOCKET;
inline constexpr const char *DEFAULT_version = "1.0";
inline constexpr int DEFAULT_port = 3412;
inline constexpr const char *DEFAULT_sessionId = "unknown";
inline constexpr long DEFAULT_collectTime = 0;
inline constexpr int DEFAULT_burstModeMaxEntries = 1;
inline constexpr long DEFAULT_burstModeMaxBytes = -1;
inline constexpr bool DEFAULT_oneway = false;
inline constexpr bool DEFAULT_dispatcherActive = true;
inline constexpr const char *DEFAULT_compressType = "";
inline constexpr long DEFAULT_minSize = 0;
inline constexpr bool DEFAULT_ptpAllowed = true;
inline constexpr bool DEFAULT_useForSubjectQueue = true;
inline constexpr const char *DEFAULT_dispatchPlugin = "";
inline constexpr const char *ATTRIBUTE_TAG = "attribute";

/// One end point of the connection, with the settings for dispatching messages to it. Times are in
/// milliseconds. The setters correct a value that is out of range, which includes any beyond
/// 32 bits, instead of failing.
class QUARVEL_CXX_API AddressBase : public ReferenceCounterBase {
public:
    AddressBase(Global &global, const std::string &rootTag);

    /// The name of the XML element.
    std::string getRootTag() const { return rootTag_; }

    /// The protocol plug-in.
    std::string getType() const { return type_; }
    void setType(const std::string &type) { type_ = type; }
    std::string getVersion() const { return version_; }
    void setVersion(const std::string &version) { version_ = version; }

    /// Holds until the next setHostname() or setPort().
    void setAddress(const std::string &rawAddress) { rawAddress_ = rawAddress; }
    /// When none is set, one is derived from type, host and port, and kept.
    std::string getRawAddress() const;
    void setHostname(const std::string &hostname);
    /// When none is set, the bootstrap host name is taken, and kept.
    std::string getHostname() const;
    bool hasHostname() const { return !hostname_.empty(); }
    /// The host name was given with setHostname(), not by the configuration.
    bool isHardcodedHostname() const { return isHardcodedHostname_; }
    void setPort(int port);
    int getPort() const { return port_; }
    /// "host:port"
    std::string getName() const;
    bool isSameAddress(const AddressBase &other) const;

    void setCollectTime(long millis);
    long getCollectTime() const { return collectTime_; }
    /// -1 is unlimited.
    void setBurstModeMaxEntries(int maxEntries);
    int getBurstModeMaxEntries() const { return burstModeMaxEntries_; }
    /// -1 is unlimited.
    void setBurstModeMaxBytes(long maxBytes);
    long getBurstModeMaxBytes() const { return burstModeMaxBytes_; }

    /// 0 switches pinging off; the shortest interval is 10.
    void setPingInterval(long millis);
    long getPingInterval() const { return pingInterval_; }
    /// -1 retries for ever.
    void setRetries(int retries);
    int getRetries() const { return retries_; }
    /// The pause between retries; 0 switches the failsafe mode off.
    void setDelay(long millis);
    long getDelay() const { return delay_; }
    std::string getOnExhaust() const { return Constants::ONEXHAUST_KILL_SESSION; }
    bool getOnExhaustKillSession() const { return true; }

    void setOneway(bool oneway) { oneway_ = oneway; }
    bool oneway() const { return oneway_; }
    void setDispatcherActive(bool active) { dispatcherActive_ = active; }
    bool isDispatcherActive() const { return dispatcherActive_; }
    void setCompressType(const std::string &type);
    std::string getCompressType() const { return compressType_; }
    /// The smallest message that is compressed, in bytes.
    void setMinSize(long minSize);
    long getMinSize() const { return minSize_; }
    void setPtpAllowed(bool allowed) { ptpAllowed_ = allowed; }
    bool isPtpAllowed() const { return ptpAllowed_; }
    /// For a callback address, the id that the server passes with every update.
    void setSecretSessionId(const std::string &sessionId) { sessionId_ = sessionId; }
    std::string getSecretSessionId() const { return sessionId_; }
    void setDispatchPlugin(const std::string &plugin) { dispatchPlugin_ = plugin; }
    std::string getDispatchPlugin() const { return dispatchPlugin_; }

    /// An attribute that is already there stays, and the new one is dropped.
    void addAttribute(const ClientProperty &attribute);
    const ClientPropertyMap &getAttributes() const { return attributes_; }
    std::string dumpAttributes(const std::string &extraOffset, bool clearText = false) const;

    /// A one-line summary for the log.
    std::string getSettings() const;
    /// Holds the secret session id, so it is not for the log.
    std::string toXml(const std::string &extraOffset = "") const;

protected:
    /// The defaults in which server and callback addresses differ; the XML leaves them out.
    struct ClassDefaults {
        int pingInterval = 0;
        int retries = 0;
        int delay = 0;
    };

    AddressBase(Global &global, const std::string &rootTag, const char *className,
                const ClassDefaults &defaults);

    /// Reads the settings that both kinds of address have, apart from host and port.
    void readDispatchSettings(const SettingsReader &settings);

    ClassDefaults classDefaults_;
    int maxEntries_ = 0;
    mutable std::string hostname_;
    bool useForSubjectQueue_ = DEFAULT_useForSubjectQueue;

private:
    friend class AddressFactory;

    std::string xmlAttributes() const;
    std::string burstModeAttributes() const;

    const char *ME;
    FixedRef<Global> global_;
    FixedRef<I_Log> log_;
    std::string rootTag_;
    mutable std::string rawAddress_;
    bool isHardcodedHostname_ = false;
    int port_ = DEFAULT_port;
    std::string type_ = DEFAULT_type;
    std::string version_ = DEFAULT_version;
    int collectTime_ = DEFAULT_collectTime;
    int burstModeMaxEntries_ = DEFAULT_burstModeMaxEntries;
    int burstModeMaxBytes_ = DEFAULT_burstModeMaxBytes;
    int pingInterval_;
    int retries_;
    int delay_;
    bool oneway_ = DEFAULT_oneway;
    bool dispatcherActive_ = DEFAULT_dispatcherActive;
    std::string compressType_ = DEFAULT_compressType;
    int minSize_ = DEFAULT_minSize;
    bool ptpAllowed_ = DEFAULT_ptpAllowed;
    std::string sessionId_ = DEFAULT_sessionId;
    std::string dispatchPlugin_ = DEFAULT_dispatchPlugin;
    ClientPropertyMap attributes_;
};

using AddressBaseRef = ReferenceHolder<AddressBase>;

} // namespace org::quarvel::util::qos::address
