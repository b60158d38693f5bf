#include "quarvelClient/util/qos/address/Address.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/qos/OptionHelp.h"
#include "quarvelClient/util/qos/SettingsReader.h"

namespace org::quarvel::util::qos::address {

namespace {
constexpr const char *PREFIX = "dispatch/connection/";
constexpr const char *QUEUE_PREFIX = "queue/connection/";
} // namespace

Address::Address(Global &global, const std::string &type, const std::string &nodeId)
    : AddressBase(global, "address", "Address", {10000, -1, 5000})
{
    Property &property = global.getProperty();
    const SettingsReader common(property, "");
    setPort(common.number("bootstrapPort", getPort()));
    setType(common.text("protocol", getType()));
    readDispatchSettings(SettingsReader(property, PREFIX));
    setMaxEntries(SettingsReader(property, QUEUE_PREFIX).number("maxEntries", 10000));

    if (!nodeId.empty()) {
        const SettingsReader ofNode(property, PREFIX, nodeId);
        setPort(ofNode.number("port", getPort()));
        readDispatchSettings(ofNode);
        setMaxEntries(
            SettingsReader(property, QUEUE_PREFIX, nodeId).number("maxEntries", maxEntries_));
    }

    std::string plugin = getType();
    StringTrim::toLowerCase(plugin);
    const SettingsReader ofPlugin(property, PREFIX + ("plugin/" + plugin + "/"));
    hostname_ = ofPlugin.text("hostname", getHostname());
    setPort(ofPlugin.number("port", getPort()));

    if (!type.empty())
        setType(type);
}

void Address::setMaxEntries(long maxEntries)
{
    maxEntries_ = clampToInt(maxEntries);
}

std::string Address::getSettings() const
{
    std::string text = AddressBase::getSettings();
    if (getDelay() > 0)
        text += " delay=" + std::to_string(getDelay()) +
                " retries=" + std::to_string(getRetries()) +
                " maxEntries=" + std::to_string(maxEntries_) +
                " pingInterval=" + std::to_string(getPingInterval());
    return text;
}

std::string Address::usage() const
{
    const std::string prefix = PREFIX;
    const char *unlimited =
        "-1L takes all entries of highest priority available in the ram queue in a bulk.";
    return "Control failsafe connection to quarvel server:\n" +
           optionHelp(prefix + "burstMode/collectTime", DEFAULT_collectTime,
                      {"Number of milliseconds we shall collect publish messages.",
                       "This allows performance tuning, try set it to 200."}) +
           optionHelp(prefix + "burstMode/maxEntries", DEFAULT_burstModeMaxEntries,
                      {"The maximum number of queue entries to send in a bulk.", unlimited}) +
           optionHelp(prefix + "burstMode/maxBytes", DEFAULT_burstModeMaxBytes,
                      {"The maximum bulk size of invocations.", unlimited}) +
           optionHelp(prefix + "pingInterval", classDefaults_.pingInterval,
                      {"Pinging every given milliseconds."}) +
           optionHelp(prefix + "retries", classDefaults_.retries,
                      {"How often to retry if connection fails (-1 is forever)."}) +
           optionHelp(prefix + "delay", classDefaults_.delay,
                      {"Delay between connection retries in milliseconds.",
                       "A delay value > 0 switches fails save mode on, 0 switches it off."});
}

} // namespace org::quarvel::util::qos::address
