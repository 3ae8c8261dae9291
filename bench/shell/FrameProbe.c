/* A library preloaded into the real program by the whole-program benchmarks. It watches the
 * program from outside, through the SDL calls that put a frame on the screen, so the program needs
 * no hook of its own:
 *
 *   QUORVEL_PROBE_LOG=<file>  each presented frame is timed (CLOCK_MONOTONIC, ns); the first one is
 *                             written at once as "first <ns> <resident kB> <process CPU time ns>",
 *                             and at exit every frame as "frame <ns>", then the last one as
 *                             "last <ns> <process CPU time ns> <peak resident kB>".
 *
 * The program's pace is its own: the uncapped runs turn its frame pacer off with QUORVEL_UNPACED=1. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { MAX_FRAMES = 1 << 20 };

static long long* frameTimes;
static size_t frameCount;
static const char* logPath;
static __thread int presenting; /* a present that calls another one counts once */

static long long monotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static long long lastCpuNs;

static long long processCpuNs(void)
{
    struct timespec cpu;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return (long long)cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
}

/* A "Name: value kB" field of /proc/self/status: VmRSS now, VmHWM the peak so far. */
static long statusKilobytes(const char* field)
{
    long kilobytes = 0;
    FILE* status = fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, field, length) == 0) {
            kilobytes = strtol(line + length, NULL, 10);
            break;
        }
    }
    fclose(status);
    return kilobytes;
}

static void appendLine(const char* text)
{
    int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
}

static void framePresented(void)
{
    if (!logPath)
        return;
    long long now = monotonicNs();
    lastCpuNs = processCpuNs();
    if (frameCount == 0) {
        char line[128];
        snprintf(line, sizeof line, "first %lld %ld %lld\n", now, statusKilobytes("VmRSS:"), lastCpuNs);
        appendLine(line);
    }
    if (frameTimes && frameCount < MAX_FRAMES)
        frameTimes[frameCount] = now;
    ++frameCount;
}

__attribute__((constructor)) static void probeStart(void)
{
    logPath = getenv("QUORVEL_PROBE_LOG");
    if (logPath)
        frameTimes = malloc(sizeof(long long) * MAX_FRAMES);
}

__attribute__((destructor)) static void probeEnd(void)
{
    if (!logPath || !frameTimes)
        return;
    FILE* out = fopen(logPath, "a");
    if (!out)
        return;
    size_t kept = frameCount < MAX_FRAMES ? frameCount : MAX_FRAMES;
    for (size_t i = 0; i < kept; ++i)
        fprintf(out, "frame %lld\n", frameTimes[i]);
    if (frameCount > 0)
        fprintf(out, "last %lld %lld %ld\n", frameTimes[kept - 1], lastCpuNs, statusKilobytes("VmHWM:"));
    fprintf(out, "end %zu\n", frameCount);
    fclose(out);
}

#define FORWARD(name, result, params, args)                                  \
    result name params                                                       \
    {                                                                        \
        static result(*next) params;                                         \
        if (!next)                                                           \
            *(void**)&next = dlsym(RTLD_NEXT, #name);                        \
        int outer = !presenting;                                             \
        presenting = 1;                                                      \
        result value = next args;                                            \
        if (outer) {                                                         \
            presenting = 0;                                                  \
            framePresented();                                                \
        }                                                                    \
        return value;                                                        \
    }

/* The CPU renderer's presentations (window surface or streaming texture) and the GL swap. */
FORWARD(SDL_UpdateWindowSurface, int, (void* window), (window))
FORWARD(SDL_UpdateWindowSurfaceRects, int, (void* window, const void* rects, int count), (window, rects, count))
FORWARD(SDL_GL_SwapWindow, int, (void* window), (window))

void SDL_RenderPresent(void* renderer)
{
    static void (*next)(void*);
    if (!next)
        *(void**)&next = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    int outer = !presenting;
    presenting = 1;
    next(renderer);
    if (outer) {
        presenting = 0;
        framePresented();
    }
}
