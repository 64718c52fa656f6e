// The exported shell: metadata getters, the factory with its allocation failure, and the order of
// the dispatch table the host calls through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/sulcplugin.h"

extern "C" {
sulcplugin* createPlugin();
const char* getPluginName();
const char* getPluginDescription();
const char* getAuthor();
const char* getHelpFile();
const char* getRegistrationOfGenericComponentLoader();
}

namespace {

bool failNothrowNew = false;

}  // namespace

// The factory's allocation goes through the nothrow form; this test program can make it fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowNew) return nullptr;
    // The plain form keeps new and delete paired for the sanitizers.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST(PluginShell, GettersReturnTheSameStaticTextsEveryTime) {
    EXPECT_STREQ(getPluginName(), "Qualmira 1.0 beta");
    EXPECT_STREQ(getAuthor(), "<i>Me</i>");
    EXPECT_STREQ(getHelpFile(), "HelpFolder/index.html");
    EXPECT_EQ(std::strncmp(getPluginDescription(), "The Qualmira gives you some information", 39), 0);
    const char* registration = getRegistrationOfGenericComponentLoader();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration[0], '\0');
    EXPECT_EQ(getPluginName(), getPluginName());
    EXPECT_EQ(getPluginDescription(), getPluginDescription());
    EXPECT_EQ(getRegistrationOfGenericComponentLoader(), registration);
}

TEST(PluginShell, CreatePluginReturnsNullWhenTheObjectCannotBeAllocated) {
    failNothrowNew = true;
    sulcplugin* plugin = createPlugin();
    failNothrowNew = false;
    EXPECT_EQ(plugin, nullptr);
}

TEST(PluginShell, EachCallHandsOutADistinctObjectThatIsAvailableWithoutAHost) {
    sulcplugin* first = createPlugin();
    sulcplugin* second = createPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isAvailable());
    EXPECT_TRUE(second->isAvailable());
    // This test program is not the host: a run ends at the binding, silently.
    EXPECT_FALSE(first->execute());
    EXPECT_EQ(sizeof(sulcplugin), sizeof(void*)) << "an object is its dispatch pointer alone";
    delete first;
    delete second;
}

#if !defined(_MSC_VER)
// Slot 0 is execute and slot 1 isAvailable in both classes' tables, as the host calls them.
TEST(PluginShell, DispatchTableStartsWithExecuteThenIsAvailable) {
    sulcplugin* plugin = createPlugin();
    ASSERT_NE(plugin, nullptr);
    void** table = *reinterpret_cast<void***>(plugin);
    bool (sulcplugin::*execute)() = &sulcplugin::execute;
    bool (sulcplugin::*isAvailable)() const = &sulcplugin::isAvailable;
    // In the Itanium ABI a virtual member pointer holds 1 + the slot's byte offset.
    std::uintptr_t executeSlot = 0, availableSlot = 0;
    std::memcpy(&executeSlot, &execute, sizeof executeSlot);
    std::memcpy(&availableSlot, &isAvailable, sizeof availableSlot);
    EXPECT_EQ(executeSlot, 1u);
    EXPECT_EQ(availableSlot, 1u + sizeof(void*));
    EXPECT_NE(table[0], nullptr);
    EXPECT_NE(table[1], nullptr);
    delete plugin;
}
#endif

}  // namespace
