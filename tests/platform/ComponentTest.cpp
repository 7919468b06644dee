// Ownership: an owner destroys what it owns, newest first; a component destroyed earlier is gone
// from its owner's list.

#include "platform/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonkarel::platform {
namespace {

struct TNamed : TComponent {
    TNamed(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner), Name(std::move(name)), Log(log) {}
    ~TNamed() override { Log.push_back(Name); }
    std::string Name;
    std::vector<std::string>& Log;
};

TEST(Component, OwnerDestroysOwnedComponentsNewestFirstAndDepthFirst) {
    std::vector<std::string> destroyed;
    {
        TNamed owner(nullptr, "owner", destroyed);
        new TNamed(&owner, "first", destroyed);
        auto* second = new TNamed(&owner, "second", destroyed);
        new TNamed(second, "second's child", destroyed);
        new TNamed(&owner, "third", destroyed);
        EXPECT_EQ(second->Owner(), &owner);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"owner", "third", "second", "second's child", "first"}));
}

TEST(Component, ComponentDestroyedEarlierLeavesItsOwnersList) {
    std::vector<std::string> destroyed;
    {
        TNamed owner(nullptr, "owner", destroyed);
        new TNamed(&owner, "kept", destroyed);
        delete new TNamed(&owner, "gone early", destroyed);  // would be destroyed twice if still listed
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"gone early", "owner", "kept"}));
}

}  // namespace
}  // namespace tonkarel::platform
