#include "render/gl/HlslTranslator.h"

#include "core/AsciiClass.h"
#include "platform/Process.h"

#include <shaderc/shaderc.hpp>
#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace quorvel {
namespace {

// Each register class gets its own range of SPIR-V bindings, so that a buffer without a register is
// given the lowest b# no other buffer names, whatever textures and samplers use.
constexpr uint32_t kTextureBindingBase = 1000;
constexpr uint32_t kSamplerBindingBase = 2000;
constexpr uint32_t kOtherBindingBase = 3000;

// Varyings carry their semantic in the name so both stages meet by name (GLSL 330 has no varying locations).
const char* const kVaryingPrefix = "qv_v_";

// HLSL semantics ignore case and an index of 0 may be left out: "texcoord" is "TEXCOORD0".
std::string normalizedSemantic(std::string semantic)
{
    std::transform(semantic.begin(), semantic.end(), semantic.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (!semantic.empty() && !std::isdigit(static_cast<unsigned char>(semantic.back())))
        semantic += '0';
    return semantic;
}

// The vertex layout every layer draws with.
int attributeLocation(const std::string& semantic)
{
    if (semantic == "POSITION0")
        return 0;
    if (semantic == "TEXCOORD0")
        return 1;
    if (semantic == "TEXCOORD1")
        return 2;
    return -1;
}

// Helpers every translated pixel shader gets. The HLSL platform gives saturate / clamp of NaN the lower
// bound and writes a NaN colour as 0; GL leaves both undefined, and the catalogue divides by a result
// alpha of 0 (both alphas transparent) and by a vagueness of 0 (a hard rule transition).
const std::string& pixelPrelude()
{
    static const std::string prelude = [] {
        std::string text;
        // Every clamp the translation writes goes through qv_clamp, so each GLSL overload of clamp has one.
        const char* const types[][2] = {{"float", "float"}, {"vec2", "float"}, {"vec3", "float"}, {"vec4", "float"},
                                        {"int", "int"},     {"ivec2", "int"},  {"ivec3", "int"},  {"ivec4", "int"},
                                        {"uint", "uint"},   {"uvec2", "uint"}, {"uvec3", "uint"}, {"uvec4", "uint"}};
        for (const auto& [type, scalar] : types) {
            const std::string t = type;
            const std::string s = scalar;
            const bool floating = s == "float";
            const std::string nanToLow = floating ? "mix(clamp(x, lo, hi), " + t + "(lo), isnan(x))" : "clamp(x, lo, hi)";
            text += t + " qv_clamp(" + t + " x, " + t + " lo, " + t + " hi) { return " + nanToLow + "; }\n";
            if (t != s)
                text += t + " qv_clamp(" + t + " x, " + s + " lo, " + s + " hi) { return " + nanToLow + "; }\n";
            if (floating)
                text += t + " qv_nanToZero(" + t + " x) { return mix(x, " + t + "(0.0), isnan(x)); }\n";
        }
        return text;
    }();
    return prelude;
}

// Puts the prelude after the version and extension lines, routes clamp through it, and wraps main so that
// a NaN in a floating-point output becomes 0 after the shader's own code ran.
bool applyPixelRules(std::string& glsl, const std::vector<std::string>& floatOutputs)
{
    // Every call of clamp, but not a longer name ending in it (GLSL names are letters, digits and '_').
    std::string body;
    body.reserve(glsl.size() + 64);
    static const std::string clampCall = "clamp(";
    for (size_t at = 0; at < glsl.size();) {
        const size_t found = glsl.find(clampCall, at);
        if (found == std::string::npos) {
            body.append(glsl, at, std::string::npos);
            break;
        }
        body.append(glsl, at, found - at);
        const char before = found > 0 ? glsl[found - 1] : ' ';
        const bool partOfName = isAsciiDigit(before) || before == '_' || (before >= 'a' && before <= 'z')
            || (before >= 'A' && before <= 'Z');
        body += partOfName ? clampCall : "qv_clamp(";
        at = found + clampCall.size();
    }

    const std::string mainHead = "\nvoid main()\n{";
    const size_t mainAt = body.find(mainHead);
    if (mainAt == std::string::npos)
        return true;
    body.replace(mainAt, mainHead.size(), "\nvoid qv_shaderMain()\n{");
    body += "\nvoid main()\n{\n    qv_shaderMain();\n";
    for (const std::string& output : floatOutputs)
        body += "    " + output + " = qv_nanToZero(" + output + ");\n";
    body += "}\n";

    // Header lines (#version, #extension) come first; the prelude goes right after them.
    size_t insertAt = 0;
    while (insertAt < body.size() && (body[insertAt] == '#' || body[insertAt] == '\n')) {
        const size_t end = body.find('\n', insertAt);
        insertAt = end == std::string::npos ? body.size() : end + 1;
    }
    body.insert(insertAt, pixelPrelude());
    glsl = std::move(body);
    return false;
}

std::vector<uint32_t> compileToSpirv(const std::string& source, const std::string& sourceName, EShaderStage stage,
                                     std::string& message)
{
    // One compiler for the process: it keeps the front end's built-in tables, which cost more to build than
    // a shader does to compile. Compiling through a const compiler needs no lock.
    static const shaderc::Compiler compiler;
    shaderc::CompileOptions options;
    options.SetSourceLanguage(shaderc_source_language_hlsl);
    options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_0);
    // Registers become bindings as written; HLSL's packing rules give the constant buffers their offsets;
    // the semantics are kept as decorations so the varyings can be matched by them.
    options.SetHlslIoMapping(true);
    options.SetHlslOffsets(true);
    options.SetHlslFunctionality1(true);
    options.SetAutoMapLocations(true);
    options.SetAutoBindUniforms(true);
    options.SetBindingBase(shaderc_uniform_kind_texture, kTextureBindingBase);
    options.SetBindingBase(shaderc_uniform_kind_sampler, kSamplerBindingBase);
    options.SetBindingBase(shaderc_uniform_kind_image, kOtherBindingBase);
    options.SetBindingBase(shaderc_uniform_kind_storage_buffer, kOtherBindingBase);
    options.SetBindingBase(shaderc_uniform_kind_unordered_access_view, kOtherBindingBase);
    options.SetOptimizationLevel(shaderc_optimization_level_zero);
    const shaderc_shader_kind kind = stage == EShaderStage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
    // The front end recovers from some errors only to crash later, while it rewrites the inputs and outputs
    // of the entry point (an array of size 0, or one left unclosed, in a structure main takes). A first pass
    // under an entry point no text can name finds those errors before any rewriting, so only a clean text is
    // compiled for main. That pass fails for the missing entry point alone, which counts as a warning.
    shaderc::SpvCompilationResult result =
        compiler.CompileGlslToSpv(source, kind, sourceName.c_str(), "no entry", options);
    if (result.GetNumErrors() == 0)
        result = compiler.CompileGlslToSpv(source, kind, sourceName.c_str(), "main", options);
    if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
        message = result.GetErrorMessage();
        if (message.empty())
            message = sourceName + ": the shader could not be compiled";
        return {};
    }
    return {result.cbegin(), result.cend()};
}

void translateSpirv(std::vector<uint32_t> spirv, EShaderStage stage, THlslTranslation& out)
{
    spirv_cross::CompilerGLSL compiler(std::move(spirv));
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();

    for (const spirv_cross::Resource& input : resources.stage_inputs) {
        const std::string semantic =
            normalizedSemantic(compiler.get_decoration_string(input.id, spv::DecorationHlslSemanticGOOGLE));
        if (stage == EShaderStage::Vertex) {
            const int location = attributeLocation(semantic);
            if (location >= 0)
                compiler.set_decoration(input.id, spv::DecorationLocation, static_cast<uint32_t>(location));
        } else if (!semantic.empty()) {
            compiler.set_name(input.id, kVaryingPrefix + semantic);
        }
    }
    std::vector<std::string> floatOutputs;
    for (const spirv_cross::Resource& output : resources.stage_outputs) {
        if (stage == EShaderStage::Vertex) {
            const std::string semantic =
                normalizedSemantic(compiler.get_decoration_string(output.id, spv::DecorationHlslSemanticGOOGLE));
            if (!semantic.empty())
                compiler.set_name(output.id, kVaryingPrefix + semantic);
        } else {
            const std::string name = "qv_target" + std::to_string(compiler.get_decoration(output.id, spv::DecorationLocation));
            compiler.set_name(output.id, name);
            if (compiler.get_type(output.type_id).basetype == spirv_cross::SPIRType::Float)
                floatOutputs.push_back(name);
        }
    }

    for (const spirv_cross::Resource& buffer : resources.uniform_buffers) {
        const int reg = static_cast<int>(compiler.get_decoration(buffer.id, spv::DecorationBinding));
        const size_t bytes = compiler.get_declared_struct_size(compiler.get_type(buffer.base_type_id));
        const std::string name = "qv_cb" + std::to_string(reg);
        // A flattened block is declared under its type's name and read through its variable's.
        compiler.set_name(buffer.id, name);
        compiler.set_name(buffer.base_type_id, name);
        compiler.flatten_buffer_block(buffer.id);
        out.constantBuffers.push_back({reg, static_cast<int>((bytes + 15) / 16), name});
    }

    compiler.build_dummy_sampler_for_combined_images();
    compiler.build_combined_image_samplers();
    for (const spirv_cross::CombinedImageSampler& combined : compiler.get_combined_image_samplers()) {
        const int reg =
            static_cast<int>(compiler.get_decoration(combined.image_id, spv::DecorationBinding) - kTextureBindingBase);
        const std::string name = "qv_t" + std::to_string(reg) + "_" + std::to_string(out.samplerUniforms.size());
        compiler.set_name(combined.combined_id, name);
        out.samplerUniforms.push_back(name);
        out.textureRegisters.push_back(reg);
    }

    spirv_cross::CompilerGLSL::Options options = compiler.get_common_options();
    options.version = 330;
    options.es = false;
    options.enable_420pack_extension = false;
    // Framebuffers hold pictures top-down: the HLSL top (normalised y = +1) goes to row 0.
    options.vertex.flip_vert_y = stage == EShaderStage::Vertex;
    compiler.set_common_options(options);
    if (stage == EShaderStage::Pixel)
        compiler.unset_execution_mode(spv::ExecutionModeOriginUpperLeft);

    std::string glsl = compiler.compile();
    if (stage == EShaderStage::Pixel && applyPixelRules(glsl, floatOutputs)) {
        out.message = "the translated pixel shader has no main function";
        return;
    }
    out.glsl = std::move(glsl);
}

std::shared_ptr<THlslTranslation> translateUncached(const std::string& source, const std::string& sourceName,
                                                    EShaderStage stage)
{
    auto translation = std::make_shared<THlslTranslation>();
    std::vector<uint32_t> spirv = compileToSpirv(source, sourceName, stage, translation->message);
    if (spirv.empty()) {
        if (translation->message.empty())
            translation->message = sourceName + ": the shader could not be compiled";
        return translation;
    }
    try {
        translateSpirv(std::move(spirv), stage, *translation);
    } catch (const spirv_cross::CompilerError& error) {
        translation->glsl.clear();
        translation->constantBuffers.clear();
        translation->textureRegisters.clear();
        translation->samplerUniforms.clear();
        translation->message = sourceName + ": " + error.what();
    }
    return translation;
}

// A translation travels from the compiling child as numbers (4 bytes, little-endian) and texts (their
// length as a number, then their bytes).
void putNumber(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

void putText(std::string& out, const std::string& text)
{
    putNumber(out, static_cast<uint32_t>(text.size()));
    out += text;
}

std::string encodeTranslation(const THlslTranslation& translation)
{
    std::string out;
    putText(out, translation.glsl);
    putText(out, translation.message);
    putNumber(out, static_cast<uint32_t>(translation.constantBuffers.size()));
    for (const THlslTranslation::TConstantBuffer& buffer : translation.constantBuffers) {
        putNumber(out, static_cast<uint32_t>(buffer.reg));
        putNumber(out, static_cast<uint32_t>(buffer.vec4Count));
        putText(out, buffer.uniformName);
    }
    putNumber(out, static_cast<uint32_t>(translation.samplerUniforms.size()));
    for (size_t i = 0; i < translation.samplerUniforms.size(); ++i) {
        putNumber(out, static_cast<uint32_t>(translation.textureRegisters[i]));
        putText(out, translation.samplerUniforms[i]);
    }
    return out;
}

// Reads what encodeTranslation wrote; every length and count is checked against the bytes left, so a
// result cut short or garbled fails instead of reading past its end.
class CTranslationReader {
public:
    explicit CTranslationReader(const std::string& bytes)
        : bytes(bytes)
    {
    }

    bool failed() const { return broken || at != bytes.size(); }

    uint32_t number()
    {
        if (bytes.size() - at < 4) {
            broken = true;
            at = bytes.size();
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at++])) << (8 * i);
        return value;
    }

    std::string text()
    {
        const uint64_t size = number();
        if (size > bytes.size() - at) {
            broken = true;
            at = bytes.size();
            return {};
        }
        std::string out = bytes.substr(at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
        return out;
    }

    // A count of records that each take at least minimumBytes: larger than the bytes left can hold fails.
    uint32_t count(size_t minimumBytes)
    {
        const uint32_t value = number();
        if (value > (bytes.size() - at) / minimumBytes) {
            broken = true;
            at = bytes.size();
            return 0;
        }
        return value;
    }

private:
    const std::string& bytes;
    size_t at = 0;
    bool broken = false;
};

bool decodeTranslation(const std::string& bytes, THlslTranslation& out)
{
    CTranslationReader reader(bytes);
    out.glsl = reader.text();
    out.message = reader.text();
    const uint32_t buffers = reader.count(12);
    for (uint32_t i = 0; i < buffers; ++i) {
        THlslTranslation::TConstantBuffer buffer;
        buffer.reg = static_cast<int>(reader.number());
        buffer.vec4Count = static_cast<int>(reader.number());
        buffer.uniformName = reader.text();
        out.constantBuffers.push_back(std::move(buffer));
    }
    const uint32_t samplers = reader.count(8);
    for (uint32_t i = 0; i < samplers; ++i) {
        out.textureRegisters.push_back(static_cast<int>(reader.number()));
        out.samplerUniforms.push_back(reader.text());
    }
    return reader.failed();
}

// The shader compiler's HLSL front end crashes on some texts (a lone "in" or "out"), and a script's text
// must not end the game, so every translation runs in a child process. A wedged compiler is given up once
// it has worked this long; one shader normally takes a small fraction of it. The time is the child's own,
// so a busy machine (a build, a sanitizer's test run) does not turn a slow translation into a failed one.
constexpr uint32_t kTranslationWorkMilliseconds = 10000;
// A child that stops working without finishing is given up after this long on the clock.
constexpr uint32_t kTranslationWaitMilliseconds = 60000;
// Far above any real shader's GLSL; a result past it is the child gone wrong.
constexpr size_t kTranslationOutputLimit = 16 * 1024 * 1024;

// The front end builds its tables of built-in functions on its first compile of each stage, which costs far
// more than a shader does. Built once here from two fixed texts, they are inherited by every child; the
// front end then runs in this process no more, so no thread of it holds the front end's locks at a fork.
void prepareCompilerTables()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        std::string message;
        compileToSpirv("float4 main(float4 position : POSITION) : SV_POSITION { return position; }", "vs",
                       EShaderStage::Vertex, message);
        compileToSpirv("float4 main() : SV_TARGET { return 0; }", "ps", EShaderStage::Pixel, message);
    });
}

std::shared_ptr<const THlslTranslation> translateIsolated(const std::string& source, const std::string& sourceName,
                                                          EShaderStage stage)
{
    prepareCompilerTables();
    const TIsolatedRun run = runIsolated(
        [&] { return encodeTranslation(*translateUncached(source, sourceName, stage)); },
        TIsolatedLimits { kTranslationWorkMilliseconds, kTranslationWaitMilliseconds, kTranslationOutputLimit });
    auto translation = std::make_shared<THlslTranslation>();
    switch (run.outcome) {
    case TIsolatedRun::EOutcome::Finished:
        if (decodeTranslation(run.output, *translation) || translation->ok() == !translation->message.empty()) {
            *translation = THlslTranslation();
            translation->message = sourceName + ": the shader compiler's result could not be read";
        }
        break;
    case TIsolatedRun::EOutcome::Crashed:
        translation->message = sourceName + ": the shader compiler crashed on this text";
        if (run.signal != 0)
            translation->message += " (signal " + std::to_string(run.signal) + ")";
        break;
    case TIsolatedRun::EOutcome::OverWorked:
        translation->message = sourceName + ": the shader compiler did not finish within "
            + std::to_string(kTranslationWorkMilliseconds / 1000) + " seconds of work";
        break;
    case TIsolatedRun::EOutcome::TimedOut:
        translation->message = sourceName + ": the shader compiler did not finish within "
            + std::to_string(kTranslationWaitMilliseconds / 1000) + " seconds";
        break;
    case TIsolatedRun::EOutcome::Oversized:
        translation->message = sourceName + ": the shader compiler's result is too large";
        break;
    case TIsolatedRun::EOutcome::NotStarted:
        translation->message = sourceName + ": the shader compiler could not be started";
        break;
    }
    return translation;
}

} // namespace

std::shared_ptr<const THlslTranslation> translateFixedHlsl(const std::string& source, const std::string& sourceName,
                                                            EShaderStage stage)
{
    return translateUncached(source, sourceName, stage);
}

std::shared_ptr<const THlslTranslation> translateHlsl(const std::string& source, const std::string& sourceName,
                                                       EShaderStage stage)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const THlslTranslation>> cache;

    // One translation at a time, the lock held across the fork: a thread of ours inside the allocator
    // when another forks leaves the child waiting for good on the allocator's lock (a sanitizer's
    // allocator does not take its locks around a fork). The game translates from one thread, so this
    // costs it nothing, and two threads asking for one text share one translation.
    std::lock_guard<std::mutex> lock(mutex);
    // Keyed by the stage and the whole text: the map hashes it, and equal hashes still compare the text.
    std::string key(1, stage == EShaderStage::Vertex ? 'v' : 'p');
    key += source;
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    std::shared_ptr<const THlslTranslation> translation = translateIsolated(source, sourceName, stage);
    // A failure is not kept: its message names the source it was given under.
    if (!translation->ok())
        return translation;
    return cache.emplace(std::move(key), std::move(translation)).first->second;
}

} // namespace quorvel
