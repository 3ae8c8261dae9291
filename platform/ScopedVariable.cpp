/*
 * Swaps an environment variable through getenv and setenv.
 */
#include "platform/ScopedVariable.h"

#include <cstdlib>

namespace quorvel {

CScopedVariable::CScopedVariable(const char* name, const char* value)
    : name(name)
{
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name))
        saved = old;
    setenv(name, value, 1);
}

CScopedVariable::~CScopedVariable()
{
    if (saved)
        setenv(name, saved->c_str(), 1);
    else
        unsetenv(name);
}

} // namespace quorvel
