#include "render/gl/GpuLayer.h"

#include "render/gl/GlEntryPoints.h"
#include "render/gl/GlShaderProgram.h"
#include "render/gl/GpuSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

// The texture units of the layer shaders: the back copy, the picture, the mask, then a custom
// shader's own textures.
constexpr int UNIT_BACK = 0;
constexpr int UNIT_FORE = 1;
constexpr int UNIT_MASK = 2;
constexpr int UNIT_FIRST_CUSTOM = 3;

} // namespace

CGpuLayer::CGpuLayer(std::shared_ptr<CGpuRenderer> renderer_)
    : CLayer(renderer_)
    , gpu(std::move(renderer_))
{
    if (gpu)
        gpu->addDeviceListener(this, [this](bool restored) { onDeviceReset(restored); });
}

CGpuLayer::~CGpuLayer()
{
    if (gpu)
        gpu->removeDeviceListener(this);
}

CGpuLayer& CGpuLayer::operator=(const CGpuLayer& other)
{
    if (this == &other)
        return *this;
    CLayer::operator=(other);
    if (gpu != other.gpu) {
        if (gpu)
            gpu->removeDeviceListener(this);
        gpu = other.gpu;
        if (gpu)
            gpu->addDeviceListener(this, [this](bool restored) { onDeviceReset(restored); });
    }
    std::copy(std::begin(other.vertices), std::end(other.vertices), std::begin(vertices));
    constants = other.constants;
    customData = other.customData;
    blendValid = other.blendValid;
    blendSource = other.blendSource;
    blendDestination = other.blendDestination;
    blendMode = other.blendMode;
    return *this;
}

IDisplayObject* CGpuLayer::clone(bool copyState) const
{
    auto* copy = new CGpuLayer(gpu);
    if (copyState)
        *copy = *this;
    return copy;
}

void CGpuLayer::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    if (mask) {
        if (!surface)
            return;
        const int format = surface->getFormat();
        if (format != ISurface::FORMAT_RGB32 && format != ISurface::FORMAT_ARGB32)
            return;
        const int maskFormat = mask->getFormat();
        if ((maskFormat != ISurface::FORMAT_ARGB32 && maskFormat != ISurface::FORMAT_GRAY8)
            || mask->getWidth() != surface->getWidth() || mask->getHeight() != surface->getHeight())
            return;
    }
    maskSurface = std::move(mask);
    dirtyFlags |= DIRTY_CONTENT;
}

void CGpuLayer::onDeviceReset(bool restored)
{
    if (restored && surface && (surface->getFlags() & ISurface::FLAG_RENDER_TARGET))
        addDirtyFlags(DIRTY_CONTENT);
}

int CGpuLayer::shaderIndex(const ISurface* target, int layerMode, bool masked, int vague, bool negative,
    bool grayscale, int colorMultiply)
{
    int group;
    if (target && target->getFormat() != ISurface::FORMAT_RGB32) {
        switch (layerMode) {
        case LAYER_MODE_ADD:
            group = CGpuRenderer::SHADER_BLEND_ADD;
            break;
        case LAYER_MODE_MULTIPLY:
            group = CGpuRenderer::SHADER_BLEND_MULTIPLY;
            break;
        case LAYER_MODE_SCREEN:
            group = CGpuRenderer::SHADER_BLEND_SCREEN;
            break;
        default:
            group = CGpuRenderer::SHADER_BLEND_NORMAL;
            break;
        }
    } else {
        switch (layerMode) {
        case LAYER_MODE_MULTIPLY:
            group = CGpuRenderer::SHADER_BLEND_MULTIPLY_OPAQUE;
            break;
        case LAYER_MODE_SCREEN:
            group = CGpuRenderer::SHADER_BLEND_SCREEN_OPAQUE;
            break;
        default:
            group = CGpuRenderer::SHADER_BLEND_STRAIGHT;
            break;
        }
    }
    const int mask = !masked ? CGpuRenderer::SHADER_MASK_NONE
        : vague < 0          ? CGpuRenderer::SHADER_MASK_ALPHA
                             : CGpuRenderer::SHADER_MASK_RULE;
    int effects = 0;
    if (negative)
        effects += CGpuRenderer::SHADER_EFFECT_NEGATIVE;
    if (grayscale)
        effects += CGpuRenderer::SHADER_EFFECT_GRAY;
    if (colorMultiply != 0xFFFFFF)
        effects += CGpuRenderer::SHADER_EFFECT_COLOR_MULTIPLY;
    return group * 24 + mask * 8 + effects;
}

void CGpuLayer::applyColorKey()
{
    surface->beginCpuAccess();
    if (surface->getBytesPerPixel() != 4)
        return;
    const uint32_t key = uint32_t(colorKey) & 0xFFFFFFu;
    const int w = surface->getWidth(), h = surface->getHeight();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = surface->getRow(y);
        if (!row)
            return;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + ptrdiff_t(x) * 4;
            const uint32_t rgb = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            p[3] = rgb == key ? 0 : 255;
        }
    }
}

void CGpuLayer::draw(const CMatrix2D& m, float alpha_, unsigned dirty)
{
    // Only the thread that holds the context draws (a frame thread of a modal loop cannot).
    if (!surface || !gpu || !gpu->onDrawingThread())
        return;
    ISurface* target = gpu->getRenderTarget();
    const int pending = gpu->getClearPending();
    if ((target && pending == 1) || pending == IGraphicsRenderer::CLEAR_PENDING_SCREEN) {
        gpu->clear();
        gpu->setClearPending(0);
    }

    // The key is burnt into the picture's alpha, once per change of key or mode. The picture is
    // shared: every layer showing the same cached file sees the keyed alpha from then on.
    if ((dirty & DIRTY_COLOR_KEY) && layerMode == LAYER_MODE_COLOR_KEY) {
        applyColorKey();
        consumedFlags |= DIRTY_COLOR_KEY;
    }

    const bool custom = !shader.empty();
    std::shared_ptr<CGlShaderProgram> program = custom
        ? gpu->getCustomShader(shader)
        : gpu->getPixelShader(shaderIndex(target, layerMode, maskSurface != nullptr, maskVague, negative, grayscale,
              colorMultiply));

    // The source rectangle in picture pixels.
    const float pictureWidth = float(surface->getWidth()), pictureHeight = float(surface->getHeight());
    float x0 = 0, y0 = 0, w = pictureWidth, h = pictureHeight;
    if (clip.width > 0 && clip.height > 0) {
        if (pictureWidth <= clip.left || pictureHeight <= clip.top || clip.right < 0 || clip.bottom < 0)
            return;
        x0 = std::max(clip.left, 0.0f);
        y0 = std::max(clip.top, 0.0f);
        w = std::min(pictureWidth, clip.right + 1) - x0;
        h = std::min(pictureHeight, clip.bottom + 1) - y0;
    }
    // A missing shader draws nothing, as a draw without a pixel shader writes no colour.
    if (!program || gpu->getTargetFramebuffer() == 0)
        return;

    // The quad: corners in target pixels, then in device coordinates with y = +1 at the top, as
    // the shared vertex shader expects (it turns y over so that the top lands on framebuffer row 0:
    // every target is stored top-down, and present turns the frame over for the window).
    const float targetWidth = float(gpu->getTargetWidth()), targetHeight = float(gpu->getTargetHeight());
    const float storageWidth = float(surface->getStorageWidth()), storageHeight = float(surface->getStorageHeight());
    const float corners[4][2] = { { 0, 0 }, { w, 0 }, { 0, h }, { w, h } };
    for (int i = 0; i < 4; ++i) {
        const float lx = corners[i][0], ly = corners[i][1];
        const float x = m.m00 * lx + m.m01 * ly + m.m02;
        const float y = m.m10 * lx + m.m11 * ly + m.m12;
        vertices[i].position[0] = x / (targetWidth * 0.5f) - 1;
        vertices[i].position[1] = 1 - y / (targetHeight * 0.5f);
        vertices[i].texCoord0[0] = x / targetWidth;
        vertices[i].texCoord0[1] = y / targetHeight;
        vertices[i].texCoord1[0] = (x0 + lx) / storageWidth;
        vertices[i].texCoord1[1] = (y0 + ly) / storageHeight;
    }

    // Texels fall one to one on whole pixels: nearest sampling reads what linear filtering would.
    const bool exactTexels = m.m00 == 1 && m.m11 == 1 && m.m01 == 0 && m.m10 == 0 && m.m02 == std::floor(m.m02)
        && m.m12 == std::floor(m.m12) && x0 == std::floor(x0) && y0 == std::floor(y0);

    constants.alpha = alpha_;
    constants.colorMultiply[0] = float((colorMultiply >> 16) & 0xFF) / 255.0f;
    constants.colorMultiply[1] = float((colorMultiply >> 8) & 0xFF) / 255.0f;
    constants.colorMultiply[2] = float(colorMultiply & 0xFF) / 255.0f;
    constants.maskTransitionVague = float(maskVague) / 255.0f;
    constants.maskTransitionStep = float(maskStep) / 255.0f;

    auto chooseBlend = [&] {
        // Remade for a new mode even when the change was consumed by a draw onto a target with
        // alpha, which uses no fixed blend.
        if (blendValid && !(dirty & DIRTY_LAYER_MODE) && blendMode == layerMode)
            return;
        switch (layerMode) {
        case LAYER_MODE_ADD:
            blendSource = GL_SRC_ALPHA;
            blendDestination = GL_ONE;
            break;
        case LAYER_MODE_MULTIPLY:
            blendSource = GL_ZERO;
            blendDestination = GL_SRC_COLOR;
            break;
        case LAYER_MODE_SCREEN:
            blendSource = GL_ONE_MINUS_DST_COLOR;
            blendDestination = GL_ONE;
            break;
        default:
            blendSource = GL_SRC_ALPHA;
            blendDestination = GL_ONE_MINUS_SRC_ALPHA;
            break;
        }
        blendValid = true;
        blendMode = layerMode;
    };

    const bool targetHasAlpha = target && target->getFormat() != ISurface::FORMAT_RGB32;
    if (gpu->isQuadBatchOpen() && !custom && !maskSurface && !targetHasAlpha) {
        // A plain quad joins the renderer's batch: the glyphs of a page are drawn together.
        glActiveTexture(GLenum(GL_TEXTURE0 + UNIT_FORE));
        auto* gpuPicture = dynamic_cast<CGpuSurface*>(surface.get());
        const unsigned texture = gpuPicture ? gpuPicture->getTexture() : 0;
        glActiveTexture(GL_TEXTURE0);
        chooseBlend();
        gpu->queueQuad(program, texture, exactTexels, blendSource, blendDestination, &constants, sizeof constants,
            vertices);
        return;
    }
    gpu->flushQuads();

    // Textures: the picture (uploaded here when it changed), the mask, a custom shader's own. The
    // unit is made active first: an upload binds the texture it fills on the active unit.
    std::vector<int> fed;
    auto bindUnit = [&](int unit, ISurface* picture, bool exact) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        auto* gpuPicture = dynamic_cast<CGpuSurface*>(picture);
        const unsigned texture = gpuPicture ? gpuPicture->getTexture() : 0;
        glBindTexture(GL_TEXTURE_2D, texture != 0 ? texture : gpu->getTransparentTexture());
        gpu->bindSampler(unit, exact);
        fed.push_back(unit);
    };
    // A script's shader may sample anywhere around its coordinates: its pictures are always filtered.
    bindUnit(UNIT_FORE, surface.get(), exactTexels && !custom);
    if (maskSurface)
        bindUnit(UNIT_MASK, maskSurface.get(), exactTexels && !custom);
    int lastUnit = UNIT_MASK;
    if (custom) {
        for (size_t i = 0; i < shaderTextures.size(); ++i) {
            const int unit = UNIT_FIRST_CUSTOM + int(i);
            bindUnit(unit, shaderTextures[i].surface.get(), false);
            lastUnit = unit;
        }
    }

    program->use();
    program->setConstants(0, &constants, sizeof constants);
    if (custom && !shaderConstants.empty()) {
        size_t needed = 0;
        for (const ShaderConstant& constant : shaderConstants)
            needed += 4 * constant.data.size();
        needed = (needed + 15) / 16 * 16;
        if (customData->size() * 4 < needed)
            customData = std::make_shared<std::vector<float>>(needed / 4, 0.0f);
        // Copied from the start: the tail of a longer earlier set stays.
        size_t at = 0;
        for (const ShaderConstant& constant : shaderConstants) {
            std::copy(constant.data.begin(), constant.data.end(), customData->begin() + ptrdiff_t(at));
            at += constant.data.size();
        }
        program->setConstants(1, customData->data(), customData->size() * 4);
    }

    auto* gpuTarget = dynamic_cast<CGpuSurface*>(target);
    if (targetHasAlpha && gpuTarget) {
        // The shader blends against a copy of the target and replaces the target's pixels.
        glActiveTexture(GLenum(GL_TEXTURE0 + UNIT_BACK));
        if (!gpuTarget->captureBackCopy())
            bindUnit(UNIT_BACK, gpuTarget, false);
    }
    // Every other unit the shader samples reads transparent black.
    for (int unit : program->getTextureRegisters()) {
        if (std::find(fed.begin(), fed.end(), unit) == fed.end()) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, gpu->getTransparentTexture());
            gpu->bindSampler(unit);
            lastUnit = std::max(lastUnit, unit);
        }
    }

    if (targetHasAlpha) {
        glDisable(GL_BLEND);
    } else {
        chooseBlend();
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(blendSource, blendDestination, GL_SRC_ALPHA, GL_ONE);
    }
    gpu->drawQuad(vertices);
    if (targetHasAlpha && gpuTarget)
        gpuTarget->releaseBackCopy();

    for (int unit = 0; unit <= lastUnit; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace quorvel
