// One script value: text or an integer, converted to the other form on demand.
#pragma once

#include <string>

namespace quorvel {

class CVariant {
public:
    CVariant() = default;
    virtual ~CVariant() = default;

    // Decimal text of an integer, made once and cached until the next set.
    virtual std::string getString() const;
    // A text reads as a 32-bit strtoul, base 16 after "0x", taken as signed ("-5" is -5).
    virtual int getInt() const;
    virtual void setString(const std::string& newText);
    virtual void setInt(int newValue);
    virtual bool isString() const { return stringSet; }
    virtual bool isNumeric() const;
    virtual bool equals(int n) const { return isNumeric() && getInt() == n; }

    // The text without a copy; the evaluator compares and joins through it.
    const std::string& textRef() const;

private:
    // true when the value was last set as text (the method isString reports it).
    bool stringSet = false;
    mutable bool cacheValid = false;
    mutable std::string text;
    mutable int value = 0;
};

} // namespace quorvel
