#include "quarvelClient/util/qos/address/AddressBase.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/qos/SettingsReader.h"

#include <algorithm>

namespace org::quarvel::util::qos::address {

AddressBase::AddressBase(Global &global, const std::string &rootTag)
    : AddressBase(global, rootTag, "AddressBase", {})
{
}

AddressBase::AddressBase(Global &global, const std::string &rootTag, const char *className,
                         const ClassDefaults &defaults)
    : classDefaults_(defaults), ME(className), global_(global),
      log_(global.getLog("org.quarvel.util.qos")), rootTag_(rootTag),
      pingInterval_(defaults.pingInterval), retries_(defaults.retries), delay_(defaults.delay)
{
}

void AddressBase::readDispatchSettings(const SettingsReader &settings)
{
    setType(settings.text("protocol", type_));
    setCollectTime(settings.number("burstMode/collectTime", collectTime_));
    setBurstModeMaxEntries(settings.number("burstMode/maxEntries", burstModeMaxEntries_));
    setBurstModeMaxBytes(settings.number("burstMode/maxBytes", burstModeMaxBytes_));
    setPingInterval(settings.number("pingInterval", pingInterval_));
    setRetries(settings.number("retries", retries_));
    setDelay(settings.number("delay", delay_));
    setOneway(settings.flag("oneway", oneway_));
    setCompressType(settings.text("compress.type", compressType_));
    setMinSize(settings.number("compress.minSize", minSize_));
    setPtpAllowed(settings.flag("ptpAllowed", ptpAllowed_));
    setSecretSessionId(settings.text("sessionId", sessionId_));
    setDispatchPlugin(settings.text("DispatchPlugin/defaultPlugin", dispatchPlugin_));
}

std::string AddressBase::getRawAddress() const
{
    if (rawAddress_.empty()) {
        rawAddress_ = (type_ == Constants::SOCKET ? "socket://" : "http://") + getHostname();
        if (port_ > 0)
            rawAddress_ += ":" + std::to_string(port_);
    }
    return rawAddress_;
}

void AddressBase::setHostname(const std::string &hostname)
{
    hostname_ = hostname;
    isHardcodedHostname_ = true;
    rawAddress_.clear();
}

std::string AddressBase::getHostname() const
{
    if (hostname_.empty())
        hostname_ = global_->getBootstrapHostname();
    return hostname_;
}

void AddressBase::setPort(int port)
{
    port_ = port;
    rawAddress_.clear();
}

std::string AddressBase::getName() const
{
    return getHostname() + ":" + std::to_string(port_);
}

bool AddressBase::isSameAddress(const AddressBase &other) const
{
    return getRawAddress() == other.getRawAddress() ||
           (port_ > 0 && port_ == other.port_ && getHostname() == other.getHostname());
}

void AddressBase::setCollectTime(long millis)
{
    collectTime_ = std::max(clampToInt(millis), 0);
}

void AddressBase::setBurstModeMaxEntries(int maxEntries)
{
    if (maxEntries == 0)
        log_->warn(ME,
                   "<burstMode maxEntries='0'> is not supported and may cause strange behavior");
    burstModeMaxEntries_ = maxEntries < -1 ? 1 : maxEntries;
}

void AddressBase::setBurstModeMaxBytes(long maxBytes)
{
    burstModeMaxBytes_ = std::max(clampToInt(maxBytes), -1);
}

void AddressBase::setPingInterval(long millis)
{
    constexpr long shortest = 10;
    if (millis > 0 && millis < shortest) {
        log_->warn(ME, "pingInterval=" + std::to_string(millis) +
                           " msec is too short, setting it to 10 millis");
        millis = shortest;
    }
    pingInterval_ = std::max(clampToInt(millis), 0);
}

void AddressBase::setRetries(int retries)
{
    retries_ = std::max(retries, -1);
}

void AddressBase::setDelay(long millis)
{
    delay_ = std::max(clampToInt(millis), 0);
}

void AddressBase::setCompressType(const std::string &type)
{
    compressType_ = type;
    if (!type.empty())
        log_->warn(ME, "Compression of messages is not yet supported");
}

void AddressBase::setMinSize(long minSize)
{
    minSize_ = clampToInt(minSize);
}

void AddressBase::addAttribute(const ClientProperty &attribute)
{
    attributes_.emplace(attribute.getName(), attribute);
}

std::string AddressBase::dumpAttributes(const std::string &extraOffset, bool clearText) const
{
    return dumpPropertyMap(attributes_, extraOffset, clearText, ATTRIBUTE_TAG);
}

std::string AddressBase::getSettings() const
{
    return "type=" + type_ + " oneway=" + Global::getBoolAsString(oneway_) +
           " burstMode.collectTime=" + std::to_string(collectTime_);
}

std::string AddressBase::xmlAttributes() const
{
    std::string out = xml::attribute("type", type_);
    if (version_ != DEFAULT_version)
        out += xml::optionalAttribute("version", version_);
    out += xml::optionalAttribute("bootstrapHostname", getHostname());
    out += xml::changedAttribute("bootstrapPort", port_, DEFAULT_port);
    out += xml::changedAttribute("sessionId", sessionId_, DEFAULT_sessionId);
    out += xml::changedAttribute("pingInterval", pingInterval_, classDefaults_.pingInterval);
    out += xml::changedAttribute("retries", retries_, classDefaults_.retries);
    out += xml::changedAttribute("delay", delay_, classDefaults_.delay);
    if (oneway_)
        out += xml::boolAttribute("oneway", true);
    if (!dispatcherActive_)
        out += xml::boolAttribute("dispatcherActive", false);
    if (!useForSubjectQueue_)
        out += xml::boolAttribute("useForSubjectQueue", false);
    return out + xml::optionalAttribute("dispatchPlugin", dispatchPlugin_);
}

std::string AddressBase::burstModeAttributes() const
{
    return xml::changedAttribute("collectTime", collectTime_, DEFAULT_collectTime) +
           xml::changedAttribute("maxEntries", burstModeMaxEntries_, DEFAULT_burstModeMaxEntries) +
           xml::changedAttribute("maxBytes", burstModeMaxBytes_, DEFAULT_burstModeMaxBytes);
}

std::string AddressBase::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string inner = offset + Constants::INDENT;

    std::string out = offset + "<" + rootTag_ + xmlAttributes() + ">";
    out += offset + "   " + xml::textValue(getRawAddress());
    if (const std::string burstMode = burstModeAttributes(); !burstMode.empty())
        out += inner + "<burstMode" + burstMode + "/>";
    if (!compressType_.empty())
        out += inner + "<compress" + xml::attribute("type", compressType_) +
               xml::numberAttribute("minSize", minSize_) + "/>";
    if (!ptpAllowed_)
        out += inner + xml::boolElement("ptp", false);
    return out + dumpAttributes(extraOffset + Constants::INDENT) + offset + "</" + rootTag_ + ">";
}

} // namespace org::quarvel::util::qos::address
