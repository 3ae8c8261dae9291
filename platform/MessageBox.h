// Message boxes. Every box goes through one sink, so tests and headless runs can answer them: the
// default sink shows a real box when there is a display, and otherwise writes the box to the error
// stream and answers with its default button.
#pragma once

#include "platform/Messages.h"

#include <functional>
#include <string>

namespace quorvel {

// Buttons, icon and default button of a box.
enum : UINT {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_DEFBUTTON2 = 0x0100,
    MB_DEFBUTTON3 = 0x0200,
};

// Answers.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// Text and caption in UTF-8; returns the answer.
using MessageBoxSink = std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;

int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// Opens what the default sink's own box is drawn with, while the program still has room for it: a
// box shown later, when memory has run short (a failed save under `ulimit -v`), then needs little.
// The program calls it once it knows it has a display; a box opens it otherwise.
void prepareMessageBoxes();

// Replaces the sink for the whole process; an empty function restores the default one.
void setMessageBoxSink(MessageBoxSink sink);

// The button a box of this type answers with when nobody presses one.
int defaultMessageBoxAnswer(UINT type);

} // namespace quorvel
