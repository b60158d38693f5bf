/*
 * Builds a callback address by laying configuration over built-in values, from the general to the
 * specific: an unprefixed protocol, the keys under the callback prefix, their variants for one
 * cluster node, and last the type argument. Each read hands in the present value as the fallback,
 * so a later layer changes just what it names. The order of the layers in the constructor is
 * therefore their precedence. The help text is put together from the same prefix and the class
 * defaults.
 */
#include "quarvelClient/util/qos/address/CallbackAddress.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/qos/OptionHelp.h"
#include "quarvelClient/util/qos/SettingsReader.h"

namespace org::quarvel::util::qos::address {

namespace {
constexpr const char *PREFIX = "dispatch/callback/";
}

CallbackAddress::CallbackAddress(Global &global, const std::string &type, const std::string &nodeId)
    : AddressBase(global, "callback", "CallbackAddress", {60000, 0, 60000})
{
    Property &property = global.getProperty();
    hostname_ = global.getCbHostname();
    setType(SettingsReader(property, "").text("protocol", getType()));
    readSettings(SettingsReader(property, PREFIX));
    // The second pass starts from the results of the first. A port set for the whole client thus
    // stays in force for a node that has no port of its own.
    if (!nodeId.empty())
        readSettings(SettingsReader(property, PREFIX, nodeId));
    // Comes last so that an explicit type beats both passes. CbQueueProperty leaves it empty,
    // which lets the configuration decide.
    if (!type.empty())
        setType(type);
}

// May run twice on one object, so it must not reset a field before reading it.
void CallbackAddress::readSettings(const SettingsReader &settings)
{
    setPort(settings.number("port", getPort()));
    readDispatchSettings(settings);
    useForSubjectQueue(settings.flag("useForSubjectQueue", useForSubjectQueue()));
    setDispatcherActive(settings.flag("dispatcherActive", isDispatcherActive()));
}

// Needs an object, unlike the static usage() of the queue classes, because some defaults shown
// come from classDefaults_.
std::string CallbackAddress::usage() const
{
    const std::string prefix = PREFIX;
    const char *unlimited =
        "-1L takes all entries of highest priority available in the callback ram queue in a bulk.";
    return "Control quarvel server side callback (if we install a local callback server):\n" +
           optionHelp(prefix + "sessionId", "",
                      {"The session ID which is passed to our callback server update() method."}) +
           optionHelp(prefix + "burstMode/collectTime", DEFAULT_collectTime,
                      {"Number of milliseconds quarvel shall collect callback messages.",
                       "The burst mode allows performance tuning, try set it to 200."}) +
           optionHelp(
               prefix + "burstMode/maxEntries", DEFAULT_burstModeMaxEntries,
               {"The maximum number of callback queue entries to send in a bulk.", unlimited}) +
           optionHelp(prefix + "burstMode/maxBytes", DEFAULT_burstModeMaxBytes,
                      {"The maximum bulk size of callback messages.", unlimited}) +
           optionHelp(prefix + "oneway", DEFAULT_oneway,
                      {"Shall the update() messages be send oneway (no application level ACK)."}) +
           optionHelp(prefix + "dispatcherActive", DEFAULT_dispatcherActive,
                      {"If false inhibit delivery of callback messages."}) +
           optionHelp(prefix + "pingInterval", classDefaults_.pingInterval,
                      {"Pinging every given milliseconds."}) +
           optionHelp(prefix + "retries", classDefaults_.retries,
                      {"How often to retry if callback fails.",
                       "-1 forever, 0 no retry, > 0 number of retries."}) +
           optionHelp(prefix + "delay", classDefaults_.delay,
                      {"Delay between callback retries in millisecond."});
}

} // namespace org::quarvel::util::qos::address
