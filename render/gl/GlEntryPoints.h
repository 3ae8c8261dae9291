// The GL functions of the GPU renderer. libepoxy is loaded when a GL renderer first starts, not with
// the program: a game drawn by the CPU renderer never needs it, and resolving the thousands of its
// own symbols used to cost every start a good share of the dynamic loader's time.
//
// Include this instead of <epoxy/gl.h>. epoxy's macros turn glClear into epoxy_glClear; inside
// namespace quorvel that is the pointer of the same name declared here, which hides epoxy's own
// variable, so the program refers to none of epoxy's symbols. Every pointer starts at a stand-in
// that loads libepoxy, takes epoxy's pointers and calls on; the renderer loads it before its first
// call so that a library that cannot be loaded only declines the GPU renderer.
#pragma once

#include <epoxy/gl.h>

// The GL functions the program calls, by the names epoxy's macros give them.
#define QUORVEL_GL_FUNCTIONS(X) \
    X(epoxy_glActiveTexture) \
    X(epoxy_glAttachShader) \
    X(epoxy_glBindBuffer) \
    X(epoxy_glBindFramebuffer) \
    X(epoxy_glBindSampler) \
    X(epoxy_glBindTexture) \
    X(epoxy_glBindVertexArray) \
    X(epoxy_glBlendEquation) \
    X(epoxy_glBlendFuncSeparate) \
    X(epoxy_glBlitFramebuffer) \
    X(epoxy_glBufferData) \
    X(epoxy_glCheckFramebufferStatus) \
    X(epoxy_glClear) \
    X(epoxy_glClearColor) \
    X(epoxy_glColorMask) \
    X(epoxy_glCompileShader) \
    X(epoxy_glCopyTexSubImage2D) \
    X(epoxy_glCreateProgram) \
    X(epoxy_glCreateShader) \
    X(epoxy_glDeleteBuffers) \
    X(epoxy_glDeleteFramebuffers) \
    X(epoxy_glDeleteProgram) \
    X(epoxy_glDeleteSamplers) \
    X(epoxy_glDeleteShader) \
    X(epoxy_glDeleteTextures) \
    X(epoxy_glDeleteVertexArrays) \
    X(epoxy_glDetachShader) \
    X(epoxy_glDisable) \
    X(epoxy_glDrawArrays) \
    X(epoxy_glEnable) \
    X(epoxy_glEnableVertexAttribArray) \
    X(epoxy_glFramebufferTexture2D) \
    X(epoxy_glGenBuffers) \
    X(epoxy_glGenFramebuffers) \
    X(epoxy_glGenSamplers) \
    X(epoxy_glGenTextures) \
    X(epoxy_glGenVertexArrays) \
    X(epoxy_glGetError) \
    X(epoxy_glGetGraphicsResetStatus) \
    X(epoxy_glGetIntegerv) \
    X(epoxy_glGetProgramInfoLog) \
    X(epoxy_glGetProgramiv) \
    X(epoxy_glGetShaderInfoLog) \
    X(epoxy_glGetShaderiv) \
    X(epoxy_glGetString) \
    X(epoxy_glGetUniformLocation) \
    X(epoxy_glIsEnabled) \
    X(epoxy_glIsProgram) \
    X(epoxy_glLinkProgram) \
    X(epoxy_glPixelStorei) \
    X(epoxy_glReadPixels) \
    X(epoxy_glSamplerParameteri) \
    X(epoxy_glShaderSource) \
    X(epoxy_glTexImage2D) \
    X(epoxy_glTexParameteri) \
    X(epoxy_glTexSubImage2D) \
    X(epoxy_glUniform1f) \
    X(epoxy_glUniform1i) \
    X(epoxy_glUniform2f) \
    X(epoxy_glUniform4fv) \
    X(epoxy_glUseProgram) \
    X(epoxy_glVertexAttribPointer) \
    X(epoxy_glViewport)

namespace quorvel {

#define QUORVEL_GL_DECLARE(name) extern decltype(::name) name;
QUORVEL_GL_FUNCTIONS(QUORVEL_GL_DECLARE)
#undef QUORVEL_GL_DECLARE

// Loads libepoxy and takes its entry points, once per process; false when it cannot be loaded
// (no GL function may be called then).
bool loadGlEntryPoints();

// epoxy's answers for the current context: whether it is desktop GL, and its version times ten.
bool epoxyIsDesktopGl();
int epoxyGlVersion();

} // namespace quorvel
