/*
 * Keeps named values in one hash map; the getters go through find and add no entry, while the
 * setters create a missing one.
 */
#include "core/Variables.h"

namespace quorvel {

CVariant* CVariables::find(const std::string& name)
{
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

int CVariables::getInt(const std::string& name)
{
    CVariant* v = find(name);
    return v ? v->getInt() : 0;
}

std::string CVariables::getString(const std::string& name)
{
    CVariant* v = find(name);
    return v ? v->getString() : std::string();
}

bool CVariables::setInt(const std::string& name, int value)
{
    values[name].setInt(value);
    return false;
}

bool CVariables::setString(const std::string& name, const std::string& value)
{
    values[name].setString(value);
    return false;
}

void CVariables::erase(const std::string& name)
{
    if (name.empty()) {
        values.clear();
        return;
    }
    // With a and a.0 both stored, this removes a and leaves a.0; a second erase of a then reaches
    // the prefix sweep.
    if (values.erase(name))
        return;
    // The dot spares names that merely begin alike, such as ab.
    const std::string prefix = name + ".";
    std::erase_if(values, [&](const auto& entry) { return entry.first.compare(0, prefix.size(), prefix) == 0; });
}

} // namespace quorvel
