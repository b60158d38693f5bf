#pragma once

namespace org::quarvel::util {
class Global;
class I_Log;
} // namespace org::quarvel::util

namespace org::quarvel::util::dispatch {

/// The home of a Global's connection handling. Global::getDispatchManager() makes and owns it.
class DispatchManager {
public:
    explicit DispatchManager(Global &global);
    ~DispatchManager();

    Global &getGlobal() const { return global_; }

private:
    Global &global_;
    I_Log &log_;
};

} // namespace org::quarvel::util::dispatch
