/*
 * Checks a single shared store that keeps named values together with their types. Reading a key
 * with a type other than the one last stored throws std::bad_any_cast, while an absent key gives a
 * default or leaves the caller's variable alone.
 */
#include "core/DynamicVariables.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class DynamicVariablesTest : public ::testing::Test {
protected:
    // The store outlives a single test, so without this release keys set by one test would still
    // be there in the next.
    void TearDown() override { CDynamicVariables::releaseInstance(); }
};

TEST_F(DynamicVariablesTest, AbsentKeysReadAsDefaults)
{
    CDynamicVariables* store = CDynamicVariables::getInstance();
    EXPECT_EQ(store->getString("ini.Boot"), "");
    EXPECT_EQ(store->getInt("ini.Width"), 0);
    EXPECT_FALSE(store->getBool("ini.FullScreen"));
    std::string text = "unchanged";
    // get returns true when the key is absent and false when a value was delivered, so a true
    // result means the variable was not written.
    EXPECT_TRUE(store->get("GameDataPath", text));
    EXPECT_EQ(text, "unchanged");
}

TEST_F(DynamicVariablesTest, ValuesAndTypesAreReplaced)
{
    CDynamicVariables* store = CDynamicVariables::getInstance();
    store->set("x", 5);
    EXPECT_EQ(store->getInt("x"), 5);
    store->setString("x", "five");
    EXPECT_EQ(store->getString("x"), "five");
    EXPECT_THROW(store->getInt("x"), std::bad_any_cast) << "the int is gone, type and all";

    store->set("literal", "text");
    EXPECT_EQ(store->getString("literal"), "text") << "a literal is stored as text, not as bool";
    store->set("flag", true);
    EXPECT_TRUE(store->getBool("flag"));

    store->set("ApplicationArguments", CDynamicVariables::Arguments { { "fsr", "" }, { "0", "game" } });
    CDynamicVariables::Arguments arguments;
    EXPECT_FALSE(store->get("ApplicationArguments", arguments));
    EXPECT_EQ(arguments.at("0"), "game");
    std::string text;
    EXPECT_THROW(store->get("ApplicationArguments", text), std::bad_any_cast);
}

TEST_F(DynamicVariablesTest, ReleaseStartsOver)
{
    CDynamicVariables::getInstance()->setString("SaveDataPath", "/tmp/save");
    EXPECT_EQ(CDynamicVariables::getInstance(), CDynamicVariables::getInstance());
    // Pointers taken from getInstance before this must not be used afterwards; the next
    // getInstance makes a new, empty store.
    CDynamicVariables::releaseInstance();
    EXPECT_EQ(CDynamicVariables::getInstance()->getString("SaveDataPath"), "");
    CDynamicVariables::releaseInstance();
    CDynamicVariables::releaseInstance(); // releasing twice is harmless
}

} // namespace
} // namespace quorvel
