#include "quarvelClient/util/qos/StatusQosFactory.h"

#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::util::qos {

StatusQosData StatusQosFactory::readObject(const std::string &xmlQos)
{
    thread::Lock lock(parseMutex_);
    data_ = StatusQosData(global_);
    inQos_ = false;
    init(xmlQos);
    return data_;
}

void StatusQosFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    clearCharacters();
    if (name == "qos") {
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
    if (element == "state" && name == "id")
        data_.setState(value);
    else if (element == "state" && name == "info")
        data_.setStateInfo(value);
    else if (element == MethodName::SUBSCRIBE && name == "id")
        data_.setSubscriptionId(value);
    else if (element == "key" && name == "oid")
        data_.setKeyOid(value);
    else if (element == "rcvTimestamp" && name == "nanos")
        data_.setRcvTimestamp(getTimestampValue(value));
}

void StatusQosFactory::endElement(const std::string &name)
{
    if (name == "qos")
        inQos_ = false;
    else if (name == "persistent")
        data_.setPersistent(getFlagText());
    clearCharacters();
}

} // namespace org::quarvel::util::qos
