/*
 * Creates the Global of the process and destroys it, after the registered objects, at fini(). The
 * state sits in one ProcessState outside the manager, so it outlasts the manager's deletion.
 * instance() makes the manager on demand, its constructor starts it up, and shutdown() empties the
 * list and clears the instance. The mutex is locked again by the thread that holds it along this
 * path, so it has to allow that.
 */
#include "quarvelClient/util/Object_Lifetime_Manager.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/thread/Lock.h"

#include <vector>

namespace org::quarvel::util {

using thread::Lock;

namespace {

struct Managed {
    std::string key;
    std::unique_ptr<Cleanup_Adaptor> wrapper;
};

struct ProcessState {
    thread::MutexClass mutex; // taken before Global's locks; not held while objects are destroyed
    Object_Lifetime_Manager *instance = nullptr;
    std::unique_ptr<Cleanup_Adaptor> preallocatedGlobal;
    std::vector<Managed> objects;
};

// Never destroyed: without fini(), the objects are left to the end of the process.
ProcessState &process()
{
    static auto *const state = new ProcessState;
    return *state;
}

// One at a time, because a destructor may register a further object.
std::unique_ptr<Cleanup_Adaptor> takeNextToDestroy()
{
    ProcessState &state = process();
    Lock lock(state.mutex);
    // The Global goes last because the other objects may use it. With A and B registered in this
    // order, the calls return B, A, the Global and then null, since the move leaves the pointer
    // empty.
    if (state.objects.empty())
        return std::move(state.preallocatedGlobal);
    auto wrapper = std::move(state.objects.back().wrapper);
    state.objects.pop_back();
    return wrapper;
}

} // namespace

void Object_Lifetime_Manager::init()
{
    instance()->startup();
}

void Object_Lifetime_Manager::fini()
{
    Object_Lifetime_Manager *manager;
    {
        Lock lock(process().mutex);
        manager = process().instance;
    }
    // Called after the lock is released, because shutdown() runs foreign destructors that must not
    // find the mutex held.
    if (manager)
        manager->shutdown();
}

Object_Lifetime_Manager *Object_Lifetime_Manager::instance()
{
    Lock lock(process().mutex);
    if (!process().instance) {
        auto *manager = new Object_Lifetime_Manager; // enters itself as the instance
        manager->dynamicallyAllocated_ = true;
    }
    return process().instance;
}

int Object_Lifetime_Manager::starting_up()
{
    Lock lock(process().mutex);
    // Without a manager this is true, and so is shutting_down(): before the first start and after
    // a shutdown both hold.
    return !process().instance || process().instance->starting_up_i();
}

int Object_Lifetime_Manager::shutting_down()
{
    Lock lock(process().mutex);
    return !process().instance || process().instance->shutting_down_i();
}

Object_Lifetime_Manager::Object_Lifetime_Manager()
{
    Lock lock(process().mutex);
    // Has to precede init(), which calls instance(): with the pointer still null, that would
    // construct another manager, and so on without end.
    if (!process().instance)
        process().instance = this;
    init();
}

Object_Lifetime_Manager::~Object_Lifetime_Manager()
{
    dynamicallyAllocated_ = false;
    // When shutdown() deletes the manager the state is already shutDown, so it is not entered a
    // second time.
    if (state_ != State::shutDown)
        fini();
}

int Object_Lifetime_Manager::startup()
{
    Lock lock(process().mutex);
    if (!starting_up_i())
        return 1;
    state_ = State::startingUp;
    // Just the manager of the process creates the Global; another one stays in startingUp.
    if (this == process().instance) {
        process().preallocatedGlobal = std::make_unique<ManagedObject<Global>>(new Global);
        state_ = State::started;
    }
    return 0;
}

int Object_Lifetime_Manager::shutdown()
{
    {
        Lock lock(process().mutex);
        if (shutting_down_i())
            return state_ == State::shutDown ? 1 : -1;
        state_ = this == process().instance ? State::shuttingDown : State::shutDown;
        if (state_ == State::shutDown)
            return 0;
    }
    // Runs unlocked so that a destructor may call manage(); what it adds is picked up by the next
    // round.
    while (const auto wrapper = takeNextToDestroy())
        wrapper->cleanup();

    Lock lock(process().mutex);
    state_ = State::shutDown;
    process().instance = nullptr;
    // Nothing below touches a member, and the lock still held belongs to ProcessState, so it can
    // be released after the deletion.
    if (dynamicallyAllocated_)
        delete this;
    return 0;
}

void Object_Lifetime_Manager::manage(const std::string &key,
                                     std::unique_ptr<Cleanup_Adaptor> wrapper)
{
    Lock lock(process().mutex);
    // A key that is already present is neither replaced nor refused: both objects are kept, and
    // the later one is destroyed first.
    process().objects.push_back({key, std::move(wrapper)});
}

} // namespace org::quarvel::util
