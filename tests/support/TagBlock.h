#pragma once
// A block as the script line [name key=value ...] makes it, for calling a tag's handler directly.
// One definition for every test file: the sanitizer build joins test files into one unit, where
// two local copies of the same helper would clash.
#include "core/ScriptBlock.h"

#include <initializer_list>

namespace quorvel {

inline CScriptBlock tag(const char* name, std::initializer_list<CParamMap::value_type> params)
{
    return CScriptBlock(name, CParamMap(params), 0);
}

} // namespace quorvel
