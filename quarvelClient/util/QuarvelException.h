#pragma once

#include "quarvelClient/util/ErrorCode.h"
#include "quarvelClient/util/cxxApi.h"

#include <exception>
#include <string>

namespace org::quarvel::util {

/// The exception of this library. One object is used by one thread at a time.
class QUARVEL_CXX_API QuarvelException : public std::exception {
public:
    QuarvelException(const std::string &errorCodeStr, const std::string &node,
                     const std::string &location, const std::string &lang,
                     const std::string &message = "", const std::string &versionInfo = VERSION_INFO,
                     const std::string &timestamp = "", const std::string &stackTrace = "",
                     const std::string &embeddedMessage = "",
                     const std::string &transactionInfo = NO_TRANSACTION);

    /// The message is the code's description.
    QuarvelException(const ErrorCode &errorCode, const std::string &node,
                     const std::string &location, const std::string &lang,
                     const std::string &versionInfo = VERSION_INFO,
                     const std::string &timestamp = "", const std::string &stackTrace = "",
                     const std::string &embeddedMessage = "",
                     const std::string &transactionInfo = NO_TRANSACTION);

    /// The common form: what failed, where, and why.
    QuarvelException(const ErrorCode &errorCode, const std::string &node,
                     const std::string &embeddedMessage);

    std::string getErrorCodeStr() const { return errorCodeStr_; }
    std::string getNode() const { return node_; }
    std::string getLocation() const { return location_; }
    void setLocation(const std::string &location) { location_ = location; }
    std::string getLang() const { return lang_; }
    std::string getRawMessage() const { return message_; }
    std::string getVersionInfo() const { return versionInfo_; }
    /// Unless one was given, the time of the first request.
    std::string getTimestamp() const;
    std::string getStackTraceStr() const { return stackTrace_; }
    std::string getEmbeddedMessage() const { return embeddedMessage_; }
    std::string getTransactionInfo() const { return transactionInfo_; }

    bool isInternal() const { return codeStartsWith("internal"); }
    bool isResource() const { return codeStartsWith("resource"); }
    bool isCommunication() const { return codeStartsWith("communication"); }
    bool isUser() const { return codeStartsWith("user"); }
    bool isTransaction() const { return codeStartsWith("transaction"); }

    /// The short text: error code and message.
    std::string toString() const { return whatText_; }
    /// The short text, valid as long as the exception.
    const char *what() const noexcept override;
    /// The long text, with every field that is set.
    std::string getMessage() const;
    std::string toXml() const;

    /// Empty: the library does not walk the stack.
    static std::string getStackTrace(int maxNumOfLines = 20);
    /// Reads the short text back. A missing marker leaves the whole text in its field.
    static QuarvelException parseFromString(const std::string &text);

private:
    static constexpr const char *VERSION_INFO = "1.4";
    static constexpr const char *NO_TRANSACTION = "<transactioninfo/>";

    bool codeStartsWith(const char *prefix) const { return errorCodeStr_.rfind(prefix, 0) == 0; }

    std::string errorCodeStr_;
    std::string node_;
    std::string location_;
    std::string lang_;
    std::string message_;
    std::string versionInfo_;
    mutable std::string timestamp_;
    std::string stackTrace_;
    std::string embeddedMessage_;
    std::string transactionInfo_;
    std::string whatText_;
};

} // namespace org::quarvel::util
