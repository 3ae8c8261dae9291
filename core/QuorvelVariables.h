// The engine's variable store: "g." global, "s." system, "t." temporary, anything else local,
// with one local scope per call in progress.
#pragma once

#include "core/Compute.h"
#include "core/Serializable.h"

#include <deque>
#include <memory>
#include <string>

namespace quorvel {

class CQuorvelVariables : public CCompute, public ISerializable {
public:
    CQuorvelVariables() = default;

    // The innermost scope first, then the store itself (outer scopes are not visible).
    // getInt and getString read through it.
    CVariant* find(const std::string& name) override;
    // Always the store itself, never a scope; setting a "g." name to a new value marks the
    // globals dirty, setting it to the value it holds changes nothing.
    bool setInt(const std::string& name, int value) override;
    bool setString(const std::string& name, const std::string& value) override;
    // "" removes everything but the "s." variables; scopes are untouched.
    void erase(const std::string& name) override;
    // Removes every variable that is neither "g." nor "s.".
    virtual void clearTemporaries();

    // Save data: tag 1 the quote characters, tag 2 the local variables as text, tag 3 the scopes,
    // innermost last, one nested record each.
    void serialize(CSerializer& serializer) const override;
    // Keeps only "g." and "s." variables, then reads locals and scopes; what is absent stays empty.
    void deserialize(CSerializer& serializer) override;

    // The variables whose names start with prefix, as text, in one field under tag.
    void serializeByPrefix(CSerializer& serializer, const std::string& prefix, int tag) const;
    // Sets each variable of such a field as text, directly (no comparison, no globalsDirty). True
    // when the field ends before its count of pairs (a forged count or text length): nothing is set
    // then. An absent field sets nothing and is no failure.
    bool deserializeByPrefix(CSerializer& serializer, int tag);

    // Stores the local last-write time of file (a name in the save folder) in varName as text by
    // format (formatCalendarTime in core/Time.h), directly: no comparison, no globalsDirty. True
    // when the file has no time; the variable is then untouched.
    bool setFileUpdateTime(const std::string& varName, const std::string& file, const std::string& format);

    CQuorvelVariables* getTopScope() { return scopes.empty() ? nullptr : scopes.back().get(); }

    // The local scopes of the calls in progress, innermost last; the engine pushes a fresh
    // store on every call and pops it on return.
    std::deque<std::unique_ptr<CQuorvelVariables>> scopes;
    // The global save data must be written.
    bool globalsDirty = false;

private:
    void markIfGlobal(const std::string& name);
    // A scope has no scopes of its own: reading one never recurses further, whatever the data says.
    void readRecord(CSerializer& serializer, bool withScopes);
};

} // namespace quorvel
