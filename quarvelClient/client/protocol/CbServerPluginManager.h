#pragma once

namespace org::quarvel::util {
class Global;
class I_Log;
} // namespace org::quarvel::util

namespace org::quarvel::client::protocol {

/// The home of a Global's callback server plug-ins. Global::getCbServerPluginManager() makes and
/// owns it.
class CbServerPluginManager {
public:
    explicit CbServerPluginManager(util::Global &global);

    util::Global &getGlobal() const { return global_; }

private:
    util::Global &global_;
    util::I_Log &log_;
};

} // namespace org::quarvel::client::protocol
