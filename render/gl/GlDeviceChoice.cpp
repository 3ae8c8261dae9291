/*
 * Matches the GL renderer text and the environment value against fixed word lists without regard
 * to case, and builds from the two answers the reason for declining, empty when the context is
 * accepted.
 */
#include "render/gl/GlDeviceChoice.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    const auto found = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        // A plain char may be negative, and tolower is undefined for negative values other than
        // EOF.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // With equal lengths a match can only start at the first character, so finding the word means
    // equality: "YES" matches "yes", "yes1" does not.
    return a.size() == b.size() && containsIgnoringCase(a, b);
}

} // namespace

bool isSoftwareRasterizer(std::string_view glRenderer)
{
    for (std::string_view name : { "llvmpipe", "softpipe", "swrast", "software rasterizer" }) {
        if (containsIgnoringCase(glRenderer, name))
            return true;
    }
    return false;
}

bool softwareGlRequested(const char* libglAlwaysSoftware)
{
    if (!libglAlwaysSoftware)
        return false;
    const std::string_view value(libglAlwaysSoftware);
    for (std::string_view yes : { "1", "true", "y", "yes" }) {
        if (equalsIgnoringCase(value, yes))
            return true;
    }
    return false;
}

std::string declineGlContext(std::string_view glRenderer, const char* libglAlwaysSoftware)
{
    if (!isSoftwareRasterizer(glRenderer) || softwareGlRequested(libglAlwaysSoftware))
        return {};
    return "the GL renderer \"" + std::string(glRenderer)
        + "\" is a software rasterizer, not a graphics device: drawing with the CPU renderer"
          " (LIBGL_ALWAYS_SOFTWARE=1 draws with GL all the same)";
}

} // namespace quorvel
