/*
 * Exposes the model to Lua as a class whose methods are the free functions here, each taking the
 * model as its first parameter. The methods with an argument take a single Lua value, check its
 * type, convert it and call the model; named options come in a table whose unknown or mistyped
 * entries are skipped. A bad argument or an unknown name leads to a message through live2dLog
 * rather than a Lua error, so the script keeps running. The class must be registered in a Lua
 * state before a model is pushed there.
 */
#include "live2d/Live2dModelClass.h"

#include "live2d/Live2dLog.h"
#include "live2d/Live2dModel.h"

#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>
#include <luabind/std_shared_ptr_converter.hpp>

#include <cmath>
#include <ostream>
#include <string>

namespace quorvel {

// Used by the tostring operator registered below. It stands in the model's own namespace, outside
// the unnamed one, so that argument-dependent lookup from luabind's code finds it.
std::ostream& operator<<(std::ostream& out, const CLive2dModel&)
{
    return out << "Live2D Model";
}

namespace {

bool isType(const luabind::object& value, int type)
{
    return luabind::type(value) == type;
}

// The caller checks the type first, as object_cast reports a failed conversion by throwing.
std::string toString(const luabind::object& value)
{
    return luabind::object_cast<std::string>(value);
}

double toNumber(const luabind::object& value)
{
    return luabind::object_cast<double>(value);
}

// A script number as an int, dropping the fraction; out-of-range values saturate instead of
// being undefined.
int toInt(double number)
{
    // NaN would pass both range tests below, since its comparisons are false, and reach the
    // undefined cast.
    if (std::isnan(number))
        return 0;
    if (number >= 2147483647.0)
        return 2147483647;
    if (number <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(number);
}

// Calls f(key, value) for each pair of table whose key is a string.
template <class F>
void forEachStringKey(const luabind::object& table, F f)
{
    for (luabind::iterator it(table), end; it != end; ++it) {
        const luabind::object key = it.key();
        // Tested before converting, so numeric keys are passed over. Lua does not define the order
        // of the pairs, so callers must not depend on it.
        if (isType(key, LUA_TSTRING))
            f(toString(key), luabind::object(*it));
    }
}

// Writes straight into the model's matrix, so elements that no key mentions keep their values. As
// pair order is undefined, a table giving both "array" and "x", "y" or "scale" has no fixed winner
// for the elements they share.
void setModelMatrix(CLive2dModel& model, const luabind::object& argument)
{
    if (!isType(argument, LUA_TTABLE)) {
        live2dLog("modelSetModelMatrixの引数が不正です");
        return;
    }
    float(&matrix)[16] = model.getModelMatrix();
    forEachStringKey(argument, [&](const std::string& key, const luabind::object& value) {
        if (key == "array" && isType(value, LUA_TTABLE)) {
            int index = 0;
            // The index moves only when a number is stored, so other items leave no gap: 1, "a", 2
            // fills elements 0 and 1. A short list leaves the rest as they were, and anything past
            // 16 numbers is ignored.
            for (luabind::iterator it(value), end; it != end && index < 16; ++it) {
                const luabind::object item(*it);
                if (isType(item, LUA_TNUMBER))
                    matrix[index++] = static_cast<float>(toNumber(item));
            }
            // Leaves only the lambda; the remaining pairs of the table are still handled.
            return;
        }
        if (!isType(value, LUA_TNUMBER))
            return;
        const float number = static_cast<float>(toNumber(value));
        // Elements 12 and 13 hold the translation, 0 and 5 the horizontal and vertical scale, the
        // same places the layout entries set at loading.
        if (key == "x")
            matrix[12] = number;
        else if (key == "y")
            matrix[13] = number;
        else if (key == "scale")
            matrix[0] = matrix[5] = number;
    });
}

// An empty string is accepted and clears the idle motion; the message below is for a name that is
// not loaded.
void setIdleMotion(CLive2dModel& model, const luabind::object& argument)
{
    if (!isType(argument, LUA_TSTRING)) {
        live2dLog("setIdleMotionの引数が不正です");
        return;
    }
    if (!model.setIdleMotion(toString(argument)))
        live2dLog("setIdleMotionの引数が不正です。指定されたモーションが見つかりません");
}

void setNextElapse(CLive2dModel& model, const luabind::object& argument)
{
    if (!isType(argument, LUA_TTABLE)) {
        live2dLog("setNextElapseの引数が不正です");
        return;
    }
    std::string manager;
    // Stays negative when the table has no numeric "elapse", so such a call removes a pending
    // value instead of setting one.
    double elapse = -1;
    forEachStringKey(argument, [&](const std::string& key, const luabind::object& value) {
        if (key == "manager" && isType(value, LUA_TSTRING))
            manager = toString(value);
        else if (key == "elapse" && isType(value, LUA_TNUMBER))
            elapse = toNumber(value);
    });
    // The comparison is false for NaN as well, so NaN and every negative number become -1, the
    // request to remove.
    model.setNextElapse(manager, elapse >= 0 ? static_cast<float>(elapse) : -1.0f);
}

// A number from 0 up holds the eyes at that value in every update; a negative one returns them to
// automatic blinking.
void setEyeBlink(CLive2dModel& model, const luabind::object& argument)
{
    if (!isType(argument, LUA_TNUMBER)) {
        live2dLog("setEyeBlinkの引数が不正です");
        return;
    }
    model.setEyeBlinkValue(static_cast<float>(toNumber(argument)));
}

// Any number is stored, but update applies only 0 to 1, so a script ends its hold with a value
// such as -1.
void setLipSync(CLive2dModel& model, const luabind::object& argument)
{
    if (!isType(argument, LUA_TNUMBER)) {
        live2dLog("setLipSyncの引数が不正です");
        return;
    }
    model.setLipSyncValue(static_cast<float>(toNumber(argument)));
}

// Goes back to the state last saved, by a script or by update, which saves after the motions in
// each frame.
void modelLoadParameters(CLive2dModel& model)
{
    model.loadParameters();
}

void modelSaveParameters(CLive2dModel& model)
{
    model.saveParameters();
}

void createMotionManager(CLive2dModel& model, const luabind::object& argument)
{
    // An empty name is refused because "" stands for the main manager in the other methods.
    if (!isType(argument, LUA_TSTRING) || toString(argument).empty()) {
        live2dLog("createMotionManagerの引数が不正です");
        return;
    }
    model.createMotionManager(toString(argument));
}

// Starts an expression when "type" is 0 or absent and a motion when it is 1; another type does
// nothing and logs nothing. An expression uses only the name and the priority.
void startMotionPriority(CLive2dModel& model, const luabind::object& argument)
{
    if (!isType(argument, LUA_TTABLE)) {
        live2dLog("startMotionPriorityの引数が不正です");
        return;
    }
    // These defaults stand for entries that are absent or of the wrong kind: main manager, no
    // loop, blinking on, normal copy.
    double type = 0;
    double priority = 0;
    std::string manager;
    std::string name;
    bool loop = false;
    bool eyeBlink = true;
    bool skip = false;
    forEachStringKey(argument, [&](const std::string& key, const luabind::object& value) {
        const int kind = luabind::type(value);
        if (kind == LUA_TNUMBER && key == "type")
            type = toNumber(value);
        else if (kind == LUA_TNUMBER && key == "priority")
            priority = toNumber(value);
        else if (kind == LUA_TSTRING && key == "manager")
            manager = toString(value);
        else if (kind == LUA_TSTRING && key == "name")
            name = toString(value);
        else if (kind == LUA_TBOOLEAN && key == "loop")
            loop = luabind::object_cast<bool>(value);
        else if (kind == LUA_TBOOLEAN && key == "eyeblink")
            eyeBlink = luabind::object_cast<bool>(value);
        else if (kind == LUA_TBOOLEAN && key == "skip")
            skip = luabind::object_cast<bool>(value);
    });
    // Dropping the fraction means 1.9 counts as type 1 and -0.5 as type 0.
    const int kind = toInt(type);
    if (kind == 0) {
        if (!model.startExpression(name, toInt(priority)))
            live2dLog("startMotionPriorityの引数が不正です。指定された表情が見つかりません");
    } else if (kind == 1) {
        switch (model.startMotion(manager, name, toInt(priority), loop, eyeBlink, skip)) {
        case CLive2dModel::START_NO_MANAGER:
            live2dLog("startMotionPriorityの引数が不正です。指定されたモーションマネージャが見つかりません");
            break;
        case CLive2dModel::START_NO_MOTION:
            live2dLog("startMotionPriorityの引数が不正です。指定されたモーションが見つかりません");
            break;
        default:
            break;
        }
    }
}

void stopAllMotions(CLive2dModel& model, const luabind::object& argument)
{
    // Anything but a non-empty string means the main manager.
    const std::string manager = isType(argument, LUA_TSTRING) ? toString(argument) : std::string();
    // Stopping does not clear the idle motion, so update starts it again once it finds the main
    // manager finished.
    if (!model.stopAllMotions(manager))
        live2dLog("stopAllMotionsの引数が不正です。指定されたモーションマネージャが見つかりません");
}

} // namespace

void registerLive2dClass(lua_State* L)
{
    // The shared_ptr holder lets Lua share ownership, so a model a script still refers to is not
    // deleted with its layer.
    luabind::module(L)[luabind::class_<CLive2dModel, std::shared_ptr<CLive2dModel>>("CLive2dModel")
            .def(luabind::tostring(luabind::const_self))
            .def("setModelMatrix", &setModelMatrix)
            .def("setIdleMotion", &setIdleMotion)
            .def("setNextElapse", &setNextElapse)
            .def("setEyeBlink", &setEyeBlink)
            .def("setLipSync", &setLipSync)
            .def("modelLoadParameters", &modelLoadParameters)
            .def("modelSaveParameters", &modelSaveParameters)
            .def("createMotionManager", &createMotionManager)
            .def("startMotionPriority", &startMotionPriority)
            .def("stopAllMotions", &stopAllMotions)];
}

// Pushes exactly one value for any input, which lets the callers return a result count of 1
// without testing the model.
void pushLive2dModel(lua_State* L, const std::shared_ptr<CLive2dModel>& model)
{
    if (!model) {
        lua_pushnil(L);
        return;
    }
    luabind::object(L, model).push(L);
}

} // namespace quorvel
