#include "quarvelClient/util/qos/address/AddressFactory.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::util::qos::address {

namespace {
constexpr const char *ME = "AddressFactory";
}

AddressFactory::AddressFactory(Global &global)
    : XmlHandlerBase(global), address_(new Address(global))
{
}

AddressFactory::~AddressFactory()
{
    if (log_.call())
        log_.call(ME, "destructor");
}

void AddressFactory::reset(const AddressBaseRef &address)
{
    resetParseState();
    address_ = address;
    attribute_.discard();
    depth_ = 0;
}

AddressBaseRef AddressFactory::getAddress() const
{
    return address_;
}

AddressBaseRef AddressFactory::readAddress(const std::string &xmlAddress,
                                           const AddressBaseRef &address)
{
    thread::Lock lock(parseMutex_);
    reset(address);
    init(xmlAddress);
    return address_;
}

void AddressFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    takeRawAddress();
    clearCharacters();

    const bool isRoot = depth_ == 0 && name == address_->getRootTag();
    if (isRoot || depth_ > 0)
        ++depth_;

    if (isRoot)
        readRoot(attrs);
    else if (name == "burstMode")
        readBurstMode(attrs);
    else if (name == "compress")
        readCompress(attrs);
    else if (name == ATTRIBUTE_TAG)
        attribute_.start(attrs);
}

void AddressFactory::endElement(const std::string &name)
{
    takeRawAddress();
    if (depth_ > 0)
        --depth_;

    if (name == "ptp") {
        address_->setPtpAllowed(getFlagText());
    } else if (name == ATTRIBUTE_TAG) {
        if (const auto attribute = attribute_.finish(characterBuffer_.text()))
            address_->addAttribute(*attribute);
    }
    clearCharacters();
}

void AddressFactory::takeRawAddress()
{
    if (depth_ != 1)
        return;
    if (const std::string text = characterBuffer_.text(); !text.empty())
        address_->setAddress(text);
}

void AddressFactory::readRoot(const parser::AttributeMap &attrs)
{
    for (const auto &[name, value] : attrs)
        readRootAttribute(name, value);

    const std::string missing = "Missing '" + address_->getRootTag() + "' attribute ";
    if (address_->getType().empty()) {
        log_.error(ME, missing + "'type' in QoS");
        address_->setType(Global::getDefaultProtocol());
    }
    if (address_->getSecretSessionId().empty())
        log_.warn(ME, missing + "'sessionId' QoS");
}

void AddressFactory::readRootAttribute(const std::string &name, const std::string &value)
{
    if (name == "type")
        address_->setType(value);
    else if (name == "version")
        address_->setVersion(value);
    else if (name == "bootstrapHostname")
        address_->setHostname(value);
    else if (name == "bootstrapPort")
        address_->setPort(getIntValue(value));
    else if (name == "sessionId")
        address_->setSecretSessionId(value);
    else if (name == "pingInterval")
        address_->setPingInterval(getLongValue(value));
    else if (name == "retries")
        address_->setRetries(getIntValue(value));
    else if (name == "delay")
        address_->setDelay(getLongValue(value));
    else if (name == "oneway")
        address_->setOneway(getBoolValue(value));
    else if (name == "dispatcherActive")
        address_->setDispatcherActive(getBoolValue(value));
    else if (name == "useForSubjectQueue")
        address_->useForSubjectQueue_ = getBoolValue(value);
    else if (name == "dispatchPlugin")
        address_->setDispatchPlugin(value);
    else
        log_.warn(ME, "Ignoring unknown attribute " + name + " in " + address_->getRootTag() +
                          " section.");
}

void AddressFactory::readBurstMode(const parser::AttributeMap &attrs)
{
    bool found = false;
    for (const auto &[name, value] : attrs) {
        if (name == "collectTime")
            address_->setCollectTime(getLongValue(value));
        else if (name == "maxEntries")
            address_->setBurstModeMaxEntries(getIntValue(value));
        else if (name == "maxBytes")
            address_->setBurstModeMaxBytes(getLongValue(value));
        else
            continue;
        found = true;
    }
    if (!found)
        log_.warn(ME, "Missing attributes in login-qos <burstMode>");
}

void AddressFactory::readCompress(const parser::AttributeMap &attrs)
{
    std::string value;
    if (getStringAttr(attrs, "minSize", value))
        address_->setMinSize(getLongValue(value));
    if (getStringAttr(attrs, "type", value))
        address_->setCompressType(value);
    else
        log_.error(ME, "Missing 'type' attribute in qos <compress>");
}

} // namespace org::quarvel::util::qos::address
