/*
 * Checks the expression evaluator, mostly through CQuorvelVariables::evaluate, which looks
 * identifiers up in the store and returns the result as text. Errors come back as the empty text,
 * not as an exception. Evaluating can add variables to the store, so each test that uses one
 * begins with a new one from makeStore. The last test runs a CCompute by itself to show that quote
 * characters have to be added first.
 */
#include "core/Compute.h"

#include "core/Charset.h"
#include "core/QuorvelVariables.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The engine's store with the engine's one quote character and a few variables.
CQuorvelVariables makeStore()
{
    CQuorvelVariables store;
    // The charset decides what a 0x5C byte means. In '\x95\x5C' it is the second half of a
    // character; taken as a backslash it would escape the closing quote and leave the literal
    // unterminated.
    store.charset = CHARSET_SHIFT_JIS;
    store.addQuoteChar('\'');
    // Stored as text on purpose: x==5 compares 05 with 5 byte for byte and gives 0, while x+0
    // turns it into the number 5 first.
    store.setString("x", "05");
    store.setInt("i", 3);
    // The subscript cases build these names. t.a(1+1) works out 2 and joins it to t.a, giving t.a2
    // and so 7; t.a(i).x takes i = 3 and reaches t.a3.x, which holds q.
    store.setInt("t.a2", 7);
    store.setString("t.a3.x", "q");
    store.setString("s.a", "abc");
    store.setInt("big", 2147483647);
    // No literal can express this value, because 2147483648 clamps to 2147483647 before its minus
    // applies. It goes in as text, and arithmetic converts it.
    store.setString("min", "-2147483648");
    return store;
}

TEST(Compute, EvaluatesExpressions)
{
    struct Case {
        std::string expression;
        // Comparisons and logical operators give 0 or 1, and a name not met before reads as 0.
        // That is why a=1 expects 0: the whole of it is looked up as one variable name.
        const char* expected;
        const char* why;
    };
    // The overflow rows keep the low 32 bits of the exact result. 65536*65536 is 2^32 and leaves
    // 0; big*big is 2^62 - 2^32 + 1 and leaves 1; -2147483647-2 is one below the smallest int and
    // comes round to 2147483647. min/-1 would be 2147483648, which wraps to min itself, where a
    // plain machine division traps on x86.
    const Case cases[] = {
        // Precedence and associativity.
        { "1+2*3", "7", "* binds tighter than +" },
        { "(1+2)*3", "9", "parentheses" },
        { "10-2-3", "5", "- is left associative" },
        { "100/10/5", "2", "/ is left associative" },
        { "1<2 && 2<1 || 1", "1", "|| binds loosest" },
        { "0 || 1 && 0", "0", "&& before ||" },
        { "1+1==2", "1", "arithmetic before equality" },
        { "2<3==1", "1", "relational before equality" },
        // Every operator.
        { "7/2", "3", "quotient truncates" },
        { "-7/2", "-3", "quotient truncates toward zero" },
        { "7%-3", "1", "remainder takes the left sign" },
        { "-7%3", "-1", "remainder takes the left sign" },
        { "6*7", "42", "product" },
        { "5-8", "-3", "difference" },
        { "3>2", "1", ">" },
        { "2>=2", "1", ">=" },
        { "3<=2", "0", "<=" },
        { "2<2", "0", "<" },
        { "1!=1", "0", "!=" },
        { "0&&1", "0", "&&" },
        { "0||0", "0", "||" },
        { "5/0", "", "division by zero is an error" },
        { "5%0", "", "remainder by zero is an error" },
        // Signs.
        { "3*-5", "-15", "sign after an operator" },
        { "2--3", "5", "minus then a negative number" },
        { "+5", "5", "leading plus" },
        { "- 5", "-5", "sign separated by a space" },
        { "-x", "", "a sign applies to numbers only" },
        { "-(1)", "", "a sign applies to numbers only" },
        { "*5", "", "only + and - can be signs" },
        { "1+*2", "", "only + and - can be signs" },
        { "1 +", "", "operator without a right operand" },
        // Literals and texts.
        { "0x1F+1", "32", "hexadecimal literal" },
        { "0X10", "16", "upper-case prefix" },
        { "0x+1", "1", "a prefix without digits is 0" },
        { "'ab'+'cd'", "abcd", "texts join" },
        { "1+'2'", "3", "a numeric text adds as a number" },
        { "'a'+1", "a1", "a non-numeric text joins" },
        { "'abc'=='abc'", "1", "texts compare byte for byte" },
        { "'abc'!='abd'", "1", "texts compare byte for byte" },
        { "'10'<'9'", "0", "relational operators compare numbers" },
        { "x==5", "0", "x holds the text 05, compared as text" },
        { "x==05", "0", "the number 05 prints as 5" },
        { "x+0==5", "1", "the sum is a number" },
        { "'it\\'s'", "it's", "backslash escapes a quote" },
        { "'a\\\\b'", "a\\b", "backslash escapes a backslash" },
        { "'a\\nb'", "anb", "no other escape sequences" },
        { "'abc", "", "unterminated literal" },
        { "1+'abc", "", "unterminated literal ends the expression" },
        { "'\x95\x5C'", "\x95\x5C", "a Shift_JIS trail byte 5C is no backslash" },
        { "'\\\x95\x5C'", "\x95\x5C", "an escaped multibyte character is taken whole" },
        // Identifiers.
        { "i*2", "6", "variable value" },
        { "t.a(1+1)", "7", "nested level joins the name" },
        { "t.a(i).x", "q", "name, value, then the rest" },
        { "a=1", "0", "a single = is no operator: one identifier" },
        { "a+=1", "0", "+= is no operator: one identifier" },
        { "a'b", "", "a quote inside an identifier" },
        { "s.a == 'abc' && i < 10", "1", "typical condition" },
        // Structure.
        { "", "", "empty expression" },
        { " \t\r\n", "", "whitespace only" },
        { "\t1\n+\r2 ", "3", "whitespace separates items" },
        { "1 2", "", "two operands in a row" },
        { "i (1)", "", "two operands in a row" },
        { "()", "", "empty level" },
        { "1)+5", "1", "the rest after an unmatched ) is ignored" },
        { "(1+2", "3", "the end of the text closes open levels" },
        { "((1)", "1", "the end of the text closes open levels" },
        // 32-bit behaviour.
        { "4294967296", "2147483647", "literals clamp like a 32-bit strtol" },
        { "0xFFFFFFFF", "2147483647", "hex literals clamp too" },
        { "-2147483648", "-2147483647", "the literal clamps before its sign applies" },
        { "2147483647+1", "-2147483648", "+ wraps" },
        { "-2147483647-2", "2147483647", "- wraps" },
        { "65536*65536", "0", "* wraps" },
        { "big*big", "1", "* wraps" },
        { "min/-1", "-2147483648", "INT_MIN / -1 does not trap" },
        { "min%-1", "0", "INT_MIN % -1 does not trap" },
        { "min/0", "", "still an error" },
    };
    // All rows share this store, and some leave new variables behind. A new row should rely on
    // names set in makeStore or on names no earlier row has used.
    CQuorvelVariables store = makeStore();
    for (const Case& c : cases)
        EXPECT_EQ(store.evaluate(c.expression.c_str()), c.expected) << c.expression << ": " << c.why;
}

TEST(Compute, CreatesVariablesItMeets)
{
    CQuorvelVariables store = makeStore();
    EXPECT_EQ(store.evaluate("n"), "0");
    ASSERT_NE(store.find("n"), nullptr);
    EXPECT_FALSE(store.globalsDirty);

    // The literal is unterminated, so the result is an error, but g.n was met before that point. A
    // failed evaluation can therefore still change the store and set globalsDirty, which the plain
    // name n above did not.
    EXPECT_EQ(store.evaluate("g.n + 'x"), "") << "malformed, but the variable is still made";
    ASSERT_NE(store.find("g.n"), nullptr);
    EXPECT_TRUE(store.globalsDirty);

    EXPECT_EQ(store.evaluate(nullptr), "");
}

TEST(Compute, RefusesDeepNestingWithoutOverflowingTheStack)
{
    CQuorvelVariables store = makeStore();
    const auto nested = [](int depth, const std::string& inner) {
        return std::string(depth, '(') + inner + std::string(depth, ')');
    };
    // The limit itself is still allowed. One level more is refused although the text is just as
    // well formed, so the empty result below can only come from the depth check.
    EXPECT_EQ(store.evaluate(nested(CCompute::MAX_DEPTH, "1").c_str()), "1");
    EXPECT_EQ(store.evaluate(nested(CCompute::MAX_DEPTH + 1, "1").c_str()), "");
    // An empty level is an error anyway; what matters here is that the call returns at all with a
    // million levels open.
    EXPECT_EQ(store.evaluate(std::string(1000000, '(').c_str()), "");
    // Nesting through identifier subscripts counts too.
    std::string subscripts;
    // Each round opens a level before the previous one has a value, so all 100000 are pending when
    // the 1 is reached.
    for (int i = 0; i < 100000; ++i)
        subscripts += "a(";
    subscripts += "1";
    EXPECT_EQ(store.evaluate(subscripts.c_str()), "");
}

// No time is measured: a cost that grew with the square of the length would show as a test that
// hardly ends. The sum has no parentheses, so its length must not count towards the nesting limit
// either.
TEST(Compute, LongExpressionsStayLinear)
{
    CQuorvelVariables store = makeStore();
    std::string sum = "0";
    for (int i = 0; i < 100000; ++i)
        sum += "+1";
    EXPECT_EQ(store.evaluate(sum.c_str()), "100000");
    EXPECT_EQ(store.evaluate("1+1"), "2") << "the store is usable after a large evaluation";
}

TEST(Compute, QuoteCharactersAreConfigurable)
{
    CCompute compute;
    EXPECT_EQ(compute.evaluate("'a'"), "0") << "without quote characters ' is part of an identifier";
    compute.addQuoteChar('"');
    compute.addQuoteChar('\'');
    // The first literal opens with " and is closed by the ' after a; the second opens with ' and
    // is closed by the last ". What is left is a + b, joined as texts.
    EXPECT_EQ(compute.evaluate("\"a'+'b\""), "ab") << "any quote character closes the literal";
}

} // namespace
} // namespace quorvel
