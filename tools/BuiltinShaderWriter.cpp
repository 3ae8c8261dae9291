// quorvel-shader-table: translates the layer vertex shader and every catalogue shader with the
// program's own translator and writes them as the C++ table the GL renderer reads (see
// render/gl/BuiltinShaders.h). Run by the build; the output is never kept in the source tree.
//
//   quorvel-shader-table OUTPUT.cpp
//
// Writes OUTPUT.cpp.tmp and renames it, so an interrupted run leaves no half table behind.
// Exit code 1 when the file cannot be written; a shader that fails to translate is written with its
// message, as the translator gave it, for the renderer to report.
#include "render/gl/BuiltinShaders.h"
#include "render/gl/HlslTranslator.h"
#include "render/gl/ShaderCatalogue.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace quorvel;

// A C++ string literal; a text of several lines is written one source line per line. Every byte outside
// printable ASCII and the two characters that end or escape a literal are written as octal escapes of
// three digits, so a digit after one never joins it.
std::string literal(const std::string& text)
{
    const bool lines = text.find('\n') != std::string::npos;
    std::string out;
    bool open = false;
    if (!lines) {
        out += '"';
        open = true;
    }
    for (const char c : text) {
        if (!open) {
            out += "\n    \"";
            open = true;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n\"";
            open = false;
        } else if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    if (open)
        out += '"';
    return out;
}

std::string textDefinition(const std::string& name, const std::string& text)
{
    // A text of several lines starts on the line after the name.
    const char* const separator = text.find('\n') == std::string::npos ? " " : "";
    return "const char " + name + "[] =" + separator + literal(text) + ";\n";
}

void writeEntry(std::ostream& out, const std::string& name, const THlslTranslation& translation)
{
    if (!translation.constantBuffers.empty()) {
        out << "const TBuiltinConstantBuffer " << name << "_buffers[] = {\n";
        for (const auto& buffer : translation.constantBuffers)
            out << "    {" << buffer.reg << ", " << buffer.vec4Count << ", " << literal(buffer.uniformName) << "},\n";
        out << "};\n";
    }
    if (!translation.samplerUniforms.empty()) {
        out << "const TBuiltinSampler " << name << "_samplers[] = {\n";
        for (size_t i = 0; i < translation.samplerUniforms.size(); ++i)
            out << "    {" << translation.textureRegisters[i] << ", " << literal(translation.samplerUniforms[i])
                << "},\n";
        out << "};\n";
    }
    out << textDefinition(name + "_glsl", translation.glsl) << textDefinition(name + "_message", translation.message)
        << "\n";
}

std::string entryReference(const std::string& name, const THlslTranslation& translation)
{
    std::string text = "    {" + name + "_glsl, " + name + "_message, ";
    if (translation.constantBuffers.empty())
        text += "nullptr, 0, ";
    else
        text += name + "_buffers, " + std::to_string(translation.constantBuffers.size()) + ", ";
    if (translation.samplerUniforms.empty())
        text += "nullptr, 0},\n";
    else
        text += name + "_samplers, " + std::to_string(translation.samplerUniforms.size()) + "},\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-shader-table OUTPUT.cpp\n");
        return 1;
    }
    std::ostringstream out;
    out << "// Written by quorvel-shader-table while building; do not edit.\n"
           "#include \"render/gl/BuiltinShaders.h\"\n\n"
           "namespace quorvel {\nnamespace {\n\n";
    std::string table = "} // namespace\n\nconst TBuiltinShader kBuiltinShaders[kBuiltinShaderCount] = {\n";
    for (int entry = 0; entry < kBuiltinShaderCount; ++entry) {
        // The names the renderer has always compiled them under, which the messages quote.
        const auto translation = entry == 0
            ? translateFixedHlsl(layerVertexShaderText(), "vs", EShaderStage::Vertex)
            : translateFixedHlsl(catalogueShaderText(entry - 1), "ps[" + std::to_string(entry - 1) + "]",
                                 EShaderStage::Pixel);
        const std::string name = entry == 0 ? "vertex" : "pixel" + std::to_string(entry - 1);
        writeEntry(out, name, *translation);
        table += entryReference(name, *translation);
    }
    out << table << "};\n\n} // namespace quorvel\n";

    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::fprintf(stderr, "quorvel-shader-table: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "quorvel-shader-table: cannot rename %s to %s\n", temporary.c_str(), path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
