// Small checked accessors over parsed JSON for the Live2D file readers: each one fails with a
// message naming the key instead of throwing, so a file of the wrong shape fails its load.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::live2dJson {

// Keys keep their file order: motion groups and layout entries are taken in that order.
using Json = nlohmann::ordered_json;

// Far deeper than any model, motion or physics file nests.
constexpr int maxNesting = 32;

// False with error set when the bytes are not one JSON object, or one nested deeper than maxNesting.
bool parseObject(const std::vector<uint8_t>& bytes, Json& out, std::string& error);
// Each getter leaves out unchanged when key is absent (or null) and fails on another kind.
bool getString(const Json& object, const char* key, std::string& out, std::string& error);
bool getNumber(const Json& object, const char* key, float& out, std::string& error);
bool getBool(const Json& object, const char* key, bool& out, std::string& error);
// Absent: a null pointer in out and success.
bool getObject(const Json& object, const char* key, const Json*& out, std::string& error);
bool getArray(const Json& object, const char* key, const Json*& out, std::string& error);
bool getStringArray(const Json& object, const char* key, std::vector<std::string>& out, std::string& error);

} // namespace quorvel::live2dJson
