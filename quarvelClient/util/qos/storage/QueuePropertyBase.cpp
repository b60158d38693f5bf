/*
 * Holds the settings of one queue, reads them from the configuration and writes them as XML. An
 * object starts with built-in values; a subclass constructor then calls initialize(), which reads
 * the expiry limits and after them the queue's own keys, each time the general ones before those
 * of the node. Values read earlier serve as fallbacks for later reads, so the order decides which
 * one wins. Setters that check their input are used for configured values too, which puts
 * configuration and callers under the same rules.
 */
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/XmlSecrets.h"
#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/qos/SettingsReader.h"

namespace org::quarvel::util::qos::storage {

QueuePropertyBase::QueuePropertyBase(Global &global, const std::string &nodeId)
    : QueuePropertyBase(global, nodeId, "QueuePropertyBase")
{
}

// The class name is kept as a bare pointer, so it must outlive the object and its copies; the
// subclasses pass string literals. The node id is just stored here and takes effect in
// initialize().
QueuePropertyBase::QueuePropertyBase(Global &global, const std::string &nodeId,
                                     const char *className)
    : ME(className), log_(global.getLog("org.quarvel.util.qos")), global_(global), nodeId_(nodeId)
{
}

void QueuePropertyBase::initialize(const std::string &propertyPrefix)
{
    // Must be set before readSettings(), which gets its keys from getPrefix().
    propertyPrefix_ = propertyPrefix;

    // The limits sit directly under "queue/", outside the queue's own prefix, so one pair serves
    // the different kinds of queue.
    const auto readExpiryLimits = [this](const std::string &nodeId) {
        const SettingsReader common(global_->getProperty(), "queue/", nodeId);
        minExpires_ = common.number64("expires.min", minExpires_);
        maxExpires_ = common.number64("expires.max", maxExpires_);
    };
    // The limits have to be known before readSettings() calls setExpires(). With expires.min at
    // 5000, a configured expires of 3000 becomes 5000; in the reverse order it would be compared
    // with the built-in 1000 and stay 3000.
    readExpiryLimits("");
    if (!nodeId_.empty())
        readExpiryLimits(nodeId_);

    readSettings("");
    if (!nodeId_.empty())
        readSettings(nodeId_);

    // The XML is built only when tracing is on, and passes through maskSecrets() before it reaches
    // the log.
    if (log_->trace())
        log_->trace(ME, "::initialized to: " + xml::maskSecrets(toXml()));
}

void QueuePropertyBase::readSettings(const std::string &nodeId)
{
    const SettingsReader settings(global_->getProperty(), getPrefix(), nodeId);
    maxEntries_ = settings.number("maxEntries", maxEntries_);
    maxEntriesCache_ = settings.number("maxEntriesCache", maxEntriesCache_);
    maxBytes_ = settings.number("maxBytes", maxBytes_);
    maxBytesCache_ = settings.number("maxBytesCache", maxBytesCache_);

    // The swap defaults follow the general cache limit, not that of a single node.
    if (nodeId.empty()) {
        // Has to follow the read of maxBytesCache. The casts drop the fraction: the default cache
        // of 2097152 bytes gives a store level of 1468006, a reload level of 629145 and 524288 for
        // both byte amounts.
        storeSwapLevel_ = static_cast<int>(maxBytesCache_ * DEFAULT_storeSwapLevelRatio);
        storeSwapBytes_ = static_cast<int>(maxBytesCache_ * DEFAULT_storeSwapBytesRatio);
        reloadSwapLevel_ = static_cast<int>(maxBytesCache_ * DEFAULT_reloadSwapLevelRatio);
        reloadSwapBytes_ = static_cast<int>(maxBytesCache_ * DEFAULT_reloadSwapBytesRatio);
    }
    // Explicit swap keys are read after the derived values and so replace them. In the node's pass
    // the fallback is the result of the general pass.
    storeSwapLevel_ = settings.number("storeSwapLevel", storeSwapLevel_);
    storeSwapBytes_ = settings.number("storeSwapBytes", storeSwapBytes_);
    reloadSwapLevel_ = settings.number("reloadSwapLevel", reloadSwapLevel_);
    reloadSwapBytes_ = settings.number("reloadSwapBytes", reloadSwapBytes_);

    setExpires(settings.number64("expires", expires_));
    // The fallback is the one supported policy, so a missing key logs nothing.
    setOnOverflow(settings.text("onOverflow", getOnOverflow()));
    setOnFailure(settings.text("onFailure", getOnFailure()));
    type_ = settings.text("type", type_);
    version_ = settings.text("version", version_);
}

void QueuePropertyBase::setRelating(const std::string &relating)
{
    using namespace Constants;
    // The comparison is exact and case matters. An unknown value leaves the earlier relation in
    // place.
    if (relating == RELATING_CALLBACK || relating == RELATING_SUBJECT ||
        relating == RELATING_CLIENT || relating == RELATING_HISTORY ||
        relating == RELATING_MSGUNITSTORE || relating == RELATING_TOPICSTORE)
        relating_ = relating;
    else
        log_->warn(ME, "Ignoring relating=" + relating);
}

void QueuePropertyBase::setExpires(std::int64_t millis)
{
    // With the built-in limits of 1000 and 0, 500 becomes 1000 and 0 stays 0. With a maximum of
    // 60000, both 90000 and 0 become 60000, because "never" would exceed the limit. The minimum is
    // tested first, so it wins for a small positive value even if it lies above the maximum.
    if (millis > 0 && millis < minExpires_)
        expires_ = minExpires_;
    else if (maxExpires_ > 0 && (millis <= 0 || millis > maxExpires_))
        expires_ = maxExpires_;
    else
        expires_ = millis;
}

// Stores nothing, since getOnOverflow() returns a constant; the call can only log.
void QueuePropertyBase::setOnOverflow(const std::string &policy)
{
    if (policy == Constants::ONOVERFLOW_DISCARDOLDEST)
        log_->error(ME, "queue onOverflow='" + policy + "' is not implemented, switching to " +
                            getOnOverflow() + " mode");
    else if (policy != getOnOverflow())
        log_->warn(ME, "The queue onOverflow attribute is invalid '" + policy +
                           "', setting to 'deadMessage'");
}

void QueuePropertyBase::setOnFailure(const std::string &policy)
{
    if (policy != getOnFailure())
        log_->warn(ME, "The queue onFailure attribute is invalid '" + policy +
                           "', setting to 'deadMessage'");
}

std::string QueuePropertyBase::getPrefix() const
{
    // An empty prefix gives "queue/" without a doubled slash. QueuePropertyFactory relies on this
    // for queues that do not relate to "callback".
    return propertyPrefix_.empty() ? "queue/" : "queue/" + propertyPrefix_ + "/";
}

std::string QueuePropertyBase::getSettings() const
{
    return "type=" + type_ + " onOverflow=" + getOnOverflow() + " onFailure=" + getOnFailure() +
           " maxEntries=" + std::to_string(maxEntries_);
}

// The overflow and failure policies are left out, as they have just one possible value.
std::string QueuePropertyBase::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    std::string out = offset + "<!-- QueuePropertyBase -->" + offset + "<queue";
    out += xml::attribute("relating", relating_);
    out += xml::changedAttribute("type", type_, DEFAULT_type);
    out += xml::changedAttribute("version", version_, DEFAULT_version);
    out += xml::changedAttribute("maxEntries", maxEntries_, DEFAULT_maxEntriesDefault);
    out +=
        xml::changedAttribute("maxEntriesCache", maxEntriesCache_, DEFAULT_maxEntriesCacheDefault);
    out += xml::changedAttribute("maxBytes", maxBytes_, DEFAULT_bytesDefault);
    out += xml::changedAttribute("maxBytesCache", maxBytesCache_, DEFAULT_bytesCacheDefault);
    out += xml::numberAttribute("storeSwapLevel", storeSwapLevel_);
    out += xml::numberAttribute("storeSwapBytes", storeSwapBytes_);
    out += xml::numberAttribute("reloadSwapLevel", reloadSwapLevel_);
    out += xml::numberAttribute("reloadSwapBytes", reloadSwapBytes_);
    out += xml::changedAttribute("expires", expires_, DEFAULT_expires);
    if (addresses_.empty())
        return out + "/>";

    // The current address goes last: readers put each address in front of those before it.
    out += ">";
    // For [A, B] this writes B, then A. QueuePropertyFactory collects [B, A] and turns it round to
    // [A, B].
    for (auto address = addresses_.rbegin(); address != addresses_.rend(); ++address)
        out += (*address)->toXml(extraOffset + Constants::INDENT);
    return out + offset + "</queue>";
}

} // namespace org::quarvel::util::qos::storage
