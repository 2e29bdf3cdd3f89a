// trace.cpp: the --trace record.
#include "platform/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/emulator.h"

namespace pc {

// FNV-1a, 64 bits wide: the byte goes in by XOR before the multiplication, and the unsigned
// product wraps modulo 2^64 by design. With a count of 0 the result is the starting value.
std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// A trace still open is closed first, which discards its unfinished temporary file.
void Trace::open(const std::string& path) {
    close();
    path_ = path;
    // A regular file is written under a temporary name and renamed when complete; a
    // device or a pipe (/dev/stdout, a FIFO) is written directly and never replaced.
    struct stat info;
    bool special = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    // The process id keeps two runs tracing to one path apart. An empty name marks direct writing,
    // and finish() and close() then neither rename nor remove.
    temporary_ = special ? std::string() : path + ".partial-" + std::to_string(getpid());
    file_ = std::fopen(special ? path.c_str() : temporary_.c_str(), "we");
    if (!file_) throw std::runtime_error("cannot write the trace " + path + ": " + std::strerror(errno));
}

// Needs an open file, 64000 readable bytes at vram and 768 at dac.
void Trace::present(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac) {
    std::fprintf(file_, "%" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64 "\n", n, ticksToMicroseconds(ticks),
                 fnv1a64(vram, 64000), fnv1a64(dac, 768));
}

bool Trace::finish(int code) {
    if (!file_) return true;
    std::fprintf(file_, "exit %d\n", code);
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    // Saved before fclose(), which may change errno. The file is closed even when the flush
    // failed.
    int error = errno;
    written = (std::fclose(file_) == 0) && written;
    file_ = nullptr;
    if (written && (temporary_.empty() || std::rename(temporary_.c_str(), path_.c_str()) == 0)) return true;
    if (written) error = errno;
    std::fprintf(stderr, "nocturn: cannot write the trace %s: %s\n", path_.c_str(), std::strerror(error));
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    return false;
}

// Reached without finish(), this drops the partial trace, so the final path never receives it.
void Trace::close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

}  // namespace pc
