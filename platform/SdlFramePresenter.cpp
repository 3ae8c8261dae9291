#include "platform/FramePresenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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
        const Part part { pixels, SPresentRect { x, y, w, h } };
        return presentParts(&part, 1, pitch);
    }

    bool presentRects(const uint8_t* origin, int pitch, const SPresentRect* rects, int count) override
    {
        std::vector<Part> parts;
        for (int i = 0; i < count; ++i) {
            const SPresentRect& r = rects[i];
            if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0)
                continue; // the picture has no pixels up or left of its origin
            parts.push_back({ origin + static_cast<ptrdiff_t>(r.y) * pitch + static_cast<ptrdiff_t>(r.x) * 4, r });
        }
        return presentParts(parts.data(), static_cast<int>(parts.size()), pitch);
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
    // A rectangle to show and the picture's pixel that goes to its top-left corner.
    struct Part {
        const uint8_t* first;
        SPresentRect rect;
    };

    bool presentParts(const Part* parts, int count, int pitch)
    {
        if (count == 0)
            return false;
        if (!renderer) {
            // The window surface is a plain copy with no GPU in between; it must be asked for again
            // after every size change, which SDL makes cheap when nothing changed.
            if (SDL_Surface* target = SDL_GetWindowSurface(window)) {
                if (target->pixels != preparedPixels)
                    prepareSurface(target);
                std::vector<SDL_Rect> shown;
                for (int i = 0; i < count; ++i) {
                    SDL_Rect rect;
                    if (copyToSurface(target, parts[i].first, pitch, parts[i].rect, rect))
                        return true;
                    if (rect.w > 0 && rect.h > 0)
                        shown.push_back(rect);
                }
                if (shown.empty())
                    return false;
                return SDL_UpdateWindowSurfaceRects(window, shown.data(), static_cast<int>(shown.size())) != 0;
            }
            // Only a GL window takes a renderer of its own: on any other, SDL would make the window
            // anew for a GL one, and a window it failed to make anew (memory running out) is a dead
            // pointer to every later call. Memory that runs out for the surface fails the frame;
            // a later one asks again.
            renderer = SDL_GetRenderer(window);
            ownsRenderer = renderer == nullptr;
            if (!renderer && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0)
                renderer = SDL_CreateRenderer(window, -1, 0);
            if (!renderer) {
                tellFailure();
                return true;
            }
        }
        return presentThroughTexture(parts, count, pitch);
    }

    // A new window surface is a fresh mapping shared with the display server: its pages are made
    // in one call rather than by a fault at the first touch of each of them. Advice only; a
    // system without it faults them in as before.
    void prepareSurface(SDL_Surface* target)
    {
        preparedPixels = target->pixels;
#ifdef MADV_POPULATE_WRITE
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t start = reinterpret_cast<uintptr_t>(target->pixels) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(target->pixels) + static_cast<size_t>(target->pitch) * target->h;
        if (target->pixels && end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
    }

    // Copies the part of r inside target; shown is what was copied (empty when nothing was).
    static bool copyToSurface(SDL_Surface* target, const uint8_t* first, int pitch, const SPresentRect& r, SDL_Rect& shown)
    {
        const int x = r.x;
        const int y = r.y;
        const int w = std::min(r.w, target->w - x);
        const int h = std::min(r.h, target->h - y);
        shown = SDL_Rect { x, y, 0, 0 };
        if (w <= 0 || h <= 0)
            return false;
        // ARGB8888 in memory on a little-endian machine is B, G, R, A: the engine's own layout.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(first), w, h, 32,
            pitch, SDL_PIXELFORMAT_XRGB8888);
        if (!source)
            return true;
        SDL_Rect destination { x, y, w, h };
        const bool failed = SDL_BlitSurface(source, nullptr, target, &destination) != 0;
        SDL_FreeSurface(source);
        shown = SDL_Rect { x, y, w, h };
        return failed;
    }

    bool presentThroughTexture(const Part* parts, int count, int pitch)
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
        for (int i = 0; i < count; ++i) {
            const SPresentRect& r = parts[i].rect;
            const int w = std::min(r.w, textureWidth - r.x);
            const int h = std::min(r.h, textureHeight - r.y);
            if (w > 0 && h > 0) {
                const SDL_Rect rect { r.x, r.y, w, h };
                SDL_UpdateTexture(texture, &rect, parts[i].first, pitch);
            }
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        return false;
    }

    // Frames that cannot be shown are told once: one per frame would flood the error output.
    void tellFailure()
    {
        if (failureTold)
            return;
        failureTold = true;
        std::fprintf(stderr, "quorvel: the window cannot show the game's frames (%s); the game goes on\n", SDL_GetError());
        std::fflush(stderr);
    }

    SDL_Window* window;
    bool failureTold = false;
    const void* preparedPixels = nullptr;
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
