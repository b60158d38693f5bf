#pragma once

#include <string>

/// The names of the server requests, as they travel on the wire.
namespace org::quarvel::util::MethodName {

inline const std::string CONNECT = "connect";
inline const std::string DISCONNECT = "disconnect";
inline const std::string GET = "get";
inline const std::string ERASE = "erase";
inline const std::string PUBLISH = "publish";
inline const std::string PUBLISH_ARR = "publishArr";
inline const std::string PUBLISH_ONEWAY = "publishOneway";
inline const std::string SUBSCRIBE = "subscribe";
inline const std::string UNSUBSCRIBE = "unSubscribe";
inline const std::string UPDATE = "update";
inline const std::string UPDATE_ONEWAY = "updateOneway";
inline const std::string PING = "ping";
inline const std::string DUMMY = "dummy";
inline const std::string UNKNOWN = "unknown";

} // namespace org::quarvel::util::MethodName
