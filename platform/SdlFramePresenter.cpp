#include "platform/FramePresenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

class CSdlFramePresenter : public IFramePresenter {
public:
    explicit CSdlFramePresenter(SDL_Window* window)
        : window(window)
    {
        // The frame is a plain copy into the window surface. Left to itself, SDL would back that
        // surface with a texture of a GL renderer and load the whole GL driver for that copy; a
        // user's own SDL_FRAMEBUFFER_ACCELERATION still wins over this default.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }

    ~CSdlFramePresenter() override
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer && ownsRenderer)
            SDL_DestroyRenderer(renderer);
    }

    bool getClientSize(int& width, int& height) override
    {
        SDL_GetWindowSize(window, &width, &height);
        return true;
    }

    bool isMinimized() override { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0; }
    void restore() override { SDL_RestoreWindow(window); }

    bool present(const uint8_t* pixels, int pitch, int x, int y, int w, int h) override
    {
        if (w <= 0 || h <= 0)
            return false;
        if (!renderer) {
            // The window surface is a plain copy with no GPU in between; it must be asked for again
            // after every size change, which SDL makes cheap when nothing changed.
            if (SDL_Surface* target = SDL_GetWindowSurface(window)) {
                if (copyToSurface(target, pixels, pitch, x, y, w, h))
                    return true;
                const SDL_Rect rect { x, y, w, h };
                return SDL_UpdateWindowSurfaceRects(window, &rect, 1) != 0;
            }
            renderer = SDL_GetRenderer(window);
            ownsRenderer = renderer == nullptr;
            if (!renderer)
                renderer = SDL_CreateRenderer(window, -1, 0);
            if (!renderer)
                return true;
        }
        return presentThroughTexture(pixels, pitch, x, y, w, h);
    }

    bool readBack(uint8_t* pixels, int pitch, int width, int height) override
    {
        if (!renderer) {
            SDL_Surface* source = SDL_GetWindowSurface(window);
            if (!source)
                return true;
            SDL_Surface* converted = SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_ARGB8888, 0);
            if (!converted)
                return true;
            const int rows = std::min(height, converted->h);
            const int bytes = std::min(width, converted->w) * 4;
            for (int row = 0; row < rows; ++row)
                std::memcpy(pixels + static_cast<size_t>(row) * pitch,
                            static_cast<const uint8_t*>(converted->pixels) + static_cast<size_t>(row) * converted->pitch,
                            static_cast<size_t>(bytes));
            SDL_FreeSurface(converted);
            return false;
        }
        const SDL_Rect rect { 0, 0, width, height };
        return SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, pixels, pitch) != 0;
    }

private:
    static bool copyToSurface(SDL_Surface* target, const uint8_t* pixels, int pitch, int x, int y, int w, int h)
    {
        w = std::min(w, target->w - x);
        h = std::min(h, target->h - y);
        if (w <= 0 || h <= 0)
            return false;
        // ARGB8888 in memory on a little-endian machine is B, G, R, A: the engine's own layout.
        const SDL_Rect rect { x, y, w, h };
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(pixels), w, h, 32, pitch,
            SDL_PIXELFORMAT_XRGB8888);
        if (!source)
            return true;
        SDL_Rect destination = rect;
        const bool failed = SDL_BlitSurface(source, nullptr, target, &destination) != 0;
        SDL_FreeSurface(source);
        return failed;
    }

    bool presentThroughTexture(const uint8_t* pixels, int pitch, int x, int y, int w, int h)
    {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        if (!texture || width != textureWidth || height != textureHeight) {
            if (texture)
                SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
            textureWidth = width;
            textureHeight = height;
            if (!texture)
                return true;
        }
        w = std::min(w, textureWidth - x);
        h = std::min(h, textureHeight - y);
        if (w > 0 && h > 0) {
            const SDL_Rect rect { x, y, w, h };
            SDL_UpdateTexture(texture, &rect, pixels, pitch);
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        return false;
    }

    SDL_Window* window;
    SDL_Renderer* renderer = nullptr;
    bool ownsRenderer = false;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
};

} // namespace

std::unique_ptr<IFramePresenter> createFramePresenter(void* nativeWindow)
{
    if (!nativeWindow)
        return nullptr;
    return std::make_unique<CSdlFramePresenter>(static_cast<SDL_Window*>(nativeWindow));
}

} // namespace quorvel
