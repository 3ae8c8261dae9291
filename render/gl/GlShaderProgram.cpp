/*
 * Builds a GL program from two translated stages and later feeds it constants. The GLSL texts pass
 * through compileStage and linkStages to become a program name. link then looks up the uniform
 * locations once and stores them beside the texture units, so setConstants only searches a short
 * list. Failures come back as 0 or null, with the reason in the caller's message string. Uniform
 * writes go to whichever program is current, so use() has to precede setConstants.
 */
#include "render/gl/GlShaderProgram.h"

#include "render/gl/GlEntryPoints.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating null in this length and reports 0 when there is no log. One zero
    // byte is kept even then, so that strlen below finds an end.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Link errors are kept in the program's own log, apart from those of its shaders; the length is
// handled as in shaderLog.
std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// 0 with the driver's log in message when the text does not compile.
GLuint compileStage(GLenum type, const std::string& text, std::string& message)
{
    const GLuint shader = glCreateShader(type);
    if (shader == 0) {
        message = "glCreateShader failed";
        return 0;
    }
    const char* source = text.c_str();
    // The null length array makes GL read up to the terminating null. GL copies the text, so
    // source need not outlive the call.
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        message = shaderLog(shader);
        if (message.empty())
            message = "the shader did not compile";
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

unsigned CGlShaderProgram::linkStages(const std::string& vertexText, const std::string& fragmentText,
                                      std::string& message)
{
    const GLuint vertexShader = compileStage(GL_VERTEX_SHADER, vertexText, message);
    if (vertexShader == 0)
        return 0;
    const GLuint pixelShader = compileStage(GL_FRAGMENT_SHADER, fragmentText, message);
    if (pixelShader == 0) {
        // The vertex stage has already compiled and nothing else holds its name, so it would leak
        // here.
        glDeleteShader(vertexShader);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, pixelShader);
    glLinkProgram(program);
    // The program keeps what it needs; the shader objects go once it is linked.
    glDetachShader(program, vertexShader);
    glDetachShader(program, pixelShader);
    glDeleteShader(vertexShader);
    glDeleteShader(pixelShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        message = programLog(program);
        if (message.empty())
            message = "the shaders did not link";
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

std::unique_ptr<CGlShaderProgram> CGlShaderProgram::link(const THlslTranslation& vertex,
                                                         const THlslTranslation& pixel, std::string& message)
{
    // A successful link thus leaves message empty instead of holding text from an earlier call.
    message.clear();
    if (!vertex.ok() || !pixel.ok()) {
        message = !vertex.ok() ? vertex.message : pixel.message;
        if (message.empty())
            message = "the shader has no translation";
        return nullptr;
    }
    const GLuint program = linkStages(vertex.glsl, pixel.glsl, message);
    if (program == 0)
        return nullptr;

    std::unique_ptr<CGlShaderProgram> result(new CGlShaderProgram());
    // From here the object owns the name, and its destructor deletes the program.
    result->program = program;
    // Both stages may read a buffer; the linked program has one uniform per name.
    for (const THlslTranslation* stage : {&vertex, &pixel}) {
        for (const THlslTranslation::TConstantBuffer& buffer : stage->constantBuffers) {
            const GLint location = glGetUniformLocation(program, buffer.uniformName.c_str());
            // If both stages list register 0, the vertex entry is stored and the pixel entry
            // skipped. A location of -1 means the linked program has no such active uniform, so
            // the buffer is left out.
            const bool known = std::any_of(result->buffers.begin(), result->buffers.end(),
                                           [&](const TUniformBuffer& b) { return b.reg == buffer.reg; });
            if (location >= 0 && !known)
                result->buffers.push_back({buffer.reg, buffer.vec4Count, location});
        }
    }
    // Samplers never change unit, so they are set once here.
    GLint previous = 0;
    // glUniform1i writes to the current program, so this one is made current for the loop and the
    // previous one put back.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (size_t i = 0; i < pixel.samplerUniforms.size(); ++i) {
        const GLint location = glGetUniformLocation(program, pixel.samplerUniforms[i].c_str());
        if (location < 0)
            continue;
        // The unit number equals the register number: register 3 reads GL_TEXTURE0 + 3.
        // samplerUniforms and textureRegisters run in parallel, so index i must be valid in both.
        glUniform1i(location, pixel.textureRegisters[i]);
        result->textureRegisters.push_back(pixel.textureRegisters[i]);
    }
    // The program that was in use may have been deleted meanwhile (it lived only while it was current).
    if (previous != 0 && glIsProgram(static_cast<GLuint>(previous)))
        glUseProgram(static_cast<GLuint>(previous));
    else
        glUseProgram(0);
    // std::unique removes only neighbouring duplicates, hence the sort: 2, 1, 2 becomes 1, 2, 2
    // and then 1, 2.
    std::sort(result->textureRegisters.begin(), result->textureRegisters.end());
    result->textureRegisters.erase(std::unique(result->textureRegisters.begin(), result->textureRegisters.end()),
                                   result->textureRegisters.end());
    return result;
}

CGlShaderProgram::~CGlShaderProgram()
{
    if (program != 0)
        glDeleteProgram(program);
}

void CGlShaderProgram::use() const
{
    glUseProgram(program);
}

void CGlShaderProgram::setConstants(int bufferRegister, const void* data, size_t bytes) const
{
    for (const TUniformBuffer& buffer : buffers) {
        if (buffer.reg != bufferRegister)
            continue;
        const size_t capacity = static_cast<size_t>(buffer.vec4Count) * 16;
        // With a vec4Count of 2 the capacity is 32 bytes: 40 bytes are cut to 32, while 20 bytes
        // give (20 + 15) / 16 * 4 = 8 floats, the last three zero.
        const size_t used = std::min(bytes, capacity);
        if (used == 0 || data == nullptr)
            return;
        // Whole vec4s only: a short tail is padded with zeros.
        std::vector<float> values((used + 15) / 16 * 4, 0.0f);
        std::memcpy(values.data(), data, used);
        // The count is in vec4s. Elements past it keep the values of earlier uploads.
        glUniform4fv(buffer.location, static_cast<GLsizei>(values.size() / 4), values.data());
        return;
    }
}

} // namespace quorvel
