#pragma once

#include "quarvelClient/util/ManagedObject.h"
#include "quarvelClient/util/cxxApi.h"

#include <memory>
#include <string>

namespace org::quarvel::util {

class QUARVEL_CXX_API Object_Lifetime_Manager_Base {
public:
    /// 0 when done, 1 when it had been started before.
    virtual int startup() = 0;
    /// 0 when done, 1 when it had been shut down before, -1 while a shutdown is in progress.
    virtual int shutdown() = 0;
    virtual ~Object_Lifetime_Manager_Base() = default;

protected:
    enum class State { constructed, startingUp, started, shuttingDown, shutDown };

    Object_Lifetime_Manager_Base() = default;
    bool starting_up_i() const { return state_ < State::started; }
    bool shutting_down_i() const { return state_ > State::started; }

    State state_ = State::constructed;
    bool dynamicallyAllocated_ = false; // it deletes itself at shutdown
};

/// Owns the default Global and the library's singletons. An application calls init() before it
/// uses the library, and fini() when none of its threads does any more.
class QUARVEL_CXX_API Object_Lifetime_Manager : public Object_Lifetime_Manager_Base {
public:
    /// Creates the manager and the default Global, unless they exist.
    static void init();
    /// Destroys the registered objects, last first, then the default Global, then the manager.
    static void fini();
    static Object_Lifetime_Manager *instance();

    // Both are true while there is no manager.
    static int starting_up();
    static int shutting_down();

    /// Calls init(), and the destructor fini().
    Object_Lifetime_Manager();
    ~Object_Lifetime_Manager() override;
    Object_Lifetime_Manager(const Object_Lifetime_Manager &) = delete;
    Object_Lifetime_Manager &operator=(const Object_Lifetime_Manager &) = delete;

    int startup() override;
    int shutdown() override;

    /// Takes ownership of the object. The key only names it: one used twice keeps both objects.
    template <typename T>
    void registerManagedObject(const std::string &key, T *object)
    {
        manage(key, std::make_unique<ManagedObject<T>>(object));
    }

private:
    static void manage(const std::string &key, std::unique_ptr<Cleanup_Adaptor> wrapper);
};

} // namespace org::quarvel::util
