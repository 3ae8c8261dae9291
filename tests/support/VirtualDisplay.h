// A display server of its own for a test (Xvfb), on a display number the server picks itself,
// so that tests running at the same time never share or fight over one.
#pragma once

#include <string>

namespace quorvel {

class CVirtualDisplay {
public:
    CVirtualDisplay(int width = 1280, int height = 1024);
    ~CVirtualDisplay();
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    // ":N", or "" when the server could not be started.
    const std::string& name() const { return display; }

private:
    int pid = 0;
    std::string display;
};

} // namespace quorvel
