// fail_calls.cpp: a preloaded library for the fault tests (LD_PRELOAD) that makes the
// calls a file system can fail at the end of a write fail where a disk would: fsync
// (EIO, as a dying disk's), close (ENOSPC, as a network file system's full disk),
// each for the files whose path holds the text of NOCTURN_FAIL_FSYNC or
// NOCTURN_FAIL_CLOSE. syncfs succeeds, as it does on such a file system. Only the
// program itself is touched, not ffmpeg nor a shell it runs under.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isNocturn() {
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length < 0) return false;
    exe[length] = 0;
    const char* name = std::strrchr(exe, '/');
    return std::strcmp(name ? name + 1 : exe, "nocturn") == 0;
}

// Whether the descriptor's file is one the variable names.
bool named(int fd, const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text || !isNocturn()) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return false;
    path[length] = 0;
    return std::strstr(path, text) != nullptr;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    if (named(fd, "NOCTURN_FAIL_FSYNC")) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    if (named(fd, "NOCTURN_FAIL_FSYNC")) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int close(int fd) {
    bool fails = named(fd, "NOCTURN_FAIL_CLOSE");
    int result = real<int (*)(int)>("close")(fd);
    if (fails && result == 0) {
        errno = ENOSPC;
        return -1;
    }
    return result;
}
