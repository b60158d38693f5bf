#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <cstdint>
#include <string>

namespace org::quarvel::util::Constants {

// Unit conversion
inline constexpr std::int64_t THOUSAND = 1000;
inline constexpr std::int64_t MILLION = 1000000;
inline constexpr std::int64_t BILLION = 1000000000;

// Security plug-in defaults
inline constexpr const char *DEFAULT_SECURITYPLUGIN_TYPE = "htpasswd";
inline constexpr const char *DEFAULT_SECURITYPLUGIN_VERSION = "1.0";

// QoS states and the default return QoS
inline constexpr const char *STATE_OK = "OK";
inline constexpr const char *RET_OK = "<qos><state id='OK'/></qos>";
inline constexpr const char *STATE_TIMEOUT = "TIMEOUT";
inline constexpr const char *STATE_ERASED = "ERASED";
inline constexpr const char *STATE_FORWARD_ERROR = "FORWARD_ERROR";
inline constexpr const char *INFO_QUEUED = "QUEUED";

// What a queue belongs to
inline constexpr const char *RELATING_CALLBACK = "callback";
inline constexpr const char *RELATING_SUBJECT = "subject";
inline constexpr const char *RELATING_UNRELATED = "unrelated";
inline constexpr const char *RELATING_HISTORY = "history";
inline constexpr const char *RELATING_MSGUNITSTORE = "msgUnitStore";
inline constexpr const char *RELATING_TOPICSTORE = "topicStore";
QUARVEL_CXX_API inline const std::string RELATING_CLIENT = "connection";

// Queue overflow and callback exhaust policies
inline constexpr const char *ONOVERFLOW_BLOCK = "block";
inline constexpr const char *ONOVERFLOW_DEADLETTER = "deadLetter";
inline constexpr const char *ONOVERFLOW_DISCARD = "discard";
inline constexpr const char *ONOVERFLOW_DISCARDOLDEST = "discardOldest";
inline constexpr const char *ONOVERFLOW_EXCEPTION = "exception";
inline constexpr const char *ONOVERFLOW_DEADMESSAGE = "deadMessage";
inline constexpr const char *ONEXHAUST_KILL_SESSION = "killSession";

// Internal oids and ids
inline constexpr const char *SUBSCRIPTIONID_CLIENT_PREFIX = "__subId:/node/";
inline constexpr const char *INTERNAL_OID_PREFIX_FOR_PLUGINS = "_";
inline constexpr const char *INTERNAL_OID_ADMIN_CMD = "__cmd:";
inline constexpr const char *INTERNAL_OID_PREFIX_FOR_CORE = "__";
inline constexpr const char *INTERNAL_OID_PREFIX = "__sys__";
inline constexpr const char *INTERNAL_OID_CLUSTER_PREFIX = "__sys__cluster";
inline constexpr const char *JDBC_OID = "__sys__jdbc";
inline constexpr const char *OID_DEAD_LETTER = "__sys__deadLetter";
inline constexpr const char *SESSIONID_PREFIX = "sessionId:";
inline constexpr const char *SUBSCRIPTIONID_PREFIX = "__subId:";
inline constexpr const char *SUBSCRIPTIONID_PtP = "__subId:PtP";

// Key query types
inline constexpr const char *XPATH = "XPATH";
inline constexpr const char *EXACT = "EXACT";
inline constexpr const char *D_O_M_A_I_N = "DOMAIN";
inline constexpr const char *REGEX = "REGEX";

// Protocol plug-in types
inline constexpr const char *SOCKET = "SOCKET";
inline constexpr const char *IOR = "IOR";
inline constexpr const char *EMAIL = "EMAIL";
inline constexpr const char *XML_RPC = "XMLRPC";

// Queue plug-in and entry types
inline constexpr const char *RAM = "RAM";
inline constexpr const char *CACHE = "CACHE";
inline constexpr const char *ODBC = "ODBC";
inline constexpr const char *SQLITE = "SQLite";
QUARVEL_CXX_API inline const std::string ENTRY_TYPE_MSG_RAW = "MSG_RAW";

// XML indentation
inline constexpr const char *INDENT = " ";
inline constexpr const char *OFFSET = "\n ";

// Client property encodings
inline constexpr const char *ENCODING_BASE64 = "base64";
inline constexpr const char *ENCODING_NONE = "";

// Client property types
inline constexpr const char *TYPE_STRING = "String";
inline constexpr const char *TYPE_BLOB = "byte[]";
inline constexpr const char *TYPE_BOOLEAN = "boolean";
inline constexpr const char *TYPE_BYTE = "byte";
inline constexpr const char *TYPE_DOUBLE = "double";
inline constexpr const char *TYPE_FLOAT = "float";
inline constexpr const char *TYPE_INT = "int";
inline constexpr const char *TYPE_SHORT = "short";
inline constexpr const char *TYPE_LONG = "long";

// The node of the failures to find a plug-in
inline constexpr const char *CLIENT_NODE_LABEL = "quarvelClient";

// Keys of the lifetime manager
inline constexpr const char *QV_GLOBAL_KEY = "QV_Global";
inline constexpr const char *QV_XMLPARSERFACTORY_KEY = "QV_XmlParserFactory";

} // namespace org::quarvel::util::Constants
