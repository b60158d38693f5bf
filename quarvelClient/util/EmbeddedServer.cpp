#include "quarvelClient/util/EmbeddedServer.h"

#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/EmbeddedServerRunner.h"
#include "quarvelClient/util/MessageUnit.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/DisconnectQos.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/thread/Lock.h"

#include <chrono>
#include <csignal>
#include <sstream>
#include <vector>

namespace org::quarvel::util {

using client::QuarvelAccess;
using thread::Lock;

// What a server that ended is given to go after SIGTERM, before SIGKILL.
static constexpr long TERMINATE_MILLIS = 2000;

EmbeddedServer::EmbeddedServer(Global &global, const std::string &jvmArguments,
                               const std::string &applArguments,
                               client::QuarvelAccess *externalAccess)
    : global_(global), log_(global.getLog("org.quarvel.util")), applArguments_(applArguments),
      jvmArguments_(jvmArguments), externalAccess_(externalAccess)
{
}

EmbeddedServer::~EmbeddedServer()
{
    log_.call(ME, "destructor");
    externalAccess_ = nullptr;
    try {
        stop(false, false);
    } catch (...) {
    }
    // The server did not take the stop message, or was not up to hear it.
    if (runner_)
        endServer();
    log_.trace(ME, "destructor: stopped the server");
}

std::string EmbeddedServer::getCommandLine() const
{
    return "java " + jvmArguments_ + " org.quarvel.Main " + applArguments_;
}

std::string EmbeddedServer::maskSecrets(const std::string &commandLine)
{
    std::istringstream words(commandLine);
    std::vector<std::string> masked;
    bool valueIsSecret = false;
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (valueIsSecret) {
            word = "***";
            valueIsSecret = false;
        } else if (equals != std::string::npos) {
            // -Dname=value and name=value
            if (Property::isSecretKey(word.substr(0, equals)))
                word = word.substr(0, equals + 1) + "***";
        } else if (word[0] == '-') {
            valueIsSecret = Property::isSecretKey(word);
        }
        masked.push_back(word);
    }
    // Only the words that changed are rewritten, so the blanks of the command stay as they are.
    std::string shown = commandLine;
    std::size_t position = 0;
    std::istringstream again(commandLine);
    std::size_t index = 0;
    for (std::string word; again >> word; ++index) {
        position = shown.find(word, position);
        if (masked[index] != word)
            shown.replace(position, word.size(), masked[index]);
        position += masked[index].size();
    }
    return shown;
}

bool EmbeddedServer::isNotReachable(const QuarvelException &exception)
{
    // A server that is not up yet shows as a failed TCP connect ("user.configuration") or, on a
    // first login that does not poll, as "user.connect".
    const std::string code = exception.getErrorCodeStr();
    return exception.isCommunication() || code.rfind("user.connect", 0) == 0 ||
           code.rfind("user.configuration", 0) == 0;
}

std::unique_ptr<QuarvelAccess> EmbeddedServer::login(const std::string &loginName) const
{
    const Property::MapType properties = global_.getProperty().getPropertyMap();
    const std::string name =
        ME + "-" + lexical_cast<std::string>(TimestampFactory::getInstance().getTimestamp());
    const GlobalRef own = Global::createInstance(name, &properties, false);
    auto access = std::make_unique<QuarvelAccess>(own);

    // An empty password comes from the property "passwd".
    qos::ConnectQosData connectQos(*own, loginName, "", 0);
    if (loginName == "embeddedTester") {
        qos::SessionQosData session(*own, "");
        session.setAbsoluteName(loginName);
        connectQos.setSessionQos(session);
    }
    // Delay 0: a login that fails is not polled but reported.
    qos::address::AddressBaseRef address(new qos::address::Address(*own, "", ""));
    address->setDelay(0);
    connectQos.setAddress(address);
    access->connect(connectQos, nullptr);
    return access;
}

bool EmbeddedServer::start(bool blockUntilUp)
{
    if (log_.call())
        log_.call(ME, "start");
    if (runner_) {
        // One whose server has ended by itself makes room for a new one.
        if (!waitUntilEnded(0))
            return false;
        runner_->join();
        runner_.reset();
    }
    {
        Lock lock(mutex_);
        ended_ = false;
        abandoned_ = false;
    }
    runner_ = std::make_unique<EmbeddedServerRunner>(*this);
    const bool started = runner_->start(false);
    if (!started) {
        runner_.reset();
        return false;
    }
    if (!blockUntilUp)
        return started;

    Property &properties = global_.getProperty();
    const int attempts = properties.get("embeddedServer/attempts", 30);
    const long retryDelay = properties.get("embeddedServer/retryDelay", 2000L);
    log_.trace(ME, "start: setting up for a client connection");
    bool connected = false;
    for (int attempt = 0; !connected && attempt < attempts; ++attempt) {
        // Numbered 0, 2, 4 ..., as the log has always shown them.
        log_.trace(ME, "start: establishing a connection: trial nr. '" +
                           lexical_cast<std::string>(2 * attempt) + "'");
        try {
            std::unique_ptr<QuarvelAccess> access = login("embeddedKiller");
            log_.trace(ME, "successfully connected to the embedded server");
            access->disconnect(qos::DisconnectQos(global_), true, true, true);
            log_.trace(ME, "successfully disconnected from the embedded server");
            connected = true;
        } catch (const QuarvelException &e) {
            log_.trace(ME, "exception occurred when connecting: " + e.toXml());
            if (!isNotReachable(e))
                throw QuarvelException(e);
            if (attempt + 1 < attempts) {
                log_.trace(ME, "the exception occurred was a communication exception (connection "
                               "not established yet). Will retry (sleep for " +
                                   lexical_cast<std::string>(retryDelay) + " ms)");
                thread::Thread::sleep(retryDelay);
            }
        }
    }
    if (!connected) {
        log_.error(ME, "maximum number of retrials to establish a connection failed ");
        throw QuarvelException(COMMUNICATION_NO_CONNECTION, ME,
                               " start: could not establish a connection to the embedded server");
    }
    return started;
}

bool EmbeddedServer::stop(bool shutdownExternal, bool warnIfNotRunning)
{
    if (log_.call())
        log_.call(ME, "stop");
    if (!running_ && !shutdownExternal) {
        if (warnIfNotRunning)
            log_.warn(ME,
                      "the current embedded server is not running. Ignoring this 'stop' command");
        return false;
    }

    client::key::PublishKey key(global_, "", "", "");
    key.setOid(std::string(Constants::INTERNAL_OID_ADMIN_CMD) + "?exit=0");
    client::qos::PublishQos qos(global_);
    const MessageUnit message(key, std::string("0"), qos);
    {
        std::unique_ptr<QuarvelAccess> access;
        try {
            access = login("embeddedKiller");
        } catch (const QuarvelException &e) {
            if (!isNotReachable(e))
                throw QuarvelException(e);
            log_.warn(ME, "there is no server responding, ignoring this 'stop' command");
            return false;
        }
        access->publish(message);
    }

    log_.trace(ME, "stop: going to join the threads");
    if (runner_) {
        const long stopTimeout = global_.getProperty().get("embeddedServer/stopTimeout", 10000L);
        if (!waitUntilEnded(stopTimeout)) {
            log_.warn(ME, "the embedded server did not end within " +
                              lexical_cast<std::string>(stopTimeout) +
                              " ms of the stop message, ending its process");
        }
        endServer();
    }
    log_.trace(ME, "stop completed");
    return true;
}

bool EmbeddedServer::isSomeServerResponding() const
{
    try {
        if (externalAccess_ && externalAccess_->isConnected()) {
            externalAccess_->ping();
            return true;
        }
        login("embeddedTester");
        return true;
    } catch (const QuarvelException &e) {
        if (isNotReachable(e))
            return false;
        throw QuarvelException(e);
    }
}

bool EmbeddedServer::waitUntilEnded(long millis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    Lock lock(mutex_);
    while (!ended_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        endedCondition_.wait(lock, static_cast<long>(left));
    }
    return true;
}

void EmbeddedServer::endServer()
{
    for (int signal : {SIGTERM, SIGKILL}) {
        if (waitUntilEnded(0))
            break;
        {
            // The runner spawns, and reaps only after clearing the id, under this mutex.
            Lock lock(mutex_);
            abandoned_ = true;
            if (processId_ > 0)
                kill(-processId_, signal);
        }
        if (waitUntilEnded(TERMINATE_MILLIS))
            break;
    }
    runner_->join();
    runner_.reset();
}

void EmbeddedServer::clearProcessId()
{
    Lock lock(mutex_);
    processId_ = -1;
}

void EmbeddedServer::setEnded()
{
    Lock lock(mutex_);
    ended_ = true;
    endedCondition_.notifyAll();
}

} // namespace org::quarvel::util
