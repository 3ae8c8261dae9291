#include "core/QuorvelVariables.h"

#include "core/DynamicVariables.h"
#include "core/Serializer.h"
#include "core/Time.h"

namespace quorvel {

namespace {

bool hasPrefix(const std::string& name, const char* prefix)
{
    return name.size() >= 2 && name[0] == prefix[0] && name[1] == prefix[1];
}

bool isLocal(const std::string& name)
{
    return !hasPrefix(name, "g.") && !hasPrefix(name, "s.") && !hasPrefix(name, "t.");
}

// One field under tag: the count of the variables whose names match, then each one's name and text.
template <class Match>
void writeTexts(CSerializer& serializer, const std::unordered_map<std::string, CVariant>& values, uint32_t tag,
                Match matches)
{
    uint32_t count = 0;
    for (const auto& entry : values)
        count += matches(entry.first);
    serializer.write(count, tag);
    for (const auto& [name, value] : values) {
        if (matches(name)) {
            serializer.write(name);
            serializer.write(value.textRef());
        }
    }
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
    std::erase_if(values, [](const auto& entry) { return !hasPrefix(entry.first, "s."); });
}

void CQuorvelVariables::clearTemporaries()
{
    std::erase_if(values,
                  [](const auto& entry) { return !hasPrefix(entry.first, "g.") && !hasPrefix(entry.first, "s."); });
}

void CQuorvelVariables::serialize(CSerializer& serializer) const
{
    serializer.write(static_cast<uint32_t>(quoteChars.size()), 1);
    for (char c : quoteChars)
        serializer.write(c);

    writeTexts(serializer, values, 2, isLocal);

    serializer.write(static_cast<uint32_t>(scopes.size()), 3);
    for (const auto& scope : scopes)
        serializer.write(*scope);
}

void CQuorvelVariables::deserialize(CSerializer& serializer)
{
    readRecord(serializer, true);
}

void CQuorvelVariables::readRecord(CSerializer& serializer, bool withScopes)
{
    // Every count below comes from the file: loops stop when the bytes or records run out and
    // nothing is allocated by a count.
    uint32_t count = 0;
    if (serializer.enterField(1)) {
        quoteChars.clear();
        serializer.readValue(count);
        char c;
        for (uint32_t i = 0; i < count && serializer.readValue(c); ++i)
            quoteChars.insert(c);
    }

    clearTemporaries();

    count = 0;
    if (serializer.enterField(2) && serializer.readValue(count)) {
        std::string name;
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            if (!serializer.readString(name) || !serializer.readString(text))
                break;
            values[name].setString(text);
        }
    }

    scopes.clear();
    count = 0;
    // The count is read even in a scope (always 0 there), so that raw archives stay aligned.
    if (!serializer.enterField(3) || !serializer.readValue(count) || !withScopes)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t before = serializer.getPosition();
        if (serializer.isRaw() ? serializer.remaining() == 0 : serializer.beginReadField(0, true))
            break;
        auto scope = std::make_unique<CQuorvelVariables>();
        scope->readRecord(serializer, false);
        if (!serializer.isRaw())
            serializer.endReadRecord();
        else if (serializer.getPosition() == before)
            break; // an inline scope that read nothing: the bytes are used up
        scopes.push_back(std::move(scope));
    }
}

void CQuorvelVariables::serializeByPrefix(CSerializer& serializer, const std::string& prefix, int tag) const
{
    writeTexts(serializer, values, static_cast<uint32_t>(tag),
               [&](const std::string& name) { return name.compare(0, prefix.size(), prefix) == 0; });
}

bool CQuorvelVariables::deserializeByPrefix(CSerializer& serializer, int tag)
{
    if (!serializer.enterField(static_cast<uint32_t>(tag)))
        return false;
    // All or nothing: a pair cut off or of a forged length means the rest of the field is lost, and
    // half of the player's settings are no better than none.
    std::unordered_map<std::string, std::string> read;
    if (!serializer.readTextMap(read))
        return true;
    for (const auto& [name, text] : read)
        values[name].setString(text);
    return false;
}

bool CQuorvelVariables::setFileUpdateTime(const std::string& varName, const std::string& file,
                                          const std::string& format)
{
    // An absolute name in the save folder: the loading thread resolves relative names against the
    // current folder, so the folder is never changed to read it.
    const std::string saveFolder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    std::string text;
    if (fileUpdateTimeText(saveFolder.empty() ? file : saveFolder + "\\" + file, format, charset, text))
        return true;
    values[varName].setString(text);
    return false;
}

} // namespace quorvel
