#include "render/PixelOperations.h"

#include "core/Number.h"
#include "render/AnimationLayer.h"
#include "render/Blit.h"
#include "render/DecodeWatch.h"
#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "render/Surface.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Weights of the grey value, in single precision.
constexpr float LUMA_RED = 0.298912f;
constexpr float LUMA_GREEN = 0.586611f;
constexpr float LUMA_BLUE = 0.114478f;

const char* const ERROR_NO_IMAGE = "指定されたファイルは見つからないか、非対応形式です。";
const char* const ERROR_ECONOMIZED = "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";
const char* const ERROR_NO_SURFACE = "このレイヤーにはサーフェイスがありません。";
const char* const ERROR_NOT_EDITABLE = "このレイヤーはピクセル操作できません。";
const char* const ERROR_FRAME_NO_SURFACE = "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
const char* const ERROR_FRAME_NOT_EDITABLE = "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";

// Image positions beyond this lie outside every surface; holding them here keeps the rectangle's
// right edge (position + size - 1) inside int.
constexpr int POSITION_LIMIT = 1 << 30;

std::string param(const PixelParams& params, const char* key)
{
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

bool isColourMode(const std::string& mode)
{
    return mode == "negative" || mode == "gray" || mode == "sepia" || mode == "add" || mode == "multiply";
}

// Six hex digits (or "0x" and six) name an opaque colour; other lengths keep the alpha written.
uint32_t parseColour(const std::string& text)
{
    uint32_t c = parseUnsigned32(text.c_str(), 16);
    const bool prefixed = text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.size() == 6 || prefixed)
        c |= 0xFF000000u;
    return c;
}

template <class Op>
void forEachPixel(ISurface& s, Op op)
{
    const int w = s.getWidth();
    for (int y = 0; y < s.getHeight(); ++y) {
        uint8_t* p = s.getRow(y);
        for (int x = 0; x < w; ++x, p += 4)
            op(p);
    }
}

float greyOf(const uint8_t* p)
{
    return float(p[2]) * LUMA_RED + float(p[1]) * LUMA_GREEN + float(p[0]) * LUMA_BLUE;
}

void blendImage(std::string& error, ISurface& surface, const PixelParams& params, const ImageSource& loadImage)
{
    const CDecodeWatch::CCancelCheck decodes;
    std::shared_ptr<ISurface> image = loadImage ? loadImage(param(params, "file")) : nullptr;
    if (!image) {
        // A decode that the end of the program cut short leaves the surface as it was, blaming no file.
        if (!decodes.cancelled())
            error = ERROR_NO_IMAGE;
        return;
    }
    image->beginCpuAccess();
    if (!image->getRow(0)) {
        error = ERROR_ECONOMIZED;
        return;
    }
    const int left = std::clamp(parseSigned32(param(params, "left").c_str(), 10), -POSITION_LIMIT, POSITION_LIMIT);
    const int top = std::clamp(parseSigned32(param(params, "top").c_str(), 10), -POSITION_LIMIT, POSITION_LIMIT);
    const TRect<int> src(left, top, image->getWidth(), image->getHeight());
    const TRect<int> dst(0, 0, surface.getWidth(), surface.getHeight());
    SBlitRegion region;
    if (!clipBlitRects(region, src, dst, nullptr, nullptr).valid)
        return;
    const int to = surface.getFormat(), from = image->getFormat();
    constexpr int RGB = ISurface::FORMAT_RGB32, ARGB = ISurface::FORMAT_ARGB32;
    if (to == RGB && from == RGB)
        blitCopy(surface, *image, region);
    else if (to == RGB && from == ARGB)
        blitNormalArgbToRgb(surface, *image, region);
    else if (to == ARGB && from == RGB)
        blitNormalRgbToArgb(surface, *image, region);
    else if (to == ARGB && from == ARGB)
        blitNormalArgbToArgb(surface, *image, region);
}

} // namespace

void drawImage(std::string& error, const std::shared_ptr<ISurface>& surface, const PixelParams& params,
    const ImageSource& loadImage)
{
    error.clear();
    const std::string mode = param(params, "mode");
    if (!isColourMode(mode) && mode != "blend")
        return;
    if (!surface)
        return;
    surface->beginCpuAccess();
    if (!surface->getRow(0)) {
        error = ERROR_NOT_EDITABLE;
        return;
    }
    // The colour operations work on four bytes a pixel: a grey picture would be written past its end.
    if (isColourMode(mode) && surface->getBytesPerPixel() != 4) {
        error = ERROR_NOT_EDITABLE;
        return;
    }
    if (mode == "negative") {
        forEachPixel(*surface, [](uint8_t* p) {
            p[0] = uint8_t(~p[0]);
            p[1] = uint8_t(~p[1]);
            p[2] = uint8_t(~p[2]);
        });
    } else if (mode == "gray") {
        forEachPixel(*surface, [](uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(int(greyOf(p))); });
    } else if (mode == "sepia") {
        forEachPixel(*surface, [](uint8_t* p) {
            const float g = greyOf(p);
            p[2] = uint8_t(int(g * 240.0f) >> 8);
            p[1] = uint8_t(int(g * 200.0f) >> 8);
            p[0] = uint8_t(int(g * 145.0f) >> 8);
        });
    } else if (mode == "add") {
        const uint32_t c = parseColour(param(params, "color"));
        const int add[4] = { int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), int(c >> 24) };
        forEachPixel(*surface, [&add](uint8_t* p) {
            for (int k = 0; k < 4; ++k)
                p[k] = uint8_t(std::min(255, p[k] + add[k]));
        });
    } else if (mode == "multiply") {
        const uint32_t c = parseColour(param(params, "color"));
        const int mul[3] = { int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF) };
        forEachPixel(*surface, [&mul](uint8_t* p) {
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(p[k] * mul[k] >> 8);
        });
    } else {
        blendImage(error, *surface, params, loadImage);
    }
}

namespace {

// Gives the layer's use of surface back and returns the surface that may be edited: the same one
// when nobody else shows it (forgotten by the cache), else a copy set on the layer in its place.
std::shared_ptr<ISurface> protect(
    ILayer& layer, const std::shared_ptr<ISurface>& surface, const SSurfaceUses& uses, IGraphicsRenderer* renderer)
{
    if (uses.release)
        uses.release(surface.get());
    if (!uses.useCount || uses.useCount(surface.get()) == 0) {
        if (uses.discardCached)
            uses.discardCached(surface.get());
        return surface;
    }
    std::shared_ptr<ISurface> copy = renderer ? renderer->createSurface() : nullptr;
    if (!copy)
        copy = std::make_shared<CSurface>();
    if (copy->create(surface->getWidth(), surface->getHeight(), surface->getFormat(), 0))
        return nullptr;
    copy->beginCpuAccess();
    const size_t pitch = size_t(surface->getPitch());
    for (int y = 0; y < surface->getHeight(); ++y)
        std::memcpy(copy->getRow(y), surface->getRow(y), pitch);
    // Setting a picture drops the layer's mask; the copy has the picture's size and format, so the
    // mask fits it again. Should the layer still refuse it, its use is given back.
    const std::shared_ptr<ISurface> mask = layer.getMaskSurface();
    layer.setSurface(copy);
    if (mask) {
        layer.setMaskSurface(mask);
        if (layer.getMaskSurface() != mask && uses.release)
            uses.release(mask.get());
    }
    return copy;
}

} // namespace

void editPixels(std::string& error, ILayer& layer, ILayer* forePage, const PixelParams& params,
    const SSurfaceUses& uses, IGraphicsRenderer* renderer, const ImageSource& loadImage)
{
    error.clear();
    const std::string mode = param(params, "mode");
    if (auto* animation = dynamic_cast<CAnimationLayer*>(forePage)) {
        for (auto& entry : animation->getFrames()) {
            auto* frame = dynamic_cast<ILayer*>(entry.second.get());
            if (!frame)
                break;
            std::shared_ptr<ISurface> surface = frame->getSurface();
            if (!surface) {
                error = ERROR_FRAME_NO_SURFACE;
                return;
            }
            surface->beginCpuAccess();
            if (!surface->getRow(0) || (isColourMode(mode) && surface->getBytesPerPixel() != 4)) {
                error = ERROR_FRAME_NOT_EDITABLE;
                return;
            }
            std::shared_ptr<ISurface> editable = protect(*frame, surface, uses, renderer);
            if (!editable) {
                error = ERROR_FRAME_NOT_EDITABLE;
                return;
            }
            drawImage(error, editable, params, loadImage);
            // The picture changed in place: the frame shows it anew.
            frame->addDirtyFlags(IDisplayObject::DIRTY_CONTENT);
            if (!error.empty())
                return;
        }
        error.clear();
        return;
    }
    std::shared_ptr<ISurface> surface = layer.getSurface();
    if (!surface) {
        error = ERROR_NO_SURFACE;
        return;
    }
    surface->beginCpuAccess();
    // A grey picture is refused before anything is given back or copied.
    if (!surface->getRow(0) || (isColourMode(mode) && surface->getBytesPerPixel() != 4)) {
        error = ERROR_NOT_EDITABLE;
        return;
    }
    std::shared_ptr<ISurface> editable = protect(layer, surface, uses, renderer);
    if (!editable) {
        error = ERROR_NOT_EDITABLE;
        return;
    }
    drawImage(error, editable, params, loadImage);
    // The picture changed in place: the layer shows it anew.
    layer.addDirtyFlags(IDisplayObject::DIRTY_CONTENT);
}

} // namespace quorvel
