// The exported shell: metadata getters, the factory with its allocation failure, the dispatch
// table the host calls through, and destruction with the library's allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/sulcplugin.h"
#include "text/metadata_texts.h"

namespace {

bool failNothrowNew = false;
std::size_t lastNothrowSize = 0;
int releases = 0;
const void* lastReleased = nullptr;

}  // namespace

// This program's allocator: every form goes through malloc and free, so that the nothrow form (the
// factory's) can fail on demand and releases can be counted, new and delete staying paired for the
// sanitizers.
void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    lastNothrowSize = size;
    if (failNothrowNew) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

namespace {

void release(void* block) {
    if (block != nullptr) {
        ++releases;
        lastReleased = block;
    }
    std::free(block);
}

}  // namespace

void operator delete(void* block) noexcept { release(block); }

void operator delete(void* block, std::size_t) noexcept { release(block); }

namespace {

#if QUALMIRA_CLASSES_LAID_BY_HAND
// As a host built with MSVC's ABI calls them: thiscall through the object's table.
void* const* tableOf(sulcplugin* plugin) { return *reinterpret_cast<void* const* const*>(plugin); }
bool execute(sulcplugin* plugin) {
    return reinterpret_cast<bool(__attribute__((thiscall)) *)(sulcplugin*)>(tableOf(plugin)[0])(plugin);
}
bool isAvailable(sulcplugin* plugin) {
    return reinterpret_cast<bool(__attribute__((thiscall)) *)(sulcplugin*)>(tableOf(plugin)[1])(plugin);
}
sulcplugin* deletingDestructor(sulcplugin* plugin, unsigned flags) {
    using Slot = sulcplugin*(__attribute__((thiscall)) *)(sulcplugin*, unsigned);
    return reinterpret_cast<Slot>(tableOf(plugin)[2])(plugin, flags);
}
void destroy(sulcplugin* plugin) { deletingDestructor(plugin, 1); }
#else
bool execute(sulcplugin* plugin) { return plugin->execute(); }
bool isAvailable(sulcplugin* plugin) { return plugin->isAvailable(); }
void destroy(sulcplugin* plugin) { delete plugin; }
#endif

TEST(PluginShell, GettersReturnTheMetadataTextsTheRunUses) {
    EXPECT_STREQ(getPluginName(), "Qualmira 1.0 beta");
    EXPECT_STREQ(getAuthor(), "<i>Me</i>");
    EXPECT_STREQ(getHelpFile(), "HelpFolder/index.html");
    EXPECT_STREQ(getPluginDescription(),
                 "The Qualmira gives you some information about the quality of your data. By analyzing the VTC it "
                 "creates two VMPs: one with the TSNR and one with the maximum standard deviation for each voxel. This "
                 "last map shows by default all the > 4 stddev voxels, which are considered outliers. The temporal "
                 "information of these outliers plus how many of them are considered as spikes is printed to the "
                 "logtab.");
    const char* registration = getRegistrationOfGenericComponentLoader();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration[0], '\0');
    // The very texts of the library, which the run's start line names too: never a copy.
    EXPECT_EQ(getPluginName(), pluginName);
    EXPECT_EQ(getPluginDescription(), pluginDescription);
    EXPECT_EQ(getAuthor(), kAuthorText);
    EXPECT_EQ(getHelpFile(), kHelpFileText);
    EXPECT_EQ(registration, kRegistrationText);
}

TEST(PluginShell, CreatePluginReturnsNullWhenTheObjectCannotBeAllocated) {
    failNothrowNew = true;
    sulcplugin* plugin = createPlugin();
    failNothrowNew = false;
    EXPECT_EQ(plugin, nullptr);
}

TEST(PluginShell, EachCallHandsOutADistinctObjectThatIsAvailableWithoutAHost) {
    lastNothrowSize = 0;
    sulcplugin* first = createPlugin();
    EXPECT_EQ(lastNothrowSize, sizeof(void*)) << "an object is its dispatch pointer alone";
    sulcplugin* second = createPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(isAvailable(first));
    EXPECT_TRUE(isAvailable(second));
    // This test program is not the host: a run ends at the binding, silently.
    EXPECT_FALSE(execute(first));
    destroy(first);
    destroy(second);
}

TEST(PluginShell, DestroyingThroughTheVirtualDestructorFreesTheObjectWithTheLibrarysAllocator) {
    sulcplugin* plugin = createPlugin();
    ASSERT_NE(plugin, nullptr);
    // Compared as addresses: the block is gone afterwards.
    auto address = reinterpret_cast<std::uintptr_t>(plugin);
    int before = releases;
    destroy(plugin);
    int after = releases;
    auto released = reinterpret_cast<std::uintptr_t>(lastReleased);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(released, address);
}

#if QUALMIRA_CLASSES_LAID_BY_HAND
// Slot 2 as MSVC lays it out: the scalar deleting destructor, which frees only when bit 0 is set.
struct DeletingCase {
    unsigned flags;
    bool frees;
};

class DeletingDestructor : public ::testing::TestWithParam<DeletingCase> {};

TEST_P(DeletingDestructor, ReturnsTheObjectAndFreesItOnlyWhenBitZeroIsSet) {
    sulcplugin* plugin = createPlugin();
    ASSERT_NE(plugin, nullptr);
    auto address = reinterpret_cast<std::uintptr_t>(plugin);
    int before = releases;
    auto returned = reinterpret_cast<std::uintptr_t>(deletingDestructor(plugin, GetParam().flags));
    int after = releases;
    EXPECT_EQ(returned, address);
    EXPECT_EQ(after, before + (GetParam().frees ? 1 : 0));
    if (!GetParam().frees) {
        // Destroyed but not freed: the storage still holds an object of the class.
        EXPECT_TRUE(isAvailable(plugin));
        destroy(plugin);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, DeletingDestructor,
                         ::testing::Values(DeletingCase{0, false}, DeletingCase{1, true}));

#elif !defined(_MSC_VER)
// Slot 0 is execute and slot 1 isAvailable in both classes' tables, as the host calls them.
TEST(PluginShell, DispatchTableStartsWithExecuteThenIsAvailable) {
    sulcplugin* plugin = createPlugin();
    ASSERT_NE(plugin, nullptr);
    void** table = *reinterpret_cast<void***>(plugin);
    bool (sulcplugin::*executeMember)() = &sulcplugin::execute;
    bool (sulcplugin::*isAvailableMember)() const = &sulcplugin::isAvailable;
    // In the Itanium ABI a virtual member pointer holds 1 + the slot's byte offset.
    std::uintptr_t executeSlot = 0, availableSlot = 0;
    std::memcpy(&executeSlot, &executeMember, sizeof executeSlot);
    std::memcpy(&availableSlot, &isAvailableMember, sizeof availableSlot);
    EXPECT_EQ(executeSlot, 1u);
    EXPECT_EQ(availableSlot, 1u + sizeof(void*));
    EXPECT_NE(table[0], nullptr);
    EXPECT_NE(table[1], nullptr);
    delete plugin;
}
#endif

}  // namespace
