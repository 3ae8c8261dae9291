// What the engine asks of the window and the desktop: the title, full screen, the cursor, message
// boxes, the console of debug mode 1 and the screen shown before a tag holds the window thread. The
// main window provides it; tests use a fake.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class CTextLayer;

class IEnginePlatform {
public:
    virtual ~IEnginePlatform() = default;
    virtual void setTitle(const std::string& utf8Title) = 0;
    virtual bool isFullscreen() = 0;
    virtual void toggleFullscreen() = 0;
    // The game window is minimized (iconic); minimizing again or restoring it is the caller's choice.
    virtual bool isMinimized() = 0;
    virtual void setMinimized(bool minimized) = 0;
    // Shows or hides the mouse cursor for good (the system's display count brought across zero).
    virtual void showCursor(bool show) = 0;
    // One OK button; returns when it is answered.
    virtual void messageBox(const std::string& utf8Caption, const std::string& utf8Text) = 0;
    // Closes what the desktop holds of the open [dialog] window, and the in-layer [ime] entry (the
    // engine owns the dialog and the [ime] text field and closes them itself).
    virtual void closeDialog() = 0;
    virtual void closeIme() = 0;
    // Starts text entry drawn into layer (the [ime] tag), replacing an entry that runs: typed text
    // and the input method's composition go to the layer; onChange gets the text (UTF-8) at every
    // change, onFinish the end of the entry.
    virtual void openIme(std::shared_ptr<CTextLayer> layer, const std::string& utf8Initial,
                         std::function<void(const std::string&)> onChange, std::function<void()> onFinish) = 0;
    // The console of debug mode 1, opened on first use; the text is UTF-8.
    virtual void writeConsole(const std::string& utf8Text) = 0;
    // The text becomes the clipboard's (Lua's writeClipboard).
    virtual void writeClipboard(const std::string& utf8Text) = 0;
    // Draws and presents the screen as the script has built it so far, in the middle of the frame:
    // the tag about to run holds the window thread. A screen the window shows already is not presented
    // again.
    virtual void showScreenNow() = 0;
};

} // namespace quorvel
