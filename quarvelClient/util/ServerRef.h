#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {

/// A protocol and the address under which the server can be reached with it.
class QUARVEL_CXX_API ServerRef {
public:
    explicit ServerRef(const std::string &type, const std::string &address = "")
        : address_(address), type_(type)
    {
    }

    std::string getType() const { return type_; }
    std::string getAddress() const { return address_; }
    void setAddress(const std::string &address) { address_ = address; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    std::string address_;
    std::string type_;
};

} // namespace org::quarvel::util
