// The expression language of "$" parameter values: numbers, quoted texts, variables,
// parentheses and the arithmetic, comparison and logical operators.
#pragma once

#include "core/Variables.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

class CCompute : public CVariables {
public:
    CCompute();

    // The value as text; "" when the expression is empty or malformed. Variables met are
    // created (as 0) when absent, even when the expression turns out malformed.
    std::string evaluate(const char* expression);
    void addQuoteChar(char c) { quoteChars.insert(c); }

    // Characters that open and close string literals.
    std::set<char> quoteChars;
    int charset;

    // Parentheses nested deeper than this make the expression malformed, so that
    // hostile text cannot exhaust the stack.
    static constexpr int MAX_DEPTH = 200;

private:
    struct Item {
        int op; // 0 for an operand
        CVariant* value;
    };

    bool parseLevel(const char*& p, int depth, CVariant*& result);
    bool parseNumber(const char*& p, size_t base, CVariant*& result);
    bool parseLiteral(const char*& p, CVariant*& result);
    bool parseIdentifier(const char*& p, int depth, CVariant*& result);
    bool reduce(size_t base, int opsPresent, CVariant*& result);
    bool apply(int op, const CVariant& left, const CVariant& right, CVariant*& result);
    bool isQuote(char c) const { return quoteChars.count(c) != 0; }
    CVariant* newTemporary();

    // Values made during one evaluation, recycled by the next so that typical expressions
    // allocate nothing; the first temporariesUsed are live.
    std::vector<std::unique_ptr<CVariant>> temporaries;
    size_t temporariesUsed = 0;
    // The items of every open level, innermost at the end.
    std::vector<Item> items;
};

} // namespace quorvel
