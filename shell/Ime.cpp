#include "shell/Ime.h"

#include "core/Charset.h"
#include "core/Matrix2D.h"
#include "platform/ImeText.h"
#include "platform/SystemFontFace.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "stage/Stage.h"
#include "text/TextLayer.h"
#include "ui/ControlPainter.h"
#include "ui/ImeCandidatesOverlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

constexpr char CONTROL_BACKSPACE = 8;
constexpr char CONTROL_ENTER = 13;
// WM_CHAR values from 1 to this are control characters the entry consumes.
constexpr signed char LAST_CONTROL = 29;
// The stage's overlay entry of the candidates: no script id can name it.
constexpr const char* CANDIDATES_ID = "\x01" "ime candidates";

size_t blockCount(const CTextLayer& layer)
{
    size_t count = 0;
    for (const auto& line : layer.getLines())
        count += line->blocks.size();
    return count;
}

} // namespace

CIme::CIme(std::shared_ptr<CStage> stage_)
    : stage(std::move(stage_))
    , painter(std::make_unique<CControlPainter>(CSystemFontCatalog::shared()))
{
    if (stage)
        candidates = std::make_unique<CImeCandidatesOverlay>(*stage, *painter, CANDIDATES_ID);
}

CIme::~CIme()
{
    close();
}

bool CIme::open(std::shared_ptr<CTextLayer> target, const std::string& initial)
{
    close();
    if (CWindow* window = CWindow::getMainWindow()) {
        window->addMessageHook(this, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
            return handleMessage(hwnd, message, wParam, lParam, result);
        });
        hooked = true;
        // Typed text arrives only while text input is on; the input method's window goes by the layer.
        const RECT area { static_cast<int32_t>(target ? target->getLeft() : 0), static_cast<int32_t>(target ? target->getTop() : 0),
                          static_cast<int32_t>(target ? target->getLeft() + target->getWidth() : 0),
                          static_cast<int32_t>(target ? target->getTop() + target->getHeight() : 0) };
        currentWindowSystem().setTextInputArea(window->getHwnd(), &area);
    }
    layer = std::move(target);
    // The entry stands after the text already on the page, which stays.
    if (layer)
        pageBefore = layer->markPage();
    text = toValidUtf8(initial);
    redraw();
    // Entry starts with the input method closed.
    imeOpen = false;
    return false;
}

void CIme::close()
{
    finished = false;
    imeOpen = false;
    text.clear();
    composition.clear();
    if (candidates)
        candidates->hide();
    if (hooked) {
        hooked = false;
        if (CWindow* window = CWindow::getMainWindow()) {
            window->removeMessageHooks(this);
            currentWindowSystem().setTextInputArea(window->getHwnd(), nullptr);
        }
    }
}

void CIme::eraseLastCharacter()
{
    if (text.empty())
        return;
    size_t start = text.size() - 1;
    // Back over continuation bytes to the lead byte, but never before the start.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    text.erase(start);
}

bool CIme::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (!layer || finished)
        return true;
    switch (message) {
    case WM_CHAR: {
        // Characters come as UTF-16 units, as the window layer delivers typed text.
        const auto unit = static_cast<char16_t>(wParam & 0xFFFF);
        if (unit >= 1 && unit <= LAST_CONTROL) {
            if (unit == CONTROL_BACKSPACE) {
                eraseLastCharacter();
                redraw();
            } else if (unit == CONTROL_ENTER) {
                if (onChange)
                    onChange(text);
                if (onFinish)
                    onFinish();
                finished = true;
            }
            return false;
        }
        // While the input method is open its result string carries the text.
        if (imeOpen || unit < 0x20 || (unit >= 0x7F && unit < 0xA0))
            return true;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHighSurrogate = unit;
            return false;
        }
        std::u16string character;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate alone is no character.
            if (pendingHighSurrogate)
                character = { pendingHighSurrogate, unit };
        } else {
            character = { unit };
        }
        pendingHighSurrogate = 0;
        if (character.empty())
            return false;
        text += utf16ToUtf8(character);
        redraw();
        return false;
    }
    case WM_IME_COMPOSITION:
        // One string travels with each message: a result, or the composition as it stands.
        if (lParam & GCS_RESULTSTR) {
            const std::string value = takeImeString(wParam);
            if (value.empty())
                return false;
            text += value;
            composition.follow(message, wParam, lParam);
            redraw();
            return false;
        }
        if (composition.follow(message, wParam, lParam))
            redraw();
        return false;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        if (composition.follow(message, wParam, lParam))
            redraw();
        return false;
    case WM_IME_SETCONTEXT:
        // The input method draws no windows of its own over the game.
        result = 0;
        return false;
    case WM_IME_NOTIFY:
        if (wParam == IMN_SETOPENSTATUS)
            imeOpen = !imeOpen;
        else if (composition.follow(message, wParam, lParam))
            redraw();
        return false;
    default:
        return true;
    }
}

void CIme::add(const std::string& utf8)
{
    const int charset = layer->getCharset();
    auto local = [charset](const std::string& text) {
        return charset == CHARSET_UTF_8 ? text : convertCharset(text, CHARSET_UTF_8, charset);
    };
    // A character the game's font lacks (a font without kanji) is drawn in the installed family the
    // candidate list beside the entry draws it in, so that the player reads what is typed there too;
    // the rest keeps the layer's face. Runs of one face go to the layer together.
    const std::string face = layer->property.face;
    std::vector<std::pair<std::string, std::string>> runs; // face, text
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = charLengthAt(utf8.data() + i, utf8.size() - i, CHARSET_UTF_8);
        const std::string piece = utf8.substr(i, length);
        i += length;
        const std::string character = local(piece);
        std::string characterFace = face;
        if (!layer->fontHasGlyph(character)) {
            const std::string family = painter->fallbackFamily(CControlPainter::decodeUtf8(piece).front());
            if (!family.empty())
                characterFace = local(family);
        }
        if (runs.empty() || runs.back().first != characterFace)
            runs.emplace_back(characterFace, "");
        runs.back().second += character;
    }
    for (const auto& [runFace, text] : runs) {
        layer->property.face = runFace;
        layer->addTextAll(text.c_str());
    }
    layer->property.face = face;
}

void CIme::redraw()
{
    if (!layer || finished)
        return;
    if (onChange)
        onChange(text);
    layer->truncatePage(pageBefore);
    add(text);
    const size_t firstComposed = blockCount(*layer);
    const uint32_t style = layer->property.style;
    layer->property.style |= CTextLayer::CProperty::STYLE_UNDERLINE;
    add(composition.getText());
    layer->property.style = style;
    add("_");
    showCandidates(firstComposed);
}

void CIme::showCandidates(size_t firstComposed)
{
    if (!candidates)
        return;
    if (composition.getCandidates().empty()) {
        candidates->hide();
        return;
    }
    // The composition's rectangle on the page: its blocks and the caret's (the last block on a page too
    // full to hold them), the full height of their lines, so that the list goes beside the lines.
    layer->finishLayout();
    const size_t last = blockCount(*layer);
    if (firstComposed >= last)
        firstComposed = last > 0 ? last - 1 : 0;
    float left = layer->property.left, top = layer->property.top, right = left;
    float bottom = top + static_cast<float>(layer->property.size);
    bool found = false;
    size_t index = 0;
    for (const auto& line : layer->getLines()) {
        for (const auto& block : line->blocks) {
            if (index++ < firstComposed)
                continue;
            const float x = line->getLeft() + block->x;
            const float y = line->getTop();
            left = found ? std::min(left, x) : x;
            top = found ? std::min(top, y) : y;
            right = found ? std::max(right, x + block->width) : x + block->width;
            bottom = found ? std::max(bottom, y + line->height) : y + line->height;
            found = true;
        }
    }
    // From the page to the game through the layer's own placement.
    CMatrix2D toGame;
    layer->concatTransform(toGame);
    const TPoint<float> topLeft = toGame.transformPoint(left, top);
    const TPoint<float> bottomRight = toGame.transformPoint(right, bottom);
    // A script may put a layer anywhere: whole pixels, and never past what an int holds.
    auto pixel = [](float v) {
        return static_cast<int32_t>(std::isnan(v) ? 0.0f : std::clamp(v, -1.0e6f, 1.0e6f));
    };
    const RECT area { pixel(std::floor(std::min(topLeft.x, bottomRight.x))),
                      pixel(std::floor(std::min(topLeft.y, bottomRight.y))),
                      pixel(std::ceil(std::max(topLeft.x, bottomRight.x))),
                      pixel(std::ceil(std::max(topLeft.y, bottomRight.y))) };
    const int fontHeight = static_cast<int>(std::min<uint32_t>(layer->property.size, 512));
    candidates->show(composition, area, fontHeight, 1.0f);
}

} // namespace quorvel
