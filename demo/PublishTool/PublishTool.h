#pragma once

#include "quarvelClient/client/QuarvelAccess.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/Priority.h"
#include "quarvelClient/util/qos/ClientProperty.h"

#include <istream>
#include <string>

namespace org::quarvel::demo {

/// Connects without a callback, publishes numPublish messages to one topic (on a key press, or
/// paced by a sleep), erases the topic and disconnects (unless "-disconnect false"). Every setting
/// is a property, so it can be given on the command line ("-numPublish 3") or in the properties
/// file.
class PublishTool {
public:
    /// Runs the whole scenario; a failure of connect, publish or erase is thrown.
    explicit PublishTool(util::Global &global);
    PublishTool(const PublishTool &) = delete;
    PublishTool &operator=(const PublishTool &) = delete;

    /// Replaces content by the whole file, zero bytes included, also from a pipe. Returns the
    /// number of bytes read, or -1 when the file cannot be read (content is then unchanged).
    static long readFile(const std::string &fileName, std::string &content);
    /// The size of a seekable stream, -1 for one that cannot seek; the position is kept.
    static long fileSize(std::istream &in);

private:
    void readSettings();
    void run();
    void connect();
    void publish();
    void erase();

    const std::string ME = "PublishTool";
    util::Global &global_;
    util::I_Log &log_;
    int key_ = 0;
    client::QuarvelAccess connection_;

    bool interactive_;
    bool oneway_;
    long sleep_;
    int numPublish_;
    std::string oid_;
    std::string domain_;
    std::string clientTags_;
    std::string content_;
    std::string contentFile_;
    util::Priority priority_;
    bool persistent_;
    long lifeTime_;
    bool forceUpdate_;
    bool forceDestroy_;
    bool readonly_;
    long destroyDelay_;
    bool createDomEntry_;
    long historyMaxEntries_;
    bool forceQueuing_;
    bool subscribable_;
    std::string destination_;
    bool doErase_;
    bool disconnect_;
    bool eraseTailback_;
    int contentSize_;
    bool eraseForceDestroy_;
    util::qos::ClientPropertyMap clientPropertyMap_;
};

/// Prints the help through the log and ends the process with exit code 0.
[[noreturn]] void usage(util::I_Log &log);

} // namespace org::quarvel::demo
