// Tests that change variables of the process's environment give them back as they found them.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// The variable's value, or nothing when it is unset (which an empty value is not).
inline std::optional<std::string> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Keeps the named variables as they are now and restores them (or unsets them again) when it goes.
class CSavedEnvironment {
public:
    CSavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            saved.emplace_back(name, environmentVariable(name));
    }
    ~CSavedEnvironment()
    {
        for (const auto& [name, value] : saved)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    CSavedEnvironment(const CSavedEnvironment&) = delete;
    CSavedEnvironment& operator=(const CSavedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

} // namespace quorvel
