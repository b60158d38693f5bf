// Connects, publishes one message to the topic "installCheck" and disconnects. The server is named
// on the command line (-plugin/socket/hostname, -plugin/socket/port). Exit code 1 on a failure.
#include <quarvelClient/client/QuarvelAccess.h>
#include <quarvelClient/client/key/PublishKey.h>
#include <quarvelClient/client/qos/PublishQos.h>
#include <quarvelClient/client/qos/PublishReturnQos.h>
#include <quarvelClient/util/Global.h>
#include <quarvelClient/util/MessageUnit.h>
#include <quarvelClient/util/Object_Lifetime_Manager.h>
#include <quarvelClient/util/QuarvelException.h>
#include <quarvelClient/util/qos/ConnectQosData.h>
#include <quarvelClient/util/qos/DisconnectQos.h>

#include <iostream>

using namespace org::quarvel;

int main(int argc, const char **argv)
{
    util::Object_Lifetime_Manager::init();
    bool done = false;
    try {
        util::Global &global = util::Global::getInstance();
        global.initialize(argc, argv);
        client::QuarvelAccess access(global);
        access.connect(util::qos::ConnectQosData(global));
        util::MessageUnit unit(client::key::PublishKey(global, "installCheck"),
                               std::string("from C++"), client::qos::PublishQos(global));
        client::qos::PublishReturnQos reply = access.publish(unit);
        std::cout << "published: " << reply.toXml() << '\n';
        // Connected without a callback, there is no callback server to stop.
        done = reply.getState() == "OK" &&
               access.disconnect(util::qos::DisconnectQos(global), true, true, false);
    } catch (const util::QuarvelException &e) {
        std::cerr << e.getMessage() << '\n';
    }
    util::Object_Lifetime_Manager::fini();
    return done ? 0 : 1;
}
