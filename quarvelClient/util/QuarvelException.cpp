#include "quarvelClient/util/QuarvelException.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/XmlEscape.h"

#include <cstring>

namespace org::quarvel::util {

static constexpr const char *CODE_MARKER = "errorCode=";
static constexpr const char *MESSAGE_MARKER = " message=";

QuarvelException::QuarvelException(const std::string &errorCodeStr, const std::string &node,
                                   const std::string &location, const std::string &lang,
                                   const std::string &message, const std::string &versionInfo,
                                   const std::string &timestamp, const std::string &stackTrace,
                                   const std::string &embeddedMessage,
                                   const std::string &transactionInfo)
    : errorCodeStr_(errorCodeStr), node_(node), location_(location), lang_(lang), message_(message),
      versionInfo_(versionInfo), timestamp_(timestamp), stackTrace_(stackTrace),
      embeddedMessage_(embeddedMessage), transactionInfo_(transactionInfo),
      whatText_(CODE_MARKER + errorCodeStr + MESSAGE_MARKER + message)
{
    if (embeddedMessage_.empty())
        embeddedMessage_ = "Original errorCode=" + errorCodeStr_;
    if (stackTrace_.empty() && isInternal())
        stackTrace_ = getStackTrace();
}

QuarvelException::QuarvelException(const ErrorCode &errorCode, const std::string &node,
                                   const std::string &location, const std::string &lang,
                                   const std::string &versionInfo, const std::string &timestamp,
                                   const std::string &stackTrace,
                                   const std::string &embeddedMessage,
                                   const std::string &transactionInfo)
    : QuarvelException(errorCode.errorCode, node, location, lang, errorCode.description,
                       versionInfo, timestamp, stackTrace, embeddedMessage, transactionInfo)
{
}

QuarvelException::QuarvelException(const ErrorCode &errorCode, const std::string &node,
                                   const std::string &embeddedMessage)
    : QuarvelException(errorCode, node, "", "en", Global::getReleaseId(), "", "", embeddedMessage)
{
}

std::string QuarvelException::getTimestamp() const
{
    if (timestamp_.empty())
        timestamp_ = std::to_string(TimestampFactory::getInstance().getTimestamp());
    return timestamp_;
}

const char *QuarvelException::what() const noexcept
{
    return whatText_.c_str();
}

std::string QuarvelException::getMessage() const
{
    std::string text = errorCodeStr_ + ", node=" + node_;
    const auto addIfSet = [&text](const char *label, const std::string &value) {
        if (!value.empty())
            text += label + value;
    };
    addIfSet(", location=", location_);
    if (lang_ != "en")
        text += ", lang=" + lang_;
    addIfSet(", versionInfo=", versionInfo_);
    addIfSet(", timestamp=", timestamp_);
    addIfSet(", stackTrace=", stackTrace_);
    addIfSet(", embeddedMessage=", embeddedMessage_);
    if (transactionInfo_ != NO_TRANSACTION)
        addIfSet(", transactionInfo=", transactionInfo_);
    return text + ", original message=" + message_;
}

std::string QuarvelException::toXml() const
{
    std::string xml = "<exception errorCode='" + XmlEscape::attribute(errorCodeStr_) + "'>\n";
    const auto add = [&xml](const std::string &tag, const std::string &content) {
        xml += "   <" + tag + ">" + content + "</" + tag + ">\n";
    };
    if (!node_.empty())
        add("node", XmlEscape::text(node_));
    if (!location_.empty())
        add("location", XmlEscape::text(location_));
    if (lang_ != "en")
        add("lang", XmlEscape::text(lang_));
    if (!message_.empty())
        add("message", XmlEscape::cdata(message_));
    if (!versionInfo_.empty())
        add("versionInfo", XmlEscape::text(versionInfo_));
    add("timestamp", XmlEscape::text(getTimestamp()));
    if (!stackTrace_.empty())
        add("stackTrace", XmlEscape::cdata(stackTrace_));
    add("embeddedMessage", XmlEscape::cdata(embeddedMessage_));
    return xml + "</exception>";
}

std::string QuarvelException::getStackTrace(int)
{
    return "";
}

QuarvelException QuarvelException::parseFromString(const std::string &text)
{
    try {
        std::string code = text;
        std::string message = text;
        const std::size_t codeAt = text.find(CODE_MARKER);
        const std::size_t messageAt = text.find(MESSAGE_MARKER);
        if (codeAt != std::string::npos) {
            const std::size_t start = codeAt + std::strlen(CODE_MARKER);
            code = text.substr(start, messageAt >= start ? messageAt - start : std::string::npos);
        }
        if (messageAt != std::string::npos)
            message = text.substr(messageAt + std::strlen(MESSAGE_MARKER));
        return {code, "QuarvelException", "", "en", message};
    } catch (...) {
        return {INTERNAL_ILLEGAL_ARGUMENT.errorCode, "QuarvelException", "", "en", text};
    }
}

} // namespace org::quarvel::util
