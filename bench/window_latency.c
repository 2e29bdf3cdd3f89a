/* window_latency.c: from a key sent through XTest to the window's changed pixels,
 * read back through XShm, as a user sees it (bench/window-latency.sh runs it).
 *
 *   window_latency WINDOW MODE COUNT KEY... 
 *
 * Sends the KEYs in turn (an X keysym name, "Control+" or "Shift+" before it for a
 * held modifier) as quick taps to the window, COUNT of them, and prints for each the
 * milliseconds from the key press to the first read of the window whose pixels show
 * its picture:
 *   changed  any pixel differs from the picture before the key (paused seeks);
 *   levels   the keys take the picture between two scenes of different colours
 *            (playing seeks): the mean green crosses the middle between the two,
 *            which the first two keys (not counted) learn.
 * Between keys it waits 250 ms. Exit 1 when a picture does not come within 2 s. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleepMs(double ms) {
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
    nanosleep(&t, NULL);
}

static Display* display;
static Window window;
static XImage* image;
static XShmSegmentInfo segment;
static size_t bytes;

static void grab(void) {
    XShmGetImage(display, window, image, 0, 0, AllPlanes);
}

/* The mean green of every 7th pixel, 0..255: the grey logo twist against the blue
 * plasma. */
static double brightness(void) {
    uint64_t sum = 0, n = 0;
    const uint32_t* pixels = (const uint32_t*)image->data;
    size_t count = bytes / 4;
    for (size_t i = 0; i < count; i += 7, ++n) sum += (pixels[i] >> 8) & 255;
    return n ? (double)sum / n : 0;
}

static void tap(const char* name) {
    unsigned modifier = 0;
    if (strncmp(name, "Control+", 8) == 0) {
        modifier = XKeysymToKeycode(display, XK_Control_L);
        name += 8;
    } else if (strncmp(name, "Shift+", 6) == 0) {
        modifier = XKeysymToKeycode(display, XK_Shift_L);
        name += 6;
    }
    KeySym sym = XStringToKeysym(name);
    unsigned code = XKeysymToKeycode(display, sym);
    if (sym == NoSymbol || code == 0) {
        fprintf(stderr, "window_latency: no key '%s'\n", name);
        exit(2);
    }
    if (modifier) XTestFakeKeyEvent(display, modifier, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 1);
    if (modifier) XTestFakeKeyEvent(display, modifier, False, 1);
    XFlush(display);
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: window_latency WINDOW changed|levels COUNT KEY...\n");
        return 2;
    }
    window = (Window)strtoul(argv[1], NULL, 0);
    int levels = strcmp(argv[2], "levels") == 0;
    int count = atoi(argv[3]);
    char** keys = argv + 4;
    int keyCount = argc - 4;
    display = XOpenDisplay(NULL);
    if (!display || !XShmQueryExtension(display)) {
        fprintf(stderr, "window_latency: no X display with XShm\n");
        return 2;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "window_latency: the X display has no XTest\n");
        return 2;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 2;
    image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, NULL, &segment,
                            attributes.width, attributes.height);
    bytes = (size_t)image->bytes_per_line * image->height;
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
    segment.readOnly = False;
    XShmAttach(display, &segment);
    shmctl(segment.shmid, IPC_RMID, NULL);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    sleepMs(100);

    char* before = malloc(bytes);
    double level[2] = {0, 0};
    int failed = 0;
    for (int i = 0; i < count + (levels ? 2 : 0); ++i) {
        int measured = !levels || i >= 2;
        grab();
        memcpy(before, image->data, bytes);
        double start = nowMs();
        tap(keys[i % keyCount]);
        double middle = (level[0] + level[1]) / 2, was = brightness();
        double seen = -1;
        while (measured && nowMs() - start < 2000) {
            grab();
            if (levels ? (was < middle) != (brightness() < middle) : memcmp(before, image->data, bytes) != 0) {
                seen = nowMs() - start;
                break;
            }
        }
        if (!measured) {
            sleepMs(300);
            grab();
            level[i] = brightness();
            continue;
        }
        if (seen < 0) {
            fprintf(stderr, "window_latency: no new picture within 2 s of key %d (%s)\n", i, keys[i % keyCount]);
            failed = 1;
            break;
        }
        printf("%.2f\n", seen);
        fflush(stdout);
        sleepMs(250);
    }
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return failed;
}
