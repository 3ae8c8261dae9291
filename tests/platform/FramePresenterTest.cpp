#include "platform/FramePresenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// SDL's own allocator, with the blocks a window surface takes refused while starving holds: the
// address space has run out for the surface, and for nothing smaller.
struct CSdlAllocator {
    SDL_malloc_func malloc = nullptr;
    SDL_calloc_func calloc = nullptr;
    SDL_realloc_func realloc = nullptr;
    SDL_free_func free = nullptr;
} sdl;
std::atomic<bool> starving { false };
constexpr std::size_t SURFACE_SIZED = 256 * 1024;

void* starvedMalloc(std::size_t size) { return starving && size >= SURFACE_SIZED ? nullptr : sdl.malloc(size); }
void* starvedCalloc(std::size_t count, std::size_t size)
{
    return starving && count * size >= SURFACE_SIZED ? nullptr : sdl.calloc(count, size);
}
void* starvedRealloc(void* block, std::size_t size)
{
    return starving && size >= SURFACE_SIZED ? nullptr : sdl.realloc(block, size);
}

// A window surface that cannot be had is a failed frame, told once, and the window stays the window
// it was: asking SDL for a GL renderer instead made a plain window anew, and where memory was short
// the window was lost and every later call went to a dead pointer. The next frame asks again.
TEST(FramePresenter, AWindowSurfaceWithoutMemoryFailsTheFrameAndTheNextOneShows)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen") << "its surface comes from SDL's allocator";
    constexpr int WIDTH = 320;
    constexpr int HEIGHT = 240;
    SDL_Window* window = SDL_CreateWindow("frames", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const Uint32 windowId = SDL_GetWindowID(window);
    {
        auto presenter = createFramePresenter(window);
        ASSERT_NE(presenter, nullptr);
        const std::vector<uint8_t> frame(static_cast<std::size_t>(WIDTH) * HEIGHT * 4, 0x5a);
        auto show = [&] { return presenter->present(frame.data(), WIDTH * 4, 0, 0, WIDTH, HEIGHT); };

        SDL_GetMemoryFunctions(&sdl.malloc, &sdl.calloc, &sdl.realloc, &sdl.free);
        SDL_SetMemoryFunctions(starvedMalloc, starvedCalloc, starvedRealloc, sdl.free);
        starving = true;
        testing::internal::CaptureStderr();
        const bool firstFailed = show();
        const bool secondFailed = show();
        const std::string told = testing::internal::GetCapturedStderr();
        starving = false;
        EXPECT_TRUE(firstFailed && secondFailed) << "no surface, no frame";
        const std::string line = "the window cannot show the game's frames";
        const std::size_t first = told.find(line);
        EXPECT_NE(first, std::string::npos) << told;
        EXPECT_EQ(told.find(line, first + 1), std::string::npos) << "told once: " << told;
        EXPECT_EQ(SDL_GetWindowFromID(windowId), window);
        EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL, 0u) << "the window was made anew for GL";

        EXPECT_FALSE(show()) << "with memory back the next frame shows";
        std::vector<uint8_t> shown(frame.size(), 0);
        ASSERT_FALSE(presenter->readBack(shown.data(), WIDTH * 4, WIDTH, HEIGHT));
        EXPECT_EQ(shown[0], 0x5a);
        EXPECT_EQ(shown[shown.size() - 2], 0x5a);
        SDL_SetMemoryFunctions(sdl.malloc, sdl.calloc, sdl.realloc, sdl.free);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace quorvel
