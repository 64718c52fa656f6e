// Binding of host entry points by name, and the version comparison.
#include "host/host_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/host_double.h"

namespace {

// A host version and whether it satisfies the minimum of 2.0.0.
struct VersionCase {
    HostVersion host;
    bool passes;
};

class VersionComparison : public ::testing::TestWithParam<VersionCase> {};

// The first part that differs decides: 3.-5.-9 passes on its major alone, and 1.99.99 fails on it.
// Parts are signed, so 2.0.-1 is older than 2.0.0; compared as unsigned, the -1 would count as a
// huge patch and pass.
TEST_P(VersionComparison, ComparesLexicographicallyAndSigned) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(isVersionAtLeast(c.host.major, c.host.minor, c.host.patch, 2, 0, 0), c.passes);
}

INSTANTIATE_TEST_SUITE_P(AgainstTwoZeroZero, VersionComparison,
                         ::testing::Values(VersionCase{{2, 0, 0}, true},     // equal
                                           VersionCase{{2, 0, -1}, false},   // patch one lower
                                           VersionCase{{2, 1, 0}, true},     // higher minor, patch 0
                                           VersionCase{{3, -5, -9}, true},   // higher major, any minor/patch
                                           VersionCase{{1, 99, 99}, false},  // lower major
                                           VersionCase{{-1, 0, 0}, false},   // negative major is older
                                           VersionCase{{2, -1, 99}, false},  // negative minor is older
                                           VersionCase{{1, 10, 4}, false}));

TEST(VersionComparison, PatchIsComparedOnlyWhenMajorAndMinorAreEqual) {
    EXPECT_TRUE(isVersionAtLeast(1, 10, 4, 1, 10, 4));
    EXPECT_FALSE(isVersionAtLeast(1, 10, 3, 1, 10, 4));
    // The patch 0 is lower than 4, but the higher minor has already decided.
    EXPECT_TRUE(isVersionAtLeast(1, 11, 0, 1, 10, 4));
    // The same order holds below zero: -1 is newer than -2, whatever follows.
    EXPECT_TRUE(isVersionAtLeast(-1, 0, 0, -2, 5, 5));
}

// A module whose exports are a name table; records the order in which names are asked for.
struct FakeModule {
    std::map<std::string, void*> exports;
    std::vector<std::string> asked;
};

// The lookup hands its context back untyped, here the FakeModule. The name is recorded before the
// search, so names that are not exported appear in the list as well.
void* resolveFake(void* context, const char* name) {
    FakeModule* module = static_cast<FakeModule*>(context);
    module->asked.push_back(name);
    auto it = module->exports.find(name);
    return it == module->exports.end() ? nullptr : it->second;
}

// Has the host's calling convention and signature, because the binder may call the version entry
// through its slot.
std::int32_t QUALMIRA_HOST_CALL fakeVersion(std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    *a = 2;
    *b = 0;
    *c = 0;
    return 1;
}

// Serves only as 118 distinct addresses, one per entry, so that a swapped pair of slots is
// noticed. These are not functions and must not be called through the table.
int dummyTarget[118];

std::vector<std::string> allNames() {
    std::vector<std::string> names;
// The entry list takes a macro for each of its two kinds of entries. Passing the same one twice
// gives all names in the order of the list.
#define NAME(n) names.push_back(#n);
    QUALMIRA_HOST_ENTRIES(NAME, NAME)
#undef NAME
    return names;
}

TEST(HostBinding, ResolvesAll118NamesInOrderStartingWithTheVersionEntry) {
    HostDouble guard;
    FakeModule module;
    std::vector<std::string> names = allNames();
    ASSERT_EQ(names.size(), 118u);
    for (std::size_t i = 0; i < names.size(); ++i) module.exports[names[i]] = &dummyTarget[i];
    ModuleLookup lookup{&module, &resolveFake};
    ASSERT_TRUE(bindHostFunctionsWith(lookup));
    // Comparing the whole vectors checks the order and also that each name is asked for exactly
    // once.
    EXPECT_EQ(module.asked, names);
    // Every slot holds the address exported under its own name.
    void* slots[118];
    static_assert(sizeof(HostFunctions) == sizeof slots, "one pointer per entry");
    // Copying the bytes lets differently typed function pointers be compared as plain addresses.
    // It depends on the table holding nothing but pointers, hence the size check before it.
    std::memcpy(slots, &hostFunctions, sizeof slots);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(slots[i], &dummyTarget[i]) << names[i];
    EXPECT_EQ(firstMissingCalledEntry(), nullptr);
}

TEST(HostBinding, SucceedsWithOnlyTheVersionEntryAndLeavesTheOthersNull) {
    HostDouble guard;
    FakeModule module;
    module.exports["scGetVersionOfSulcora"] = reinterpret_cast<void*>(&fakeVersion);
    ModuleLookup lookup{&module, &resolveFake};
    ASSERT_TRUE(bindHostFunctionsWith(lookup));
    void* slots[118];
    std::memcpy(slots, &hostFunctions, sizeof slots);
    int nonNull = 0;
    for (void* slot : slots) nonNull += slot != nullptr;
    EXPECT_EQ(nonNull, 1);
    // Entries other than the version are allowed to be absent when binding; the first missing one
    // that gets called is found by this separate check.
    EXPECT_STREQ(firstMissingCalledEntry(), "scGetPluginsPath");
}

TEST(HostBinding, FailsWithoutTheVersionEntryAndAsksForNothingElse) {
    HostDouble guard;
    FakeModule module;
    module.exports["scLogText"] = &dummyTarget[0];
    hostFunctions.scLogText = nullptr;
    ModuleLookup lookup{&module, &resolveFake};
    EXPECT_FALSE(bindHostFunctionsWith(lookup));
    // The search stops at the missing version entry, although scLogText could have been found.
    EXPECT_EQ(module.asked, std::vector<std::string>{"scGetVersionOfSulcora"});
    EXPECT_EQ(hostFunctions.scGetVersionOfSulcora, nullptr);
}

// The second module exports the version alone. Every other slot must become null, or calls would
// go into the module bound before.
TEST(HostBinding, ARebindingOverwritesEveryEntry) {
    HostDouble guard;
    FakeModule first, second;
    std::vector<std::string> names = allNames();
    for (std::size_t i = 0; i < names.size(); ++i) first.exports[names[i]] = &dummyTarget[i];
    second.exports["scGetVersionOfSulcora"] = reinterpret_cast<void*>(&fakeVersion);
    ASSERT_TRUE(bindHostFunctionsWith(ModuleLookup{&first, &resolveFake}));
    ASSERT_TRUE(bindHostFunctionsWith(ModuleLookup{&second, &resolveFake}));
    EXPECT_EQ(hostFunctions.scLogText, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(hostFunctions.scGetVersionOfSulcora), reinterpret_cast<void*>(&fakeVersion));
}

// The run hands the gate its refusal; the host shows it as given.
const char kRefusal[] = "Can not execute this plugin - Sulcora version 2.0.0 or higher required.";

// 1.10.4 is below the minimum, so the gate returns false and the one event is the message box with
// the caller's text unchanged.
TEST(VersionGate, RefusesAnOlderHostWithTheMessageBox) {
    HostDouble host;
    host.useVersion({1, 10, 4});
    EXPECT_FALSE(passVersionGate(kRefusal));
    EXPECT_EQ(host.events,
              std::vector<std::string>{"box: Can not execute this plugin - Sulcora version 2.0.0 or higher required."});
}

TEST(VersionGate, LetsTheMinimumVersionPassSilently) {
    HostDouble host;
    // Exactly the minimum, the lowest version that may pass; the empty event list shows that
    // nothing was displayed.
    host.useVersion({2, 0, 0});
    EXPECT_TRUE(passVersionGate(kRefusal));
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
