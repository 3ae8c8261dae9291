#include "core/QuorvelVariables.h"

namespace quorvel {

namespace {

bool hasPrefix(const std::string& name, const char* prefix)
{
    return name.size() >= 2 && name[0] == prefix[0] && name[1] == prefix[1];
}

} // namespace

CVariant* CQuorvelVariables::find(const std::string& name)
{
    if (!scopes.empty())
        if (CVariant* v = scopes.back()->CVariables::find(name))
            return v;
    return CVariables::find(name);
}

void CQuorvelVariables::markIfGlobal(const std::string& name)
{
    if (hasPrefix(name, "g."))
        globalsDirty = true;
}

bool CQuorvelVariables::setInt(const std::string& name, int value)
{
    CVariant* v = CVariables::find(name);
    if (v && v->equals(value))
        return false;
    markIfGlobal(name);
    return CVariables::setInt(name, value);
}

bool CQuorvelVariables::setString(const std::string& name, const std::string& value)
{
    CVariant* v = CVariables::find(name);
    if (v && v->textRef() == value)
        return false;
    markIfGlobal(name);
    return CVariables::setString(name, value);
}

void CQuorvelVariables::erase(const std::string& name)
{
    if (!name.empty()) {
        CVariables::erase(name);
        return;
    }
    for (auto it = values.begin(); it != values.end();) {
        if (hasPrefix(it->first, "s."))
            ++it;
        else
            it = values.erase(it);
    }
}

void CQuorvelVariables::clearTemporaries()
{
    for (auto it = values.begin(); it != values.end();) {
        if (hasPrefix(it->first, "g.") || hasPrefix(it->first, "s."))
            ++it;
        else
            it = values.erase(it);
    }
}

} // namespace quorvel
