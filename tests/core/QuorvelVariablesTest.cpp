#include "core/QuorvelVariables.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace quorvel {
namespace {

std::set<std::string> names(const CVariables& variables)
{
    std::set<std::string> out;
    for (const auto& entry : variables.values)
        out.insert(entry.first);
    return out;
}

TEST(QuorvelVariables, InnermostScopeShadowsTheStore)
{
    CQuorvelVariables store;
    store.setInt("x", 1);
    store.setInt("y", 10);
    EXPECT_EQ(store.getTopScope(), nullptr);

    store.scopes.push_back(std::make_unique<CQuorvelVariables>());
    store.getTopScope()->setInt("x", 100); // outer scope, hidden once another is pushed
    store.scopes.push_back(std::make_unique<CQuorvelVariables>());
    CQuorvelVariables* inner = store.getTopScope();
    inner->setInt("x", 2);

    EXPECT_EQ(store.getInt("x"), 2) << "the innermost scope comes first";
    EXPECT_EQ(store.getInt("y"), 10) << "then the store";
    EXPECT_EQ(store.evaluate("x+y"), "12") << "the evaluator looks up through the scopes";

    store.scopes.pop_back();
    EXPECT_EQ(store.getInt("x"), 100) << "only the innermost scope is visible";
    store.scopes.pop_back();

    // Writes go to the store itself, never to a scope.
    store.scopes.push_back(std::make_unique<CQuorvelVariables>());
    store.getTopScope()->setInt("x", 2);
    store.setInt("x", 5);
    EXPECT_EQ(store.getInt("x"), 2);
    EXPECT_EQ(store.getTopScope()->getInt("x"), 2);
    store.evaluate("fresh");
    EXPECT_EQ(names(*store.getTopScope()), std::set<std::string>({ "x" })) << "variables met are made in the store";
    store.scopes.pop_back();
    EXPECT_EQ(store.getInt("x"), 5);
    EXPECT_NE(store.find("fresh"), nullptr);
}

TEST(QuorvelVariables, EraseAndClearTemporaries)
{
    const auto fill = [](CQuorvelVariables& store) {
        for (const char* name : { "a", "a.0", "a.1", "ab", "g.k", "s.k", "t.k", "local" })
            store.setInt(name, 1);
    };
    struct Case {
        const char* erased; // nullptr: clearTemporaries
        bool withoutA;
        std::set<std::string> left;
        const char* why;
    };
    const Case cases[] = {
        { "a", false, { "a.0", "a.1", "ab", "g.k", "s.k", "t.k", "local" }, "an existing name goes alone" },
        { "a", true, { "ab", "g.k", "s.k", "t.k", "local" }, "a missing name clears its members" },
        { "", false, { "s.k" }, "the empty name keeps system variables" },
        { "s.k", false, { "a", "a.0", "a.1", "ab", "g.k", "t.k", "local" }, "a system variable by name" },
        { nullptr, false, { "g.k", "s.k" }, "clearTemporaries keeps globals and system variables" },
    };
    for (const Case& c : cases) {
        CQuorvelVariables store;
        fill(store);
        if (c.withoutA)
            store.values.erase("a");
        store.scopes.push_back(std::make_unique<CQuorvelVariables>());
        store.getTopScope()->setInt("a", 1);
        if (c.erased)
            store.erase(c.erased);
        else
            store.clearTemporaries();
        EXPECT_EQ(names(store), c.left) << c.why;
        EXPECT_EQ(names(*store.getTopScope()), std::set<std::string>({ "a" })) << c.why << ": scopes untouched";
    }

    CVariables plain;
    plain.setInt("s.k", 1);
    plain.setInt("a", 1);
    plain.erase("");
    EXPECT_TRUE(plain.values.empty()) << "a plain map clears everything";
}

TEST(QuorvelVariables, GlobalsDirtyOnlyOnChange)
{
    struct Case {
        const char* name;
        bool asText;
        const char* before; // nullptr: absent
        const char* set;
        bool dirty;
        const char* why;
    };
    const Case cases[] = {
        { "g.x", true, nullptr, "1", true, "a new global" },
        { "g.x", true, "1", "1", false, "the same text" },
        { "g.x", true, "1", "01", true, "other text, same number" },
        { "g.x", false, "1", "1", false, "the same number" },
        { "g.x", false, "01", "1", false, "a numeric text that equals the number" },
        { "g.x", false, "1a", "1", true, "a text that is no number" },
        { "gx", true, nullptr, "1", false, "no global prefix" },
        { "s.x", false, nullptr, "1", false, "a system variable" },
    };
    for (const Case& c : cases) {
        CQuorvelVariables store;
        if (c.before)
            store.values[c.name].setString(c.before);
        if (c.asText)
            store.setString(c.name, c.set);
        else
            store.setInt(c.name, std::stoi(c.set));
        EXPECT_EQ(store.globalsDirty, c.dirty) << c.why;
        EXPECT_EQ(store.getInt(c.name), std::stoi(c.set)) << c.why;
    }
}

} // namespace
} // namespace quorvel
