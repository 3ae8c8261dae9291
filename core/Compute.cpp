#include "core/Compute.h"

#include "core/AsciiClass.h"
#include "core/Charset.h"
#include "core/Number.h"

#include <cstdint>

namespace quorvel {

namespace {

enum : int {
    OP_MUL = 4,
    OP_DIV = 8,
    OP_MOD = 16,
    OP_ADD = 32,
    OP_SUB = 64,
    OP_LT = 512,
    OP_GT = 1024,
    OP_LE = 2048,
    OP_GE = 4096,
    OP_EQ = 8192,
    OP_NE = 16384,
    OP_AND = 262144,
    OP_OR = 524288,
};

// Reduction passes, tightest binding first; each pass runs left to right.
constexpr int PASSES[] = {
    OP_MUL | OP_DIV | OP_MOD,
    OP_ADD | OP_SUB,
    OP_LT | OP_GT | OP_LE | OP_GE,
    OP_EQ | OP_NE,
    OP_AND,
    OP_OR,
};

// Temporaries kept between evaluations; a pathological expression does not pin its peak.
constexpr size_t KEPT_TEMPORARIES = 64;

// The operator at p, decided by the byte after it: before "=" only the two-byte comparisons
// count, before "&" or "|" only "&&" or "||", so "+=" or "a=1" hold no operator.
int operatorAt(const char* p, int& length)
{
    length = 2;
    switch (p[1]) {
    case '=':
        switch (p[0]) {
        case '!': return OP_NE;
        case '<': return OP_LE;
        case '=': return OP_EQ;
        case '>': return OP_GE;
        default: return 0;
        }
    case '&':
        return p[0] == '&' ? OP_AND : 0;
    case '|':
        return p[0] == '|' ? OP_OR : 0;
    default:
        length = 1;
        switch (p[0]) {
        case '*': return OP_MUL;
        case '/': return OP_DIV;
        case '%': return OP_MOD;
        case '+': return OP_ADD;
        case '-': return OP_SUB;
        case '<': return OP_LT;
        case '>': return OP_GT;
        default: return 0;
        }
    }
}

// Script arithmetic wraps in 32 bits instead of overflowing.
int wrap(uint32_t value)
{
    return static_cast<int>(value);
}

} // namespace

CCompute::CCompute()
    : charset(currentCharset)
{
}

CVariant* CCompute::newTemporary()
{
    if (temporariesUsed == temporaries.size())
        temporaries.push_back(std::make_unique<CVariant>());
    return temporaries[temporariesUsed++].get();
}

std::string CCompute::evaluate(const char* expression)
{
    std::string out;
    if (expression) {
        const char* p = expression;
        CVariant* result = nullptr;
        items.clear();
        // The outermost level ends at the end of the text or at an unmatched ")"; the rest is ignored.
        if (parseLevel(p, 0, result))
            out = result->textRef();
    }
    temporariesUsed = 0;
    if (temporaries.size() > KEPT_TEMPORARIES)
        temporaries.resize(KEPT_TEMPORARIES);
    items.clear();
    return out;
}

bool CCompute::parseLevel(const char*& p, int depth, CVariant*& result)
{
    if (depth > MAX_DEPTH)
        return false;
    const size_t base = items.size();
    int opsPresent = 0;
    while (char c = *p) {
        if (isAsciiBlank(c)) {
            ++p;
            continue;
        }
        int length;
        if (const int op = operatorAt(p, length)) {
            items.push_back({ op, nullptr });
            opsPresent |= op;
            p += length;
            continue;
        }
        if (c == ')') {
            ++p;
            break;
        }
        CVariant* operand = nullptr;
        if (isAsciiDigit(c)) {
            if (!parseNumber(p, base, operand))
                return false;
        } else if (isQuote(c)) {
            if (!parseLiteral(p, operand))
                continue; // unterminated: dropped, and p stands at the end of the text
        } else if (c == '(') {
            ++p;
            if (!parseLevel(p, depth + 1, operand))
                return false;
        } else if (!parseIdentifier(p, depth, operand)) {
            return false;
        }
        if (items.size() > base && items.back().op == 0)
            return false; // two operands in a row
        items.push_back({ 0, operand });
    }
    return reduce(base, opsPresent, result);
}

bool CCompute::parseNumber(const char*& p, size_t base, CVariant*& result)
{
    const char* start = p;
    int radix = 10;
    bool (*digit)(char) = isAsciiDigit;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        radix = 16;
        digit = isAsciiHexDigit;
    }
    while (digit(*p))
        ++p;
    // The literal holds no sign, so the 32-bit strtol clamps it to 0..INT_MAX.
    int value = parseSigned32(start, radix);

    // An operator that opens the level or follows another operator is the number's sign.
    const size_t n = items.size();
    if (n > base && items[n - 1].op != 0 && (n - 1 == base || items[n - 2].op != 0)) {
        const int sign = items[n - 1].op;
        if (sign == OP_SUB)
            value = -value;
        else if (sign != OP_ADD)
            return false;
        items.pop_back();
    }
    result = newTemporary();
    result->setInt(value);
    return true;
}

bool CCompute::parseLiteral(const char*& p, CVariant*& result)
{
    std::string text;
    ++p; // the opening quote
    for (;;) {
        const char c = *p;
        if (!c)
            return false;
        if (charLength(static_cast<unsigned char>(c), charset) == 1) {
            if (isQuote(c)) {
                ++p;
                break;
            }
            if (c == '\\') {
                // The backslash is dropped and the next character taken literally; the whole
                // character, so that its trail bytes are never read as a quote or a backslash.
                ++p;
                if (!*p)
                    return false;
            }
        }
        const size_t whole = charLengthAt(p, charset);
        text.append(p, whole);
        p += whole;
    }
    result = newTemporary();
    result->setString(text);
    return true;
}

bool CCompute::parseIdentifier(const char*& p, int depth, CVariant*& result)
{
    // Read byte by byte; "(" nests a level whose value joins the name, so t.a(i).x names
    // t.a, the value of i, then .x.
    std::string name;
    for (;;) {
        const char c = *p;
        int length;
        if (!c || isAsciiBlank(c) || c == ')' || operatorAt(p, length))
            break;
        if (isQuote(c))
            return false;
        if (c == '(') {
            ++p;
            CVariant* inner = nullptr;
            if (!parseLevel(p, depth + 1, inner))
                return false;
            name += inner->textRef();
            continue;
        }
        name += c;
        ++p;
    }
    result = find(name);
    if (!result) {
        setInt(name, 0);
        result = find(name);
    }
    return result != nullptr;
}

bool CCompute::reduce(size_t base, int opsPresent, CVariant*& result)
{
    for (const int pass : PASSES) {
        if (!(opsPresent & pass))
            continue;
        size_t out = base;
        const size_t n = items.size();
        for (size_t in = base; in < n; ++in) {
            const Item item = items[in];
            if (!(item.op & pass)) {
                items[out++] = item;
                continue;
            }
            if (out == base || items[out - 1].op != 0 || in + 1 >= n || items[in + 1].op != 0)
                return false;
            CVariant* value = nullptr;
            if (!apply(item.op, *items[out - 1].value, *items[in + 1].value, value))
                return false;
            items[out - 1].value = value;
            ++in; // the right operand is consumed
        }
        items.resize(out);
    }
    // Every operator has been consumed; operands never stand side by side.
    if (items.size() != base + 1 || items[base].op != 0)
        return false;
    result = items[base].value;
    items.resize(base);
    return true;
}

bool CCompute::apply(int op, const CVariant& left, const CVariant& right, CVariant*& result)
{
    const auto number = [&](int value) {
        result = newTemporary();
        result->setInt(value);
        return true;
    };
    switch (op) {
    case OP_MUL:
        return number(wrap(uint32_t(left.getInt()) * uint32_t(right.getInt())));
    case OP_DIV:
    case OP_MOD: {
        const int a = left.getInt();
        const int b = right.getInt();
        if (b == 0)
            return false;
        // INT_MIN / -1 overflows and traps in hardware; its wrapped quotient is INT_MIN, remainder 0.
        if (b == -1)
            return number(op == OP_DIV ? wrap(0u - uint32_t(a)) : 0);
        return number(op == OP_DIV ? a / b : a % b);
    }
    case OP_ADD:
        if (left.isNumeric() && right.isNumeric())
            return number(wrap(uint32_t(left.getInt()) + uint32_t(right.getInt())));
        result = newTemporary();
        result->setString(left.textRef() + right.textRef());
        return true;
    case OP_SUB:
        return number(wrap(uint32_t(left.getInt()) - uint32_t(right.getInt())));
    case OP_LT:
        return number(left.getInt() < right.getInt());
    case OP_GT:
        return number(left.getInt() > right.getInt());
    case OP_LE:
        return number(left.getInt() <= right.getInt());
    case OP_GE:
        return number(left.getInt() >= right.getInt());
    case OP_EQ:
    case OP_NE: {
        const bool same = left.isString() || right.isString() ? left.textRef() == right.textRef()
                                                              : left.getInt() == right.getInt();
        return number(same == (op == OP_EQ));
    }
    case OP_AND:
        return number(left.getInt() != 0 && right.getInt() != 0);
    case OP_OR:
        return number(left.getInt() != 0 || right.getInt() != 0);
    default:
        return false;
    }
}

} // namespace quorvel
