/*
 * Renders into plain CSurface memory and counts frames, clears and objects made, so tests can
 * inspect both pixels and calls. Drawing goes to target when one is set and otherwise to the
 * screen surface.
 */
#include "tests/support/FakeRenderer.h"

#include "render/Layer.h"
#include "render/Surface.h"

#include <cstring>

namespace quorvel {

CFakeRenderer::CFakeRenderer(int screenWidth, int screenHeight)
{
    // A width or height of zero or less makes a renderer without a screen, which reports size 0 by
    // 0 and captures nothing.
    if (screenWidth > 0 && screenHeight > 0) {
        screen = std::make_shared<CSurface>();
        screen->create(screenWidth, screenHeight, ISurface::FORMAT_RGB32, 0);
        screen->clear();
    }
}

CFakeRenderer::~CFakeRenderer() = default;

bool CFakeRenderer::initialize(void*)
{
    return false;
}

bool CFakeRenderer::beginFrame()
{
    ++beginFrames;
    return false;
}

void CFakeRenderer::present()
{
    ++presents;
}

void CFakeRenderer::clear()
{
    ++clears;
    if (ISurface* surface = getRenderTarget()) {
        surface->beginCpuAccess();
        surface->clear();
    }
}

int CFakeRenderer::getWidth()
{
    return screen ? screen->getWidth() : 0;
}

int CFakeRenderer::getHeight()
{
    return screen ? screen->getHeight() : 0;
}

ISurface* CFakeRenderer::getRenderTarget()
{
    return target ? target : screen.get();
}

void CFakeRenderer::captureScreen(std::shared_ptr<ISurface> surface)
{
    if (!surface || !screen)
        return;
    // Gives the destination the screen's size and format first, so the rows copied below match.
    surface->create(screen->getWidth(), screen->getHeight(), ISurface::FORMAT_RGB32, 0);
    surface->beginCpuAccess();
    screen->beginCpuAccess();
    // Copied row by row through getRow, at four bytes per pixel.
    for (int y = 0; y < screen->getHeight(); ++y)
        std::memcpy(surface->getRow(y), screen->getRow(y), static_cast<size_t>(screen->getWidth()) * 4);
}

std::shared_ptr<ILayer> CFakeRenderer::createLayer()
{
    ++layersMade;
    // shared_from_this needs the renderer itself to be owned by a shared_ptr.
    return std::make_shared<CLayer>(shared_from_this());
}

std::shared_ptr<ISurface> CFakeRenderer::createSurface()
{
    ++surfacesMade;
    // Runs after the count and before the surface exists.
    if (onSurfaceMade)
        onSurfaceMade();
    return std::make_shared<CSurface>();
}

std::string CFakeRenderer::compileShader(const std::string&, const std::string&)
{
    return std::string();
}

} // namespace quorvel
