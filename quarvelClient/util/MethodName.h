/*
 * Defines the request names as inline constants, so that many source files can include them
 * without clashing definitions. They are protocol text: changing a spelling here changes what is
 * sent, and a peer that expects the old one would no longer recognise it.
 */
#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

/// The names of the server requests, as they travel on the wire.
namespace org::quarvel::util::MethodName {

QUARVEL_CXX_API inline const std::string CONNECT = "connect";
QUARVEL_CXX_API inline const std::string DISCONNECT = "disconnect";
QUARVEL_CXX_API inline const std::string GET = "get";
QUARVEL_CXX_API inline const std::string ERASE = "erase";
QUARVEL_CXX_API inline const std::string PUBLISH = "publish";
QUARVEL_CXX_API inline const std::string PUBLISH_ARR = "publishArr";
QUARVEL_CXX_API inline const std::string PUBLISH_ONEWAY = "publishOneway";
QUARVEL_CXX_API inline const std::string SUBSCRIBE = "subscribe";
// The capital S belongs to the name; a comparison with "unsubscribe" fails.
QUARVEL_CXX_API inline const std::string UNSUBSCRIBE = "unSubscribe";
QUARVEL_CXX_API inline const std::string UPDATE = "update";
QUARVEL_CXX_API inline const std::string UPDATE_ONEWAY = "updateOneway";
QUARVEL_CXX_API inline const std::string PING = "ping";
QUARVEL_CXX_API inline const std::string DUMMY = "dummy";
QUARVEL_CXX_API inline const std::string UNKNOWN = "unknown";

} // namespace org::quarvel::util::MethodName
