// The process-wide table of named settings of mixed types (command line, paths, "ini." keys).
// Start-up writes it before other threads exist; afterwards it is only read, so it takes no lock.
#pragma once

#include <any>
#include <map>
#include <string>
#include <unordered_map>

namespace quorvel {

class CDynamicVariables {
public:
    using Arguments = std::map<std::string, std::string>;

    // The instance, made empty on first use (and again after releaseInstance).
    static CDynamicVariables* getInstance();
    // Destroys the instance; an engine's teardown calls it so the next one starts empty.
    static void releaseInstance();

    CDynamicVariables(const CDynamicVariables&) = delete;
    CDynamicVariables& operator=(const CDynamicVariables&) = delete;
    virtual ~CDynamicVariables() = default;

    // Each setter inserts the key or replaces its value, type included.
    void setString(const char* key, std::string value) { settings[key] = std::move(value); }
    void set(const char* key, const std::string& value) { settings[key] = value; }
    // Without this a string literal would pick the bool overload.
    void set(const char* key, const char* value) { settings[key] = std::string(value); }
    void set(const char* key, int value) { settings[key] = value; }
    void set(const char* key, bool value) { settings[key] = value; }
    void set(const char* key, const Arguments& value) { settings[key] = value; }

    // Absent keys read as "", 0 and false. A key stored with another type throws std::bad_any_cast.
    std::string getString(const char* key) const { return getOr<std::string>(key, std::string()); }
    int getInt(const char* key) const { return getOr<int>(key, 0); }
    bool getBool(const char* key) const { return getOr<bool>(key, false); }

    // True when the key is absent (out unchanged); otherwise out receives the value.
    template <class T>
    bool get(const std::string& key, T& out) const
    {
        auto it = settings.find(key);
        if (it == settings.end())
            return true;
        out = std::any_cast<const T&>(it->second);
        return false;
    }

protected:
    CDynamicVariables() = default;

    std::unordered_map<std::string, std::any> settings;

private:
    template <class T>
    T getOr(const char* key, T fallback) const
    {
        get(key, fallback);
        return fallback;
    }
};

} // namespace quorvel
