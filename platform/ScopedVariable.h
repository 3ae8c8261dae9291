// A variable of the environment set for a while, then given back its old value (or unset again),
// so that programs started later do not inherit it.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

class CScopedVariable {
public:
    CScopedVariable(const char* name, const char* value);
    ~CScopedVariable();
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

} // namespace quorvel
