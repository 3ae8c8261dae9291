/*
 * Enlarges a picture in one full-viewport draw whose filter weights come from two small float
 * textures computed on the CPU. initialize links the program, uploads the tables and makes the
 * vertex array, and run can draw only after that. For each output pixel the shader finds a source
 * position, rounds its fraction to a phase and uses that phase as the table row. The table layout,
 * the phase count and the sampler units are therefore shared between the shader text and the C++
 * code and must change together.
 */
#include "render/gl/UpscalePass.h"

#include "render/gl/GlEntryPoints.h"
#include "render/gl/GlShaderProgram.h"
#include "render/gl/GlTexture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace quorvel {
namespace {

// A triangle covering the viewport, made from the vertex number alone (no vertex buffer).
const char* const kVertexShader = R"(#version 330 core
void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Source and target both hold their pictures top-down, so framebuffer rows map to texture rows directly.
const char* const kFragmentShader = R"(#version 330 core
uniform sampler2D sourceImage;   // unit 0, read with texelFetch
uniform sampler2D scalerTable;   // unit 1: per phase, sharp taps, then linear taps
uniform sampler2D sharpenTable;  // unit 2: per phase, blur taps; per contrast step, the response in .x
uniform vec2 sourceSize;
uniform vec2 targetSize;
uniform float sharpness;
out vec4 colour;

vec3 fetch(ivec2 p)
{
    return texelFetch(sourceImage, clamp(p, ivec2(0), ivec2(sourceSize) - 1), 0).rgb;
}

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec2 position = gl_FragCoord.xy * sourceSize / targetSize - 0.5;
    vec2 base = floor(position);
    ivec2 origin = ivec2(base);
    ivec2 phase = ivec2(floor((position - base) * 64.0 + 0.5));
    // A fraction that rounds up to a whole pixel is phase 0 of the next one.
    if (phase.x == 64) { origin.x += 1; phase.x = 0; }
    if (phase.y == 64) { origin.y += 1; phase.y = 0; }

    vec3 c[16];
    float l[16];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            c[j * 4 + i] = fetch(origin + ivec2(i - 1, j - 1));
            l[j * 4 + i] = luma(c[j * 4 + i]);
        }
    }
    float changeAlongX = 0.0;
    float changeAlongY = 0.0;
    for (int k = 0; k < 3; ++k) {
        for (int m = 1; m < 3; ++m) {
            changeAlongX += abs(l[m * 4 + k + 1] - l[m * 4 + k]);
            changeAlongY += abs(l[(k + 1) * 4 + m] - l[k * 4 + m]);
        }
    }
    // +1: the picture changes along x only (an edge running down), -1: along y only.
    float edge = (changeAlongX - changeAlongY) / (changeAlongX + changeAlongY + 1e-5);
    vec4 tapsX = mix(texelFetch(scalerTable, ivec2(0, phase.x), 0), texelFetch(scalerTable, ivec2(1, phase.x), 0),
                     clamp(-edge, 0.0, 1.0));
    vec4 tapsY = mix(texelFetch(scalerTable, ivec2(0, phase.y), 0), texelFetch(scalerTable, ivec2(1, phase.y), 0),
                     clamp(edge, 0.0, 1.0));
    vec4 blurX = texelFetch(sharpenTable, ivec2(0, phase.x), 0);
    vec4 blurY = texelFetch(sharpenTable, ivec2(0, phase.y), 0);

    vec3 scaled = vec3(0.0);
    vec3 blurred = vec3(0.0);
    float lowest = 1.0;
    float highest = 0.0;
    for (int j = 0; j < 4; ++j) {
        vec3 row = tapsX.x * c[j * 4] + tapsX.y * c[j * 4 + 1] + tapsX.z * c[j * 4 + 2] + tapsX.w * c[j * 4 + 3];
        vec3 blurRow = blurX.x * c[j * 4] + blurX.y * c[j * 4 + 1] + blurX.z * c[j * 4 + 2] + blurX.w * c[j * 4 + 3];
        scaled += tapsY[j] * row;
        blurred += blurY[j] * blurRow;
        for (int i = 0; i < 4; ++i) {
            lowest = min(lowest, l[j * 4 + i]);
            highest = max(highest, l[j * 4 + i]);
        }
    }
    vec3 nearestLow = min(min(c[5], c[6]), min(c[9], c[10]));
    vec3 nearestHigh = max(max(c[5], c[6]), max(c[9], c[10]));
    scaled = clamp(scaled, nearestLow, nearestHigh);

    int contrastStep = int(clamp(highest - lowest, 0.0, 1.0) * 63.0 + 0.5);
    float response = texelFetch(sharpenTable, ivec2(1, contrastStep), 0).x;
    vec3 sharpened = scaled + (scaled - blurred) * (2.0 * sharpness * response);
    colour = vec4(clamp(sharpened, 0.0, 1.0), 1.0);
}
)";

// Uses the limit value 1 around zero, where sin(px) / px would be 0 / 0 and put NaN into the whole
// row of taps.
double sinc(double x)
{
    if (std::fabs(x) < 1e-9)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Taps for the source pixels at -1, 0, +1, +2 from the one left of (or above) the sample point, whose
// distance from it is fraction; each set sums to 1.
using TTaps = std::array<float, 4>;

// Dividing by the sum keeps a flat area at its own brightness; otherwise the brightness would vary
// from phase to phase. The sum must not be 0.
TTaps normalized(const std::array<double, 4>& weights)
{
    double sum = 0.0;
    for (double w : weights)
        sum += w;
    TTaps taps;
    for (size_t i = 0; i < 4; ++i)
        taps[i] = static_cast<float>(weights[i] / sum);
    return taps;
}

// At fraction 0.5 the distances are -1.5, -0.5, 0.5 and 1.5, and the taps come to about -0.0625,
// 0.5625, 0.5625 and -0.0625. The negative outer taps give the crispness and also the overshoot
// that the shader clamps away.
TTaps sharpTaps(double fraction)
{
    // A sinc windowed by a sinc twice as wide: interpolates exactly at phase 0 and keeps edges crisp.
    std::array<double, 4> w;
    for (int k = -1; k <= 2; ++k) {
        const double d = k - fraction;
        // The window ends at distance 2, which tap +2 reaches at fraction 0. Adding 1 to k maps -1
        // .. 2 onto array slots 0 .. 3.
        w[static_cast<size_t>(k + 1)] = std::fabs(d) < 2.0 ? sinc(d) * sinc(d / 2.0) : 0.0;
    }
    return normalized(w);
}

// Only the two middle pixels count: fraction 0.25 gives 0, 0.75, 0.25, 0. The sum is already 1, so
// no normalising is needed.
TTaps linearTaps(double fraction)
{
    return {0.0f, static_cast<float>(1.0 - fraction), static_cast<float>(fraction), 0.0f};
}

// At fraction 0 the taps are about 0.24, 0.48, 0.24 and 0.03, so even a sample exactly on a source
// pixel is blurred and leaves a difference to sharpen with.
TTaps blurTaps(double fraction)
{
    // The unsharp mask's blur: a Gaussian of about one source pixel around the sample point.
    const double sigma = 0.85;
    std::array<double, 4> w;
    for (int k = -1; k <= 2; ++k) {
        const double d = k - fraction;
        w[static_cast<size_t>(k + 1)] = std::exp(-d * d / (2.0 * sigma * sigma));
    }
    return normalized(w);
}

// How strongly detail is added back at a local contrast of 0 .. 1: nothing on flat areas, where it would
// only lift noise, full strength on soft detail, fading out towards hard edges, which would get halos.
float sharpenResponse(double contrast)
{
    // The rise is complete at contrast 1/16, where the response peaks at about 0.88; it is 0.25 at
    // contrast 0.5 and 0 at 1.
    const double rise = std::min(1.0, contrast * 16.0);
    return static_cast<float>(rise * (1.0 - contrast) * (1.0 - contrast));
}

using TTable = std::array<float, CUpscalePass::kPhaseCount * 8>;

// Row p holds the sharp taps in floats 0 to 3 and the linear taps in 4 to 7, which the shader
// reads as texels 0 and 1 of that row.
TTable scalerCoefficients()
{
    TTable table{};
    for (int p = 0; p < CUpscalePass::kPhaseCount; ++p) {
        // Phases divide by 64, not 63, because the shader carries phase 64 over to the next pixel.
        // Exact doubling uses just two rows: output pixel 0 maps to 0.5 / 2 - 0.5 = -0.25, which
        // is pixel -1 with fraction 0.75 and phase 48, and output pixel 1 maps to 0.25, phase 16.
        const double fraction = static_cast<double>(p) / CUpscalePass::kPhaseCount;
        const TTaps sharp = sharpTaps(fraction);
        const TTaps linear = linearTaps(fraction);
        std::copy(sharp.begin(), sharp.end(), table.begin() + p * 8);
        std::copy(linear.begin(), linear.end(), table.begin() + p * 8 + 4);
    }
    return table;
}

TTable sharpenCoefficients()
{
    TTable table{};
    for (int p = 0; p < CUpscalePass::kPhaseCount; ++p) {
        const TTaps blur = blurTaps(static_cast<double>(p) / CUpscalePass::kPhaseCount);
        std::copy(blur.begin(), blur.end(), table.begin() + p * 8);
        // One row index serves two meanings: a phase for the blur taps and a contrast step for the
        // response. The step divides by 63 so that the last row stands for contrast 1 exactly,
        // matching the shader's rounding of contrast * 63. Floats 5 to 7 stay 0.
        table[static_cast<size_t>(p * 8 + 4)] = sharpenResponse(static_cast<double>(p) / (CUpscalePass::kPhaseCount - 1));
    }
    return table;
}

// Returns 0 on failure. The float format is needed because sharp taps can be negative, which a
// normalised unsigned format would cut to 0.
GLuint makeTable(const TTable& values)
{
    unsigned error = GL_NO_ERROR;
    const GLuint texture
        = createTexture2D(GL_RGBA32F, 2, CUpscalePass::kPhaseCount, GL_RGBA, GL_FLOAT, values.data(), error);
    if (texture != 0) {
        // These calls act on the bound texture, so they rely on createTexture2D leaving the new
        // one bound. GL's default minifying filter expects mipmaps, and a texture lacking them is
        // incomplete, which makes texelFetch undefined.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

} // namespace

// Deletes GL objects, so the context that owns them must be current when a pass is destroyed.
CUpscalePass::~CUpscalePass()
{
    release();
}

// The steps stop at the first failure. The closing isReady also catches an overridden step that
// reports success without having made its object.
bool CUpscalePass::initialize()
{
    if (isReady())
        return false;
    // Whatever a failed step leaves behind is released, so the pass is never half made.
    if (createProgram() || createTables() || createVertexArray() || !isReady()) {
        release();
        return true;
    }
    return false;
}

bool CUpscalePass::createProgram()
{
    std::string message;
    program = CGlShaderProgram::linkStages(kVertexShader, kFragmentShader, message);
    if (program == 0) {
        std::fprintf(stderr, "upscale pass: %s\n", message.c_str());
        return true;
    }
    sourceSizeLocation = glGetUniformLocation(program, "sourceSize");
    targetSizeLocation = glGetUniformLocation(program, "targetSize");
    sharpnessLocation = glGetUniformLocation(program, "sharpness");
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    // Sampler units are set through glUniform1i, which acts on the program in use, so the program
    // is made current for a moment. The units persist in the program, so run does not set them
    // again.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "sourceImage"), 0);
    glUniform1i(glGetUniformLocation(program, "scalerTable"), 1);
    glUniform1i(glGetUniformLocation(program, "sharpenTable"), 2);
    // A program already marked for deletion disappears once it stops being current, and using its
    // name again would raise a GL error; the check falls back to 0 then.
    glUseProgram(previous != 0 && glIsProgram(static_cast<GLuint>(previous)) ? static_cast<GLuint>(previous) : 0);
    // GL silently ignores writes to location -1, so a missing uniform has to fail here rather than
    // show up as a wrong picture.
    return sourceSizeLocation < 0 || targetSizeLocation < 0 || sharpnessLocation < 0;
}

bool CUpscalePass::createTables()
{
    scalerTable = makeTable(scalerCoefficients());
    if (scalerTable == 0)
        return true;
    sharpenTable = makeTable(sharpenCoefficients());
    return sharpenTable == 0;
}

bool CUpscalePass::createVertexArray()
{
    // A core profile refuses to draw without a bound vertex array, even though the vertex shader
    // reads no attributes.
    glGenVertexArrays(1, &vertexArray);
    return vertexArray == 0;
}

// Resetting every field makes a second call harmless and lets initialize start afresh.
void CUpscalePass::release()
{
    if (program != 0)
        glDeleteProgram(program);
    if (scalerTable != 0)
        glDeleteTextures(1, &scalerTable);
    if (sharpenTable != 0)
        glDeleteTextures(1, &sharpenTable);
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    program = 0;
    scalerTable = 0;
    sharpenTable = 0;
    vertexArray = 0;
    sourceSizeLocation = -1;
    targetSizeLocation = -1;
    sharpnessLocation = -1;
}

bool CUpscalePass::isReady() const
{
    return program != 0 && scalerTable != 0 && sharpenTable != 0 && vertexArray != 0 && sourceSizeLocation >= 0 &&
           targetSizeLocation >= 0 && sharpnessLocation >= 0;
}

bool CUpscalePass::run(const TUpscaleImage& target, const TUpscaleImage& source, float sharpness)
{
    if (!isReady())
        return true;
    // The scaler is made for ratios from 1 to 2 in each direction; larger steps are split by the caller.
    const auto within = [](long long to, long long from) { return from > 0 && to >= from && to <= 2 * from; };
    // Checked per axis in long long so that doubling a large size cannot overflow. From a width of
    // 1280, targets of 1280 to 2560 pass and 2561 is refused, as is any source size of 0 or less.
    if (!within(target.storageWidth, source.storageWidth) || !within(target.storageHeight, source.storageHeight))
        return true;
    if (target.framebuffer == 0 || source.texture == 0)
        return true;

    // All state is read before anything is changed. The active unit has to be saved ahead of the
    // loop below, which changes it to reach each unit's texture binding.
    GLint framebuffer = 0, previousProgram = 0, previousVertexArray = 0, activeUnit = 0;
    GLint viewport[4] = {};
    GLint textures[3] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    for (GLenum unit = 0; unit < 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[unit]);
    }

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.storageWidth, target.storageHeight);
    // Blending would mix the result with the target's old content, and a leftover scissor box
    // would leave parts of it unwritten.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // The order must match the units createProgram gave the samplers: source 0, scaler 1, sharpen
    // 2.
    const GLuint bound[3] = {source.texture, scalerTable, sharpenTable};
    for (GLenum unit = 0; unit < 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, bound[unit]);
    }
    glUseProgram(program);
    glUniform2f(sourceSizeLocation, static_cast<float>(source.storageWidth), static_cast<float>(source.storageHeight));
    glUniform2f(targetSizeLocation, static_cast<float>(target.storageWidth), static_cast<float>(target.storageHeight));
    // Written so that a NaN sharpness means none.
    glUniform1f(sharpnessLocation, sharpness > 0.0f ? std::min(sharpness, 1.0f) : 0.0f);
    glBindVertexArray(vertexArray);
    // Vertex numbers 0, 1 and 2 become (-1,-1), (3,-1) and (-1,3), one triangle that contains the
    // whole viewport and so has no inner seam.
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBindVertexArray(static_cast<GLuint>(previousVertexArray));
    glUseProgram(previousProgram != 0 && glIsProgram(static_cast<GLuint>(previousProgram))
                     ? static_cast<GLuint>(previousProgram)
                     : 0);
    for (GLenum unit = 0; unit < 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[unit]));
    }
    // Comes after the loop, which leaves unit 2 active.
    glActiveTexture(static_cast<GLenum>(activeUnit));
    // Both tests were switched off above, so only those that were on before need a call.
    if (blend)
        glEnable(GL_BLEND);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    return false;
}

} // namespace quorvel
