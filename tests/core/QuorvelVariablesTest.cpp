/*
 * Drives a variable store through scope lookup, erasing, the dirty flag and archive records. A
 * CQuorvelVariables keeps its own entries in values and owns a stack of further stores in scopes:
 * a read tries the last scope and then the store, while a write lands in the store it is called
 * on. The prefixes g., s. and t. decide what erasing keeps and what a record carries. Where a test
 * needs a starting state without side effects, it edits values or lowers globalsDirty by hand
 * first.
 */
#include "core/QuorvelVariables.h"

#include "core/Serializer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace quorvel {
namespace {

// name=text for every variable, in name order.
std::map<std::string, std::string> contents(const CVariables& variables)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : variables.values)
        out[name] = value.getString();
    return out;
}

// Scopes are not walked, so a scope's own names have to be asked for separately.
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
    // x is 2 from the inner scope and y is 10 from the store. Taking x from the store would give
    // 11, from the outer scope 110.
    EXPECT_EQ(store.evaluate("x+y"), "12") << "the evaluator looks up through the scopes";

    store.scopes.pop_back();
    EXPECT_EQ(store.getInt("x"), 100) << "only the innermost scope is visible";
    store.scopes.pop_back();

    // Writes go to the store itself, never to a scope.
    store.scopes.push_back(std::make_unique<CQuorvelVariables>());
    store.getTopScope()->setInt("x", 2);
    // The store now holds 5 beneath a scope that holds 2, so the 5 shows up only after the scope
    // is popped.
    store.setInt("x", 5);
    EXPECT_EQ(store.getInt("x"), 2);
    EXPECT_EQ(store.getTopScope()->getInt("x"), 2);
    // Called for its side effect: evaluating an unknown name creates that variable. The scope is
    // gone by the time find looks for it, so the hit can come only from the store.
    store.evaluate("fresh");
    EXPECT_EQ(names(*store.getTopScope()), std::set<std::string>({ "x" })) << "variables met are made in the store";
    store.scopes.pop_back();
    EXPECT_EQ(store.getInt("x"), 5);
    EXPECT_NE(store.find("fresh"), nullptr);
}

TEST(QuorvelVariables, EraseAndClearTemporaries)
{
    // a.0 and a.1 are members of a, while ab merely starts with the same letter and must not be
    // taken for one.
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
        // Removing the entry straight from values leaves a.0 and a.1 in place, so that erase meets
        // a missing name that still has members.
        if (c.withoutA)
            store.values.erase("a");
        // The scope gets an a even in the row where the store has none. If erase looked through
        // the scopes, it would find this one and leave a.0 and a.1 standing.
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
    // setString compares texts, so 1 replaced by 01 is a change; setInt compares numbers, so 01
    // replaced by 1 is not. A stored 1a does not pass for the number 1, so setInt marks it dirty.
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
        // Written through values because setString would raise globalsDirty for a new global, as
        // the first row shows, and hide the result of the call under test.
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

TEST(QuorvelVariables, RecordRoundTripWithScopes)
{
    CQuorvelVariables saved;
    saved.addQuoteChar('\'');
    saved.addQuoteChar('"');
    saved.setInt("local", -3);
    // The length is given because a text built from the literal alone would end at the NUL and
    // hold just a.
    saved.setString("text", std::string("a\0b", 3));
    saved.setInt("g.kept", 1);
    saved.setInt("s.kept", 2);
    saved.setInt("t.gone", 3);
    for (int depth = 0; depth < 2; ++depth) {
        saved.scopes.push_back(std::make_unique<CQuorvelVariables>());
        saved.getTopScope()->setString("arg", "scope" + std::to_string(depth));
        saved.getTopScope()->setInt("t.inScope", depth);
    }

    for (const bool raw : { false, true }) {
        CSerializer writer;
        writer.setRaw(raw);
        writer.write(std::string("header")); // an object's record never opens an archive
        writer.write(saved, 7);
        auto bytes = writer.finish();

        // The target starts filled to show what a read replaces: stale and t.stale vanish, g.other
        // and s.other stay, and the one scope gives way to the two saved ones.
        CQuorvelVariables loaded;
        loaded.setInt("g.other", 4);
        loaded.setInt("s.other", 5);
        loaded.setInt("stale", 6);
        loaded.setInt("t.stale", 7);
        loaded.scopes.push_back(std::make_unique<CQuorvelVariables>());
        // Setting g.other raised the flag; it is lowered so that the last check sees the effect of
        // the read alone.
        loaded.globalsDirty = false;
        CSerializer reader;
        reader.setRaw(raw);
        reader.beginReadCurrentLayout(bytes);
        std::string header;
        reader.read(header);
        reader.read(loaded, 7);

        EXPECT_EQ(loaded.quoteChars, saved.quoteChars) << raw;
        // g.kept and s.kept do not arrive: this record does not carry globals or system variables
        // across, which have serializeByPrefix for that.
        EXPECT_EQ(contents(loaded),
            (std::map<std::string, std::string> {
                { "local", "-3" }, { "text", std::string("a\0b", 3) }, { "g.other", "4" }, { "s.other", "5" } }))
            << "locals are read; globals and system variables stay; other variables go (raw " << raw << ")";
        EXPECT_TRUE(loaded.find("local")->isString()) << "values come back as text";
        ASSERT_EQ(loaded.scopes.size(), 2u) << raw;
        EXPECT_EQ(contents(*loaded.scopes[0]), (std::map<std::string, std::string> { { "arg", "scope0" } })) << raw;
        EXPECT_EQ(contents(*loaded.scopes[1]), (std::map<std::string, std::string> { { "arg", "scope1" } })) << raw;
        EXPECT_EQ(loaded.evaluate("arg"), "scope1") << "innermost last";
        EXPECT_FALSE(loaded.globalsDirty);
    }
}

TEST(QuorvelVariables, ReadingCorruptCountsStopsWithTheData)
{
    // Counts of variables and scopes claim four billion entries; only the entries that are there are read.
    CQuorvelVariables scope;
    scope.setInt("inner", 1);
    CSerializer writer;
    // The record is built by hand: tag 1 is the number of quote characters, tag 2 of variables and
    // tag 3 of scopes, each followed by its untagged entries.
    writer.write(uint32_t(1), 1);
    writer.write('\'');
    writer.write(uint32_t(0xFFFFFFFF), 2);
    writer.write(std::string("a"));
    writer.write(std::string("1"));
    writer.write(uint32_t(0xFFFFFFFF), 3);
    writer.write(scope);
    auto bytes = writer.finish();

    CQuorvelVariables loaded;
    CSerializer reader;
    reader.beginReadCurrentLayout(bytes);
    loaded.deserialize(reader);
    EXPECT_EQ(loaded.quoteChars, std::set<char>({ '\'' }));
    EXPECT_EQ(contents(loaded), (std::map<std::string, std::string> { { "a", "1" } }));
    ASSERT_EQ(loaded.scopes.size(), 1u);
    EXPECT_EQ(contents(*loaded.scopes[0]), (std::map<std::string, std::string> { { "inner", "1" } }));

    // An archive without any of the fields keeps the quote characters and drops the scopes.
    CSerializer empty;
    empty.write(uint32_t(0));
    CSerializer emptyReader;
    emptyReader.beginReadCurrentLayout(empty.finish());
    // The object still holds the results of the first read, so a disappears here although no
    // variable count is found.
    loaded.deserialize(emptyReader);
    EXPECT_EQ(loaded.quoteChars, std::set<char>({ '\'' }));
    EXPECT_TRUE(loaded.scopes.empty());
    EXPECT_TRUE(loaded.values.empty());
}

TEST(QuorvelVariables, ByPrefixRecords)
{
    CQuorvelVariables saved;
    saved.setInt("g.a", 1);
    saved.setString("g.b", "two");
    saved.setInt("s.c", 3);
    saved.setInt("local", 4);

    CSerializer writer;
    saved.serializeByPrefix(writer, "g.", 1);
    saved.serializeByPrefix(writer, "s.", 2);
    auto bytes = writer.finish();

    CQuorvelVariables loaded;
    loaded.setString("g.a", "old");
    loaded.globalsDirty = false;
    CSerializer reader;
    reader.beginReadCurrentLayout(bytes);
    // The records are asked for in the reverse of their written order, so they have to be found by
    // tag.
    EXPECT_FALSE(loaded.deserializeByPrefix(reader, 2));
    EXPECT_FALSE(loaded.deserializeByPrefix(reader, 1));
    EXPECT_FALSE(loaded.deserializeByPrefix(reader, 9)) << "absent: nothing happens, and no failure";
    EXPECT_EQ(contents(loaded),
        (std::map<std::string, std::string> { { "g.a", "1" }, { "g.b", "two" }, { "s.c", "3" } }));
    // Through the setters, g.a going from old to 1 and the new g.b would each have raised the
    // flag.
    EXPECT_FALSE(loaded.globalsDirty) << "records are set directly";
}

} // namespace
} // namespace quorvel
