#include "quarvelClient/util/qos/StatusQosFactory.h"

#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/thread/Lock.h"

#include <string_view>

namespace org::quarvel::util::qos {

StatusQosData StatusQosFactory::readObject(const std::string &xmlQos)
{
    thread::Lock lock(parseMutex_);
    data_ = StatusQosData(global_);
    inQos_ = false;
    init(xmlQos);
    return data_;
}

using namespace std::string_view_literals;

void StatusQosFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    clearCharacters();
    if (name == "qos"sv) {
        data_ = StatusQosData(global_);
        inQos_ = true;
    } else if (inQos_) {
        for (const auto &[attribute, value] : attrs)
            readAttribute(name, attribute, value);
    }
}

void StatusQosFactory::readAttribute(const std::string &element, const std::string &name,
                                     const std::string &value)
{
    if (element == "state"sv && name == "id"sv)
        data_.setState(value);
    else if (element == "state"sv && name == "info"sv)
        data_.setStateInfo(value);
    else if (element == MethodName::SUBSCRIBE && name == "id"sv)
        data_.setSubscriptionId(value);
    else if (element == "key"sv && name == "oid"sv)
        data_.setKeyOid(value);
    else if (element == "rcvTimestamp"sv && name == "nanos"sv)
        data_.setRcvTimestamp(getTimestampValue(value));
}

void StatusQosFactory::endElement(const std::string &name)
{
    if (name == "qos"sv)
        inQos_ = false;
    else if (name == "persistent"sv)
        data_.setPersistent(getFlagText());
    clearCharacters();
}

} // namespace org::quarvel::util::qos
