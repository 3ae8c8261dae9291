#include "live2d/Live2dJson.h"

#include <cmath>

namespace quorvel::live2dJson {
namespace {

const Json* find(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool wrongKind(const char* key, const char* kind, std::string& error)
{
    error = std::string("\"") + key + "\" is not " + kind;
    return false;
}

} // namespace

bool parseObject(const std::vector<uint8_t>& bytes, Json& out, std::string& error)
{
    // Copying a parsed value recurses once per level (the ordered map copies its members when it
    // grows), so a file of a hundred thousand brackets would overflow the stack. Deeper containers
    // are dropped unbuilt while parsing and the file is refused.
    bool tooDeep = false;
    const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= maxNesting) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // Without exceptions a syntax error (or bad UTF-8) gives a discarded value.
    out = Json::parse(bytes.begin(), bytes.end(), limitDepth, false);
    if (tooDeep) {
        out = nullptr;
        error = "nested deeper than " + std::to_string(maxNesting) + " levels";
        return false;
    }
    if (out.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    if (!out.is_object()) {
        error = "not a JSON object";
        return false;
    }
    return true;
}

bool getString(const Json& object, const char* key, std::string& out, std::string& error)
{
    const Json* value = find(object, key);
    if (!value)
        return true;
    if (!value->is_string())
        return wrongKind(key, "a string", error);
    out = value->get_ref<const std::string&>();
    return true;
}

bool getNumber(const Json& object, const char* key, float& out, std::string& error)
{
    const Json* value = find(object, key);
    if (!value)
        return true;
    if (!value->is_number())
        return wrongKind(key, "a number", error);
    // Doubles beyond float's range would become infinities that poison every later sum.
    const double number = value->get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 3.0e38)
        return wrongKind(key, "a finite number", error);
    out = static_cast<float>(number);
    return true;
}

bool getBool(const Json& object, const char* key, bool& out, std::string& error)
{
    const Json* value = find(object, key);
    if (!value)
        return true;
    if (!value->is_boolean())
        return wrongKind(key, "a boolean", error);
    out = value->get<bool>();
    return true;
}

bool getObject(const Json& object, const char* key, const Json*& out, std::string& error)
{
    out = find(object, key);
    if (out && !out->is_object())
        return wrongKind(key, "an object", error);
    return true;
}

bool getArray(const Json& object, const char* key, const Json*& out, std::string& error)
{
    out = find(object, key);
    if (out && !out->is_array())
        return wrongKind(key, "an array", error);
    return true;
}

bool getStringArray(const Json& object, const char* key, std::vector<std::string>& out, std::string& error)
{
    const Json* array = nullptr;
    if (!getArray(object, key, array, error))
        return false;
    if (!array)
        return true;
    for (const Json& item : *array) {
        if (!item.is_string())
            return wrongKind(key, "an array of strings", error);
        out.push_back(item.get_ref<const std::string&>());
    }
    return true;
}

} // namespace quorvel::live2dJson
