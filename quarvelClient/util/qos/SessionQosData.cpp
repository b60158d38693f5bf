#include "quarvelClient/util/qos/SessionQosData.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/qos/OptionHelp.h"
#include "quarvelClient/util/qos/SettingsReader.h"

namespace org::quarvel::util::qos {

SessionQosData::SessionQosData(Global &global, const std::string &defaultUserName,
                               long pubSessionId)
    : name_(global, defaultUserName, pubSessionId)
{
    readSettings(global);
}

SessionQosData::SessionQosData(Global &global, const std::string &absoluteName)
    : name_(global, absoluteName)
{
    readSettings(global);
}

void SessionQosData::readSettings(Global &global)
{
    const SettingsReader settings(global.getProperty(), "session.");
    timeout_ = settings.number("timeout", timeout_);
    maxSessions_ = settings.number("maxSessions", maxSessions_);
    clearSessions_ = settings.flag("clearSessions", clearSessions_);
    reconnectSameClientOnly_ = settings.flag("reconnectSameClientOnly", reconnectSameClientOnly_);
    secretSessionId_ = settings.text("secretSessionId", secretSessionId_);
}

void SessionQosData::setTimeout(long millis)
{
    timeout_ = clampToInt(millis);
}

std::string SessionQosData::toXml(const std::string &extraOffset) const
{
    return Constants::OFFSET + extraOffset + "<session" +
           xml::attribute("name", getAbsoluteName()) + xml::numberAttribute("timeout", timeout_) +
           xml::numberAttribute("maxSessions", maxSessions_) +
           xml::boolAttribute("clearSessions", clearSessions_) +
           xml::boolAttribute("reconnectSameClientOnly", reconnectSameClientOnly_) +
           xml::optionalAttribute("sessionId", secretSessionId_) + "/>\n";
}

std::string SessionQosData::usage()
{
    return "Control my login session settings:\n" +
           optionHelp("session.name", "",
                      {"The name for login, e.g. 'tev' or with public session ID 'tev/2'."}) +
           optionHelp("session.timeout", DEFAULT_timeout,
                      {"How long lasts our login session in milliseconds, 0 is forever."},
                      ", defaults to one day.") +
           optionHelp("session.maxSessions", DEFAULT_maxSessions,
                      {"Maximum number of simultanous logins per client."}) +
           optionHelp("session.clearSessions", false,
                      {"Kill other sessions running under my login name."}) +
           optionHelp("session.reconnectSameClientOnly", false,
                      {"Only creator client may reconnect to session."}) +
           optionHelp("session.secretSessionId", "", {"The secret sessionId."});
}

} // namespace org::quarvel::util::qos
