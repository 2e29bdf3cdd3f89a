// x11_faults.cpp: the faults of the window's X display (x11_faults.h). Xlib is not
// linked: SDL loads it at run time (libX11.so.6), and the handlers are set through
// that library, loaded here first.
#include "desktop/x11_faults.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/message.h"
#include "capture/output_file.h"

namespace desktop {
namespace {

// The start of Xlib's XErrorEvent, as <X11/Xlib.h> lays it out.
struct XError {
    int type;
    void* display;
    unsigned long resource;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};
constexpr unsigned char badWindow = 3;   // BadWindow
constexpr unsigned char sendEvent = 25;  // X_SendEvent

using ErrorHandler = int (*)(void*, XError*);
using IoErrorHandler = int (*)(void*);

// The handler before ours (SDL's, which hands on to Xlib's), for every other error.
ErrorHandler previousHandler = nullptr;
// The display's name, kept where no destructor reaches it.
char displayName[256];

extern "C" int onError(void* display, XError* error) {
    if (error->errorCode == badWindow && error->requestCode == sendEvent) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

// It must not return: Xlib ends the program when it does.
extern "C" int onConnectionLost(void*) {
    capture::discardPendingOutputs();
    capture::reportError(std::string("lost the X display '") + capture::printable(displayName) +
                         "' during the show: its server ended or the connection broke");
    std::fflush(stdout);
    _exit(1);
}

}  // namespace

void handleX11Faults() {
    const char* name = std::getenv("DISPLAY");
    std::snprintf(displayName, sizeof displayName, "%s", name ? name : "");
    // Kept loaded: SDL opens the same library.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib) return;  // SDL cannot start on X either, and says so
    using SetIoHandler = IoErrorHandler (*)(IoErrorHandler);
    using SetHandler = ErrorHandler (*)(ErrorHandler);
    if (auto set = reinterpret_cast<SetIoHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(onConnectionLost);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"))) previousHandler = set(onError);
}

}  // namespace desktop
