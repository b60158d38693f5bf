/*
 * Publishes a configurable series of messages to one topic and then, if wanted, erases the topic
 * and disconnects. The constructor does all of it: readSettings() copies the properties into
 * fields and logs them, then run() takes connection_ through connect(), publish() and erase().
 * These steps work from the fields, apart from the login data, which the connect QoS finds in the
 * properties itself. Among the content settings a generated size wins over a file, and a file over
 * the text. Interactive runs wait for a key before each message, others sleep.
 */
#include "demo/PublishTool/PublishTool.h"

#include "demo/common/keyboard.h"
#include "demo/common/text.h"
#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/client/qos/EraseQos.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/client/qos/PublishReturnQos.h"
#include "quarvelClient/util/Destination.h"
#include "quarvelClient/util/MessageUnit.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/SessionName.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/openInputFile.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/DisconnectQos.h"
#include "quarvelClient/util/qos/TopicProperty.h"
#include "quarvelClient/util/qos/storage/HistoryQueueProperty.h"
#include "quarvelClient/util/thread/Thread.h"
#include "quarvelClient/util/waitOnKeyboardHit.h"

#include <cstdlib>
#include <iterator>
#include <vector>

namespace org::quarvel::demo {

// Returns when the whole run is over. Exceptions of the server calls are not caught here, so they
// reach the creator of the object, and then no PublishTool exists.
PublishTool::PublishTool(util::Global &global)
    : global_(global), log_(global.getLog("demo")), connection_(global)
{
    readSettings();
    run();
}

void PublishTool::readSettings()
{
    util::Property &property = global_.getProperty();
    // The numbers are 32 bits wide, whatever a long is here.
    const auto get32 = [&property](const char *key, long defaultValue) {
        return static_cast<long>(util::clampToInt(property.get(key, defaultValue)));
    };
    interactive_ = property.get("interactive", true);
    oneway_ = property.get("oneway", false);
    sleep_ = get32("sleep", 1000L);
    numPublish_ = property.get("numPublish", 1);
    oid_ = property.get("oid", "Hello");
    domain_ = property.get("domain", "");
    clientTags_ = property.get("clientTags", "");
    content_ = property.get("content", "Hi-%counter");
    contentFile_ = property.get("contentFile", "");
    priority_ = util::int2Priority(property.get("priority", 5));
    persistent_ = property.get("persistent", true);
    lifeTime_ = get32("lifeTime", -1L);
    forceUpdate_ = property.get("forceUpdate", true);
    forceDestroy_ = property.get("forceDestroy", false);
    readonly_ = property.get("readonly", false);
    destroyDelay_ = get32("destroyDelay", 60000L);
    createDomEntry_ = property.get("createDomEntry", true);
    // A negative value stands for "not set": publish() then sends no history setting at all,
    // whereas 0 is sent as given.
    historyMaxEntries_ = get32("queue/history/maxEntries", -1L);
    forceQueuing_ = property.get("forceQueuing", true);
    subscribable_ = property.get("subscribable", true);
    destination_ = property.get("destination", "");
    doErase_ = property.get("doErase", true);
    disconnect_ = property.get("disconnect", true);
    eraseTailback_ = property.get("eraseTailback", false);
    // Again a negative value means "not set"; 0 is a real size and sends empty messages.
    contentSize_ = property.get("contentSize", -1);
    eraseForceDestroy_ = property.get("erase.forceDestroy", false);

    // Without a history a topic would go with its last message: keep it for a day.
    if (historyMaxEntries_ < 1 && !property.propertyExists("destroyDelay", true))
        destroyDelay_ = 86400000;

    // The other clientProperty settings count only together with a key. At most one property comes
    // from here, so the map holds none or one.
    const std::string clientPropertyKey = property.get("clientProperty.key", "");
    if (!clientPropertyKey.empty()) {
        util::qos::ClientProperty clientProperty(clientPropertyKey,
                                                 property.get("clientProperty.value", ""),
                                                 property.get("clientProperty.type", ""),
                                                 property.get("clientProperty.encoding", ""), "");
        const std::string charset = property.get("clientProperty.charset", "");
        if (!charset.empty())
            clientProperty.setCharset(charset);
        clientPropertyMap_.insert({clientPropertyKey, clientProperty});
    }

    log_.info(ME, "You can use for example '-session.name publisher/1 -passwd plover' to pass "
                  "your credentials");
    log_.info(ME, "Used settings are:");
    log_.info(ME, "   -interactive    " + text(interactive_));
    log_.info(ME, "   -sleep          " + text(sleep_));
    log_.info(ME, "   -oneway         " + text(oneway_));
    log_.info(ME, "   -doErase        " + text(doErase_));
    log_.info(ME, "   -disconnect     " + text(disconnect_));
    log_.info(ME, "   -eraseTailback  " + text(eraseTailback_));
    log_.info(ME, " Pub/Sub settings");
    log_.info(ME, "   -numPublish     " + text(static_cast<long>(numPublish_)));
    log_.info(ME, "   -oid            " + oid_);
    log_.info(ME, "   -domain         " + domain_);
    log_.info(ME, "   -clientTags     " + clientTags_);
    // The branches follow the same order of precedence as the choice of content in publish(); a
    // change to one needs the same change in the other.
    if (contentSize_ >= 0) {
        log_.info(ME, "   -content        [generated]");
        log_.info(ME, "   -contentSize    " + text(static_cast<long>(contentSize_)));
    } else if (!contentFile_.empty()) {
        log_.info(ME, "   -contentFile    " + contentFile_);
    } else {
        log_.info(ME, "   -content        " + content_);
        // This is the length of the setting before "%counter" is replaced: 11 for "Hi-%counter",
        // though the first message goes out as "Hi-1" with 4.
        log_.info(ME, "   -contentSize    " + text(static_cast<long>(content_.size())));
    }
    log_.info(ME, "   -priority       " + text(static_cast<long>(priority_)));
    log_.info(ME, "   -persistent     " + text(persistent_));
    log_.info(ME, "   -lifeTime       " + text(lifeTime_));
    log_.info(ME, "   -forceUpdate    " + text(forceUpdate_));
    log_.info(ME, "   -forceDestroy   " + text(forceDestroy_));
    if (clientPropertyMap_.empty())
        log_.info(ME, "   -clientProperty[]   ");
    for (const auto &[name, clientProperty] : clientPropertyMap_)
        log_.info(ME, "   -clientProperty[" + name + "]   " + clientProperty.getStringValue());
    log_.info(ME, " Topic settings");
    log_.info(ME, "   -readonly       " + text(readonly_));
    log_.info(ME, "   -destroyDelay   " + text(destroyDelay_));
    log_.info(ME, "   -createDomEntry " + text(createDomEntry_));
    log_.info(ME, "   -queue/history/maxEntries " + text(historyMaxEntries_));
    log_.info(ME, " PtP settings");
    log_.info(ME, "   -subscribable  " + text(subscribable_));
    log_.info(ME, "   -forceQueuing   " + text(forceQueuing_));
    log_.info(ME, "   -destination    " + destination_);
    log_.info(ME, " Erase settings");
    log_.info(ME, "   -erase.forceDestroy " + text(eraseForceDestroy_));
    log_.info(ME, "For more info please read:");
    log_.info(ME, "   the publish operations in quarvelClient/client/QuarvelAccess.h");
}

void PublishTool::run()
{
    // The steps depend on each other in this order. An exception in one skips all that follow, so
    // after a failed publish the topic is not erased and no disconnect is sent.
    connect();
    publish();
    erase();
    // Without a disconnect the session stays on the server; the facade still lets go of it here.
    if (disconnect_)
        connection_.disconnect(util::qos::DisconnectQos(global_), true, true, true);
}

void PublishTool::connect()
{
    // The login name and the password come from the properties ("-session.name", "-passwd").
    util::qos::ConnectQosData connectQos(global_, "", "", 0);
    log_.trace(ME, "connecting to quarvel. Connect qos: " + connectQos.toLogXml());
    // No callback is passed, since this program subscribes to nothing.
    const util::qos::ConnectQosData returnQos = connection_.connect(connectQos, nullptr);
    log_.trace(ME, "successfully connected to " + connection_.getServerNodeId() +
                       ". Return qos: " + returnQos.toLogXml());
}

void PublishTool::publish()
{
    // Once for all messages: a pipe gives its content a single time.
    std::string fileContent = content_;
    // The file is opened only if its content will be used: not when there is nothing to publish,
    // nor when a size is set. readFile() changes fileContent only on success, so after a failure
    // it still holds the content setting it started with.
    if (numPublish_ > 0 && contentSize_ < 0 && !contentFile_.empty() &&
        readFile(contentFile_, fileContent) < 0)
        log_.warn(ME, "Can't read the contentFile '" + contentFile_ +
                          "', the content setting is sent instead");

    const std::string count = text(static_cast<long>(numPublish_));
    // With numPublish at 0 or below the loop does not run, but run() still goes on to erase(). The
    // numbers shown and sent start at 1, while i starts at 0.
    for (int i = 0; i < numPublish_; i++) {
        const std::string number = text(static_cast<long>(i + 1));
        if (interactive_) {
            showPrompt("Hit a key to publish '" + oid_ + "' #" + number + "/" + count +
                       " ('b' to break) >> ");
            // Breaking off ends only the publishing; the erase and the disconnect still follow.
            key_ = readKey();
            // At the end of the input there is nothing more to wait for.
            if (key_ == 'b' || key_ < 0)
                break;
        } else {
            // The pause comes before every message, the first included: three messages with a
            // sleep of 1000 take at least three seconds. If the sleep throws, that is logged and
            // the message is sent all the same.
            if (sleep_ > 0) {
                try {
                    util::thread::Thread::sleep(sleep_);
                } catch (const util::QuarvelException &e) {
                    log_.error(ME, e.toXml());
                }
            }
            log_.info(ME, "Publish '" + oid_ + "' #" + number + "/" + count);
        }

        // Key and QoS are built anew in each round, so what only the first message carries does
        // not leak into the later ones.
        client::key::PublishKey key(global_, oid_, "text/xml", "1.0");
        key.setClientTags(clientTags_);
        if (!domain_.empty())
            key.setDomain(domain_);
        if (i == 0)
            log_.info(ME, "PublishKey: " + key.toXml(""));

        client::qos::PublishQos qos(global_);
        qos.setPriority(priority_);
        qos.setPersistent(persistent_);
        qos.setLifeTime(lifeTime_);
        qos.setForceUpdate(forceUpdate_);
        qos.setForceDestroy(forceDestroy_);
        qos.setSubscribable(subscribable_);
        // The fixed extra property is added after the map is set and only to the QoS. With one
        // configured property the log below therefore says mapSize=1, although "ALONG" goes out
        // too.
        if (!clientPropertyMap_.empty()) {
            qos.setClientProperties(clientPropertyMap_);
            qos.addClientProperty("ALONG", 12L);
        }
        // The topic settings travel with the first message only; later messages leave them out.
        if (i == 0) {
            util::qos::TopicProperty topicProperty(global_);
            topicProperty.setDestroyDelay(destroyDelay_);
            topicProperty.setCreateDomEntry(createDomEntry_);
            topicProperty.setReadonly(readonly_);
            // Left out when negative, so that the history is then not set from here. With
            // "-queue/history/maxEntries 0" the 0 is passed on.
            if (historyMaxEntries_ >= 0) {
                util::qos::storage::HistoryQueueProperty history(global_, "");
                history.setMaxEntries(historyMaxEntries_);
                topicProperty.setHistoryQueueProperty(history);
            }
            qos.setTopicProperty(topicProperty);
            log_.info(ME, "Added TopicProperty on first publish: " + topicProperty.toXml(""));
        }
        // A destination addresses the message to one session or user. forceQueuing_ belongs to
        // that destination, so without one the setting has no effect.
        if (!destination_.empty()) {
            const util::SessionName sessionName(global_, destination_);
            util::Destination destination(global_, sessionName, "EXACT", false);
            destination.forceQueuing(forceQueuing_);
            qos.addDestination(destination);
        }
        log_.info(ME, "mapSize=" + text(static_cast<long>(clientPropertyMap_.size())) +
                          " PublishQos: " + qos.toXml());

        // A fresh copy for each round, because the counter is replaced in it: content_ has to keep
        // its "%counter" for the next message.
        std::string content = content_;
        if (contentSize_ >= 0) {
            // A size of 3 gives "XXX". The size is known not to be negative here, so the cast
            // cannot turn it into a huge one.
            content = std::string(static_cast<std::size_t>(contentSize_), 'X');
        } else if (!contentFile_.empty()) {
            // File content is sent unchanged; "%counter" is replaced only in the content setting.
            content = fileContent;
        } else {
            // For the third message "Hi-%counter" becomes "Hi-3".
            content = util::StringTrim::replaceAll(content, "%counter", number);
        }

        const util::MessageUnit msgUnit(key, content, qos);
        // The oneway call takes a list, here of one message, and yields no return QoS to log.
        if (oneway_) {
            log_.trace(ME, "publishOneway() message unit: " + msgUnit.toXml(""));
            connection_.publishOneway(std::vector<util::MessageUnit>{msgUnit});
            log_.trace(ME, "publishOneway() done");
        } else {
            log_.trace(ME, "publish() message unit: " + msgUnit.toXml(""));
            const client::qos::PublishReturnQos returnQos = connection_.publish(msgUnit);
            log_.trace(ME, "publish return qos: " + returnQos.toXml(""));
        }
    }
}

void PublishTool::erase()
{
    if (!doErase_)
        return;
    if (interactive_) {
        // Any answer other than "q" or an empty one goes on to erase, not just "e".
        const std::string answer = util::waitOnKeyboardHit("Hit 'e' to erase topic '" + oid_ +
                                                           "' ('q' to exit without erase) >> ");
        // The end of the input answers like "q".
        if (answer == "q" || answer.empty())
            return;
    }
    log_.info(ME, "Erasing topic '" + oid_ + "'");
    client::key::SubscribeKey key(global_);
    key.setOid(oid_);
    client::qos::EraseQos qos(global_);
    // This is the setting "erase.forceDestroy", separate from "forceDestroy", which goes into the
    // QoS of each published message.
    qos.setForceDestroy(eraseForceDestroy_);
    connection_.erase(key, qos);
}

// Returns the number of bytes read, or -1 on failure. content is replaced only after the reading
// is done, and publish() relies on that for its fallback.
long PublishTool::readFile(const std::string &fileName, std::string &content)
{
    std::ifstream in = util::openInputFile(fileName);
    if (!in.is_open())
        return -1;
    std::string bytes;
    // The size serves only to reserve memory; if it is unknown or 0, the string grows as it is
    // read.
    if (const long size = fileSize(in); size > 0)
        bytes.reserve(static_cast<std::size_t>(size));
    // To the end, whatever the size said: a pipe has none, and a file may grow.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return -1;
    content = std::move(bytes);
    // Taken from content, because bytes has been moved from.
    return static_cast<long>(content.size());
}

// Measures the distance from start to end and puts the stream back where it was: for a file of
// 1200 bytes, read up to 200, it returns 1200 and reading goes on at 200. The result is -1 if the
// stream cannot tell its position.
long PublishTool::fileSize(std::istream &in)
{
    // A pipe fails here, before any seek has touched the stream, so it can still be read from its
    // beginning.
    const std::istream::pos_type position = in.tellg();
    if (position == std::istream::pos_type(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(0, std::ios::beg);
    const std::istream::pos_type start = in.tellg();
    in.seekg(position);
    // A failed seek leaves the stream in a failed state in which further reads through it would be
    // refused. Clearing comes after the last seek, so that the caller gets a usable stream even
    // when the size is unknown.
    in.clear();
    if (end == std::istream::pos_type(-1) || start == std::istream::pos_type(-1))
        return -1;
    return static_cast<long>(end - start);
}

void usage(util::I_Log &log)
{
    log.plain("PublishTool usage:", util::Global::usage());
    log.plain("PublishTool", "\nPlus many more additional command line arguments:"
                             "\n -numPublish (int): the number of publishes which have to be done"
                             "\n ..."
                             "\nExample:\n"
                             "   PublishTool -trace true -numPublish 1000\n"
                             "   PublishTool -destination tev -oid Hello -content 'Hi tev'\n");
    // Ends the whole process with code 0, so a caller does not get control back, and the
    // destructors of its local objects do not run.
    std::exit(0);
}

} // namespace org::quarvel::demo
