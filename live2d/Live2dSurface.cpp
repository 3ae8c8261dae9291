/*
 * Loading and drawing meet in one shared model: loadModel builds it, binds its textures and sizes
 * the target, and drawModel advances it and renders it with a matrix fitted to that target. The
 * runtime handle taken at construction decides whether loading can succeed at all. A failed load
 * leaves the model pointer empty, which turns later drawing into a no-op. Drawing borrows the
 * renderer's current target and puts the earlier one back afterwards.
 */
#include "live2d/Live2dSurface.h"

#include "live2d/Live2dFramework.h"
#include "live2d/Live2dLog.h"
#include "live2d/Live2dModel.h"
#include "render/gl/GpuRenderer.h"

namespace quorvel {

// The base class gets its own copy of the pointer first; only then is the parameter moved into
// gpu.
CLive2dSurface::CLive2dSurface(std::shared_ptr<CGpuRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager_)
    : CGpuSurface(renderer)
    , gpu(std::move(renderer))
    , surfaceManager(std::move(surfaceManager_))
    , runtime(CLive2dFramework::acquire())
{
}

CLive2dSurface::~CLive2dSurface() = default;

std::shared_ptr<CLive2dSurface> CLive2dSurface::make(const std::shared_ptr<IGraphicsRenderer>& renderer,
    std::shared_ptr<CSurfaceManager> surfaceManager)
{
    // A null renderer also gives a null cast result, so it takes the same path as a renderer of
    // another kind.
    auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(renderer);
    if (!gpu) {
        live2dLog("Live2D models need the GPU renderer; none is drawn with software rendering");
        return nullptr;
    }
    return std::make_shared<CLive2dSurface>(std::move(gpu), std::move(surfaceManager));
}

std::shared_ptr<CLive2dSurface> CLive2dSurface::clone(bool copyState) const
{
    auto copy = std::make_shared<CLive2dSurface>(gpu, surfaceManager);
    if (copyState) {
        copy->create(getWidth(), getHeight(), getFormat(), getFlags());
        // Both surfaces now hold the same model object, so drawModel on either one advances the
        // animation state that the other draws.
        copy->model = model;
    }
    return copy;
}

bool CLive2dSurface::loadModel(std::shared_ptr<CFile> settingsFile, int width, int height,
    const std::string& textureSuffix)
{
    if (!runtime) {
        model.reset();
        return true;
    }
    model = std::make_shared<CLive2dModel>(surfaceManager, runtime);
    if (model->load(std::move(settingsFile), width, height, textureSuffix)) {
        model.reset();
        return true;
    }
    const auto& textures = model->getTextures();
    // A texture's position in the list is the slot number it is bound to, so the list's order
    // matters.
    for (size_t i = 0; i < textures.size(); ++i)
        model->getRenderer()->bindTexture(static_cast<int>(i), textures[i].get());
    // One zero replaces both sizes: a request of 800 by 0 takes the canvas width too, not 800.
    if (width == 0 || height == 0) {
        const auto canvas = model->getCoreModel()->getCanvasInfo();
        width = static_cast<int>(canvas.widthPixels);
        height = static_cast<int>(canvas.heightPixels);
        // This runtime cannot read the canvas from the model file: the texture atlas stands in.
        if ((width <= 0 || height <= 0) && !textures.empty()) {
            width = textures.front()->getWidth();
            height = textures.front()->getHeight();
        }
    }
    if (create(width, height, FORMAT_ARGB32, FLAG_RENDER_TARGET)) {
        model.reset();
        return true;
    }
    return false;
}

void CLive2dSurface::drawModel()
{
    if (!model)
        return;
    ISurface* previous = gpu->getRenderTarget();
    gpu->setRenderTarget(this);
    gpu->clear();
    ILive2dRuntime::IRenderer* renderer = model->getRenderer();
    renderer->startFrame(getWidth(), getHeight());
    model->update();

    // Fit the canvas into the target keeping its aspect: a wide model in a tall target keeps its
    // width; otherwise the height.
    float projection[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    const auto canvas = model->getCoreModel()->getCanvasInfo();
    // A canvas without a positive scale counts one pixel as one unit, which also avoids dividing
    // by zero below.
    const float unit = canvas.pixelsPerUnit > 0 ? canvas.pixelsPerUnit : 1.0f;
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    // A canvas 2 units wide in a 600 by 800 target scales y by 600/800 = 0.75; in an 800 by 600
    // target x is scaled by 0.75 instead.
    if (canvas.widthPixels / unit > 1 && width < height) {
        projection[5] = width / height;
    } else if (width > 0) {
        projection[0] = height / width;
    }
    // Row-vector order: the model matrix applies first.
    const float(&matrix)[16] = model->getModelMatrix();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += matrix[row * 4 + k] * projection[k * 4 + column];
            lastMvp[row * 4 + column] = sum;
        }
    // The matrix is stored and handed over even when the renderer holds no model and the draw is
    // skipped.
    renderer->setMvpMatrix(lastMvp);
    if (renderer->holdsModel())
        renderer->draw();

    gpu->setRenderTarget(previous);
    gpu->beginFrame();
}

} // namespace quorvel
