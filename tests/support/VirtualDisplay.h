// A display server of its own for a test (Xvfb), on a display number the server picks itself,
// so that tests running at the same time never share or fight over one. The server names the
// number only once it accepts clients, so a program started on it never finds it not yet there.
#pragma once

#include <string>

namespace quorvel {

class CVirtualDisplay {
public:
    // With a framebuffer folder the server keeps its screen there as the file Xvfb_screen0 (XWD).
    explicit CVirtualDisplay(int width = 1280, int height = 1024, const std::string& framebufferFolder = "");
    ~CVirtualDisplay();
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    // ":N", or "" when the server could not be started.
    const std::string& name() const { return display; }
    // Ends the server at once, as a display that goes away under its clients.
    void stop();

private:
    int pid = 0;
    std::string display;
};

} // namespace quorvel
