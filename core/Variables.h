// A map of named script values; names are exact, case-sensitive byte strings.
#pragma once

#include "core/Variant.h"

#include <string>
#include <unordered_map>

namespace quorvel {

class CVariables {
public:
    CVariables() = default;
    virtual ~CVariables() = default;

    // null when absent.
    virtual CVariant* find(const std::string& name);
    // 0 or "" when absent.
    virtual int getInt(const std::string& name);
    virtual std::string getString(const std::string& name);
    // Create the variable when needed and set it; always false.
    virtual bool setInt(const std::string& name, int value);
    virtual bool setString(const std::string& name, const std::string& value);
    // "" removes everything; an existing name removes that variable only; a missing name removes
    // name + "." + anything, which clears an array or record such as a.0, a.1, a.size.
    virtual void erase(const std::string& name);

    // Node-based, so a CVariant* stays valid while other variables are added.
    std::unordered_map<std::string, CVariant> values;
};

} // namespace quorvel
