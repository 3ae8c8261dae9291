// The leak checker of the sanitizer builds leaves out, by module, what two system libraries lose on
// their own. Each entry names a loss that no call of ours can free. The sanitizer runtime asks for this
// list once, at start; one definition per program, linked into every program of the build
// (cmake/QuorvelTargets.cmake).
//
// libvorbisfile.so.3: vorbisfile 1.3.7 loses a list of serial numbers (8 bytes a stream) when a later
// link's headers fail to read: _bisect_forward_serialno returns before it frees the list
// _fetch_headers made, and the pointer lives nowhere else. The library ships without symbols for its
// own functions, so the allocating frame is known only by its module. A module entry matches any frame
// of a leak's stack, so it also hides a decoder of ours left uncleared: what vorbisfile allocates is
// not checked in these builds.
//
// libdbus-1.so.3: SDL's input method client asks libdbus for the session bus when the video starts;
// with none in the environment libdbus (1.14) tries to start one through the X11 autolaunch helper and,
// when that fails, drops the buffer it read the helper's answer into (1,032 bytes under _dbus_read).
// Neither SDL_Quit, which closes SDL's connections, nor dbus_shutdown frees it, and libdbus has no frame
// pointers, so the stack the leak check records ends inside it: only its module can be named. The
// program itself never calls libdbus (its bus clients use sd-bus).
//
// Mesa's GL driver has no entry. It keeps blocks for its whole life (112 bytes in 2 blocks after any GL
// run, 3,333 in 43 after one through GLX on a screen), which stay reachable from its own data only while
// it is loaded, and SDL unloads it before the check at exit: they were reported from no module, and no
// entry could name them. keepGlDriverLoaded (platform/GlContext.h) keeps the driver loaded to the end of
// the process in these builds, so the check sees them reachable and reports none; an entry for the
// driver would only hide leaks of ours whose stacks pass through it.

#include "platform/LeakChecker.h"

#ifdef QUORVEL_LEAK_CHECKER
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so.3\n"
           "leak:libdbus-1.so.3\n";
}
#endif
