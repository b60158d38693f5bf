/*
 * Checks the manager that destroys registered objects at the end of a program. Its life runs from
 * init() through registration to fini() or shutdown(), and starting_up() and shutting_down() tell
 * the phase. The manager is shared by the whole process, so the fixture ends any running one
 * before and after each test. Other cases look at the order of destruction and at the default
 * Global, which must outlive the registered objects.
 */
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/Global.h"
#include "tests/quarvelClient/support/Sandbox.h"

#include <functional>

namespace org::quarvel::util {
namespace {

using Manager = Object_Lifetime_Manager;

class LifetimeTest : public test::Sandbox {
protected:
    LifetimeTest() { Manager::fini(); }
    ~LifetimeTest() override { Manager::fini(); }

    // Registers an object whose destructor runs the action. The manager takes over the pointer, so
    // the action runs exactly when the manager destroys the object.
    static void atCleanUp(const std::string &key, std::function<void()> action)
    {
        struct Singleton {
            std::function<void()> action;
            ~Singleton() { action(); }
        };
        Manager::instance()->registerManagedObject(key, new Singleton{std::move(action)});
    }
};

TEST_F(LifetimeTest, States)
{
    // The pair is (1, 1) with no manager, (0, 0) while one runs and (0, 1) during the clean-up.
    const auto state = [] { return std::pair(Manager::starting_up(), Manager::shutting_down()); };
    EXPECT_EQ(state(), std::pair(1, 1));
    Manager::init();
    EXPECT_EQ(state(), std::pair(0, 0));
    EXPECT_EQ(Manager::instance()->startup(), 1);
    atCleanUp("key", [&] {
        EXPECT_EQ(state(), std::pair(0, 1));
        // A shutdown from inside the clean-up is refused with -1 instead of starting a second one.
        EXPECT_EQ(Manager::instance()->shutdown(), -1);
    });
    EXPECT_EQ(Manager::instance()->shutdown(), 0);
    EXPECT_EQ(state(), std::pair(1, 1));
}

TEST_F(LifetimeTest, CleansUpInReverseOrderAndTheDefaultGlobalLast)
{
    Manager::init();
    Global::getInstance().setId(".");
    Global::createInstance("held");
    // A second init() must leave the running manager as it is.
    Manager::init();

    std::string order;
    // Appends the name and the id of the default Global. The "." after each letter proves that the
    // Global set up above is still alive, as a new one would have an empty id.
    const auto note = [&order](const char *name) {
        return [&order, name] { order += name + Global::getInstance().getId(); };
    };
    atCleanUp("same", note("A"));
    atCleanUp("same", note("B"));
    // Registered last, so it runs first, and it adds another object during the clean-up. That one
    // comes next, followed by B and A, which gives "C.B.A.". Both objects under the key "same" are
    // destroyed.
    atCleanUp("other", [&] { atCleanUp("late", note("C")); });
    Manager::fini();
    EXPECT_EQ(order, "C.B.A.");
    EXPECT_FALSE(Global::containsInstance("held"));
}

TEST_F(LifetimeTest, ANewDefaultGlobalFollowsADestroyedOne)
{
    // The empty id shows that each round gets a new object. The round without init() checks that
    // the default Global also works when nobody started the manager.
    for (const bool withInit : {true, false, true}) {
        if (withInit)
            Manager::init();
        EXPECT_EQ(Global::getInstance().getId(), "");
        Global::getInstance().setId("used");
        Manager::fini();
    }
    {
        const GlobalRef named = Global::createInstance("named", nullptr, false);
        // Becomes the default instance although a named one already exists. Once it is gone,
        // getInstance() has to deliver a new default.
        Global onTheStack;
        EXPECT_EQ(&Global::getInstance(), &onTheStack);
    }
    EXPECT_EQ(Global::getInstance().getInstanceName(), "default");
}

TEST_F(LifetimeTest, AManagerOnTheStackCleansUpWithItsScope)
{
    int cleanUps = 0;
    {
        // Takes the place of the process-wide instance, and its destructor does what fini() does
        // otherwise.
        Manager scoped;
        EXPECT_EQ(Manager::instance(), &scoped);
        atCleanUp("key", [&] { ++cleanUps; });
    }
    EXPECT_EQ(cleanUps, 1);
    EXPECT_TRUE(Manager::starting_up());
}

} // namespace
} // namespace org::quarvel::util
