// The var tag: assignment, and the dispatch to its named modes. This file also holds the modes that
// work on the store itself, the random numbers and the clock.
#include "core/Number.h"
#include "core/QuorvelVariables.h"
#include "core/Time.h"
#include "engine/Quorvel.h"
#include "engine/tags/VarModes.h"

#include <cstdint>

namespace quorvel {

namespace {

const CTagParam VAR_PARAMS[] = {
    { "name", "" },       // the result variable
    { "data", nullptr },  // when present, assigned to name and nothing else happens
    { "system", "" },     // the mode
    { "writelocal", nullptr }, // results go into the innermost call's scope
};

const CTagParam VAR_EXIST_PARAMS[] = { { "target", "" }, { "local", "0" } };
const CTagParam RANDOM_PARAMS[] = { { "min", nullptr }, { "max", nullptr } };
const CTagParam DATE_PARAMS[] = { { "unixtime", nullptr } };

void varExist(CVarCall& call)
{
    const std::string target = call.params.text("target");
    CQuorvel& engine = call.engine;
    bool exists = false;
    if (call.params.flag("local")) {
        CQuorvelVariables* scope = engine.variables->getTopScope();
        exists = scope && scope->CVariables::find(target) != nullptr;
    } else {
        exists = engine.variables->find(target) != nullptr;
    }
    call.target.setInt(call.name, exists ? 1 : 0);
}

void deleteVariables(CVarCall& call)
{
    call.target.erase(call.name);
}

void makeArray(CVarCall& call)
{
    call.target.setInt(call.name + ".size", 0);
}

void randomNumber(CVarCall& call)
{
    const bool hasMin = call.params.has("min");
    const bool hasMax = call.params.has("max");
    if (!hasMin && !hasMax) {
        call.target.setInt(call.name, call.engine.nextRandom());
        return;
    }
    // With one bound only, or an empty range (max below min), there is no number to give.
    if (!hasMin || !hasMax)
        return;
    const int64_t min = call.params.number("min");
    const int64_t max = call.params.number("max");
    // In 64 bits: the span of INT32_MIN..INT32_MAX does not fit a 32-bit number.
    const int64_t span = max - min + 1;
    if (span <= 0)
        return;
    // min + (r % span) lies between min and max, so it fits 32 bits again.
    call.target.setInt(call.name, static_cast<int32_t>(min + call.engine.nextRandom() % span));
}

void date(CVarCall& call)
{
    // The script's seconds are unsigned 32-bit: -1 is the last second of 2106, not 1969.
    const uint32_t seconds = call.params.has("unixtime") ? static_cast<uint32_t>(call.params.number("unixtime"))
                                                         : static_cast<uint32_t>(getUnixTime());
    int year, month, day, hour, minute, second;
    getLocalTime(year, month, day, hour, minute, second, seconds);
    call.target.setInt(call.name + ".year", year);
    call.target.setInt(call.name + ".month", month);
    call.target.setInt(call.name + ".day", day);
    call.target.setInt(call.name + ".hour", hour);
    call.target.setInt(call.name + ".minute", minute);
    call.target.setInt(call.name + ".second", second);
}

void unixTime(CVarCall& call)
{
    call.target.setInt(call.name, static_cast<int32_t>(static_cast<uint32_t>(getUnixTime())));
}

void operatingSystem(CVarCall& call)
{
    // Scripts test for the platform the games were written for; they run here unchanged.
    call.target.setString(call.name, "windows");
}

const CVarMode DATA_MODES[] = {
    { "var_exist", varExist, VAR_EXIST_PARAMS },
    { "delete", deleteVariables, {} },
    { "array", makeArray, {} },
    { "random", randomNumber, RANDOM_PARAMS },
    { "date", date, DATE_PARAMS },
    { "unixtime", unixTime, {} },
    { "os", operatingSystem, {} },
};

const CVarMode* findVarMode(const std::string& system)
{
    for (auto family : { varDataModes(), varStringModes(), varEncodingModes(), varStateModes(), varFileModes() })
        for (const CVarMode& mode : family)
            if (system == mode.system)
                return &mode;
    return nullptr;
}

} // namespace

std::span<const CVarMode> varDataModes()
{
    return DATA_MODES;
}

void CQuorvel::tagVar(const CScriptBlock& block, bool)
{
    CTagParams params(block, VAR_PARAMS);
    CVariables* target = variables.get();
    if (params.has("writelocal") && params.flag("writelocal")) {
        if (CQuorvelVariables* scope = variables->getTopScope())
            target = scope;
    }
    const std::string name = params.text("name");
    if (params.has("data")) {
        target->setString(name, params.text("data"));
        return;
    }
    const CVarMode* mode = findVarMode(params.text("system"));
    if (!mode)
        return;
    CVarCall call { *this, block, CTagParams(block, mode->params), *target, name };
    mode->run(call);
}

} // namespace quorvel
