/*
 * Pins down, with tables of renderer strings, when a GL context counts as software and when it is
 * turned down. isSoftwareRasterizer judges the text alone, while declineGlContext also weighs the
 * value of LIBGL_ALWAYS_SOFTWARE. No GL context is needed, since both take plain strings.
 */
#include "render/gl/GlDeviceChoice.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(GlDeviceChoiceTest, SoftwareRasterizersAreKnownByTheirRendererText)
{
    struct Case {
        const char* renderer;
        bool software;
        const char* why;
    };
    const Case cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true, "Mesa's usual software GL" },
        { "softpipe", true, "Mesa's reference rasterizer" },
        { "Software Rasterizer", true, "swrast's own name" },
        { "Mesa X11 swrast", true, "swrast under another name" },
        { "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))", true, "GL over a software Vulkan" },
        { "LLVMPIPE", true, "the case does not matter" },
        { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false, "LLVM alone is a GPU compiler" },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, "a GPU" },
        { "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false, "a GPU" },
        { "", false, "no text claims nothing" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSoftwareRasterizer(c.renderer), c.software) << c.renderer << ": " << c.why;
}

TEST(GlDeviceChoiceTest, SoftwareGlIsTakenOnlyWhenTheUserAskedForIt)
{
    struct Case {
        const char* renderer;
        const char* libglAlwaysSoftware; // null: not set
        bool declined;
    };
    // Unset, empty, "0" and "false" all count as not asking, so llvmpipe is declined with them.
    // "1", "true" and "YES" let it through. The Intel rows are accepted with or without the
    // variable.
    const Case cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, true },
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "1", false },
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "true", false },
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "YES", false },
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "0", true },
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "false", true },
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "", true },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "0", false },
    };
    for (const Case& c : cases) {
        // The result is the reason for declining, and an empty string means the context is
        // accepted.
        const std::string why = declineGlContext(c.renderer, c.libglAlwaysSoftware);
        // The null of an unset variable is replaced before printing, because streaming a null char
        // pointer is undefined behaviour.
        EXPECT_EQ(!why.empty(), c.declined) << c.renderer << " with LIBGL_ALWAYS_SOFTWARE="
                                            << (c.libglAlwaysSoftware ? c.libglAlwaysSoftware : "(unset)");
        if (!why.empty()) {
            EXPECT_NE(why.find(c.renderer), std::string::npos) << "the log names the renderer: " << why;
        }
    }
}

} // namespace
} // namespace quorvel
