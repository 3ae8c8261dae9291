// The interface tags: the dialog with its result, and slider controls bound to variables.
#include "engine/Quorvel.h"

#include "core/QuorvelVariables.h"
#include "engine/IEngineInput.h"
#include "engine/tags/TagParams.h"
#include "platform/SystemFontFace.h"
#include "stage/Stage.h"
#include "ui/Dialog.h"
#include "ui/DialogOverlay.h"
#include "ui/UISlider.h"

#include <cstdlib>

namespace quorvel {

namespace {

const char DIALOG_OPEN_MESSAGE[] = "ダイアログがすでに開いています。";
const char DIALOG_FAILED_MESSAGE[] = "ダイアログを開けません。";
const char SLIDER_PARAMS_MESSAGE[] = "パラメータが不足しているか、間違っています。";

const CTagParam DIALOG_PARAMS[] = {
    { "message", "" }, // the text, lines separated by "\n"
    { "title", "" },
    { "varname", nullptr }, // receives the button (1 OK, 0 Cancel); also gives a Cancel button
    { "textfield", nullptr }, // receives the entered text; makes an input dialog
    { "textfieldsize", "0" }, // characters kept of the entry; 0 keeps all
    { "fontsize", "20" },
    { "minwidth", "240" },
    { "applydesktopscale", "0" }, // flag: follow the desktop's scale
};
const CTagParam SLIDER_PARAMS[] = {
    { "id", "" }, // overlay id; a slider of the same id is replaced
    { "x", "" }, // the track's top-left in game pixels
    { "y", "" },
    { "width", nullptr }, // given: horizontal; else height given: vertical
    { "height", nullptr },
    { "background_path", "" }, // track picture
    { "controller_path", "" }, // knob picture
    { "var_min", "" },
    { "var_max", "" },
    { "var_name", "" }, // the variable the knob sets
};
const CTagParam UIDEL_PARAMS[] = {
    { "id", "" },
};

} // namespace

void CQuorvel::tagDialog(const CScriptBlock& block, bool)
{
    if (debugSkipTarget != 0)
        return;
    CTagParams params(block, DIALOG_PARAMS);
    auto* box = dynamic_cast<CDialog*>(dialog.get());
    if (!box) {
        error(1, &block, DIALOG_FAILED_MESSAGE);
        return;
    }
    // Nothing is changed before the dialog is open: a refused dialog leaves the script running as it
    // was instead of waiting in the dialog status for a result that never comes.
    if (box->isOpen()) {
        error(1, &block, DIALOG_OPEN_MESSAGE);
        return;
    }
    if (!box->hasHost()) {
        if (CStage* display = getDisplayStage())
            box->setHost(std::make_shared<CDialogOverlay>(*display, CSystemFontCatalog::shared()));
    }
    // Opening reads the system's fonts, a moment's hold of the window thread the first time.
    showScreenBeforeHold();
    CWindow* gameWindow = CWindow::getMainWindow();
    const bool withCancel = params.has("varname");
    const bool inputMode = params.has("textfield");
    if (box->open(gameWindow ? gameWindow->getHwnd() : nullptr, toUtf8(params.text("title")),
                  toUtf8(params.text("message")), withCancel, inputMode,
                  [this](int button, const std::string& text) { onDialogResult(button, text); },
                  params.number("fontsize"), params.number("minwidth"),
                  params.has("applydesktopscale") && params.flag("applydesktopscale"))) {
        error(1, &block, DIALOG_FAILED_MESSAGE);
        return;
    }
    dialogVarName = withCancel ? params.text("varname") : std::string();
    textFieldVarName = inputMode ? params.text("textfield") : std::string();
    textFieldMaxLength = inputMode ? params.number("textfieldsize") : 0;
    input->reset();
    setStatus(STATUS_DIALOG);
}

void CQuorvel::tagSlider(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    CTagParams params(block, SLIDER_PARAMS);
    auto slider = std::make_shared<CUISlider>(display->getRenderer(), display->imageLoaders);
    CUISlider::Attributes attributes;
    attributes["x"] = static_cast<float>(std::atof(params.text("x").c_str()));
    attributes["y"] = static_cast<float>(std::atof(params.text("y").c_str()));
    if (params.has("width"))
        attributes["width"] = static_cast<int>(params.number("width"));
    if (params.has("height"))
        attributes["height"] = static_cast<int>(params.number("height"));
    attributes["background_path"] = params.text("background_path");
    attributes["controller_path"] = params.text("controller_path");
    attributes["var_min"] = static_cast<int>(params.number("var_min"));
    attributes["var_max"] = static_cast<int>(params.number("var_max"));
    const std::string varName = params.text("var_name");
    attributes["var_now"] = static_cast<int>(variables->getInt(varName));
    std::weak_ptr<CQuorvelVariables> store = variables;
    attributes["onslide"] = CUISlider::SlideCallback([store, varName](int value) {
        if (auto alive = store.lock())
            alive->setInt(varName, value);
    });
    if (slider->setAttributes(attributes)) {
        error(1, &block, SLIDER_PARAMS_MESSAGE);
        return;
    }
    display->overlays[params.text("id")] = slider;
}

void CQuorvel::tagUidel(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    display->overlays.erase(CTagParams(block, UIDEL_PARAMS).text("id"));
}

} // namespace quorvel
