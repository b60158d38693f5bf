#include "quarvelClient/util/qos/SessionQosFactory.h"

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::util::qos {

namespace {
constexpr const char *ME = "SessionQosFactory";
}

SessionQosFactory::SessionQosFactory(Global &global) : XmlQoSBase(global), data_(global)
{
    if (log_.call())
        log_.call(ME, "constructor");
}

SessionQosData SessionQosFactory::readObject(const std::string &xmlQos)
{
    thread::Lock lock(parseMutex_);
    reset();
    init(xmlQos);
    return data_;
}

void SessionQosFactory::reset()
{
    resetParseState();
    data_ = SessionQosData(global_);
    inSession_ = false;
}

void SessionQosFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    logStartElement(ME, name, attrs);
    inSession_ = !startElementBase(name, attrs) && name == "session";
    if (inSession_) {
        for (const auto &[attribute, value] : attrs)
            readAttribute(attribute, value);
    }
}

void SessionQosFactory::readAttribute(const std::string &name, std::string value)
{
    if (name == "name")
        data_.setAbsoluteName(value);
    else if (name == "timeout")
        data_.setTimeout(getLongValue(value));
    else if (name == "maxSessions")
        data_.setMaxSessions(getIntValue(value));
    else if (name == "clearSessions")
        data_.setClearSessions(StringTrim::isTrueTrim(value));
    else if (name == "reconnectSameClientOnly")
        data_.setReconnectSameClientOnly(StringTrim::isTrueTrim(value));
    else if (name == "sessionId")
        data_.setSecretSessionId(value);
}

void SessionQosFactory::characters(const std::string &text)
{
    XmlQoSBase::characters(text);
    // The text of any other element may be a password.
    if (inSession_ && log_.trace())
        log_.trace(ME, "characters, character:'" + text + "'");
}

void SessionQosFactory::endElement(const std::string &name)
{
    if (log_.trace())
        log_.trace(ME, "endElement");
    inSession_ = false;
    endElementBase(name);
}

} // namespace org::quarvel::util::qos
