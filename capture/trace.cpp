// trace.cpp: the --trace record.
#include "capture/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include "platform/emulated/emulator.h"

namespace pc {

std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

void Trace::open(const std::string& path) {
    close();
    output_.create(path);
    file_ = std::fopen(output_.writePath().c_str(), "we");
    if (!file_) {
        int error = errno;
        output_.discard();
        throw std::runtime_error(cannotWrite("the trace " + path, std::strerror(error)));
    }
}

void Trace::present(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac) {
    std::fprintf(file_, "%" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64 "\n", n, ticksToMicroseconds(ticks),
                 fnv1a64(vram, 64000), fnv1a64(dac, 768));
}

void Trace::restart() {
    if (!file_) return;
    std::fflush(file_);
    // A device written in place (a pipe, /dev/null) cannot be cut back; it keeps both.
    if (!output_.inPlace() && ftruncate(fileno(file_), 0) == 0) std::rewind(file_);
}

bool Trace::finish(int code) {
    if (!file_) return true;
    std::fprintf(file_, "exit %d\n", code);
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    int error = errno;
    written = (std::fclose(file_) == 0) && written;
    if (!written && error == 0) error = errno;
    file_ = nullptr;
    try {
        if (!written) throw std::runtime_error(cannotWrite("the trace " + output_.path(), std::strerror(error)));
        output_.commit();
        return true;
    } catch (const std::runtime_error& failure) {
        std::fprintf(stderr, "nocturn: %s\n", failure.what());
        output_.discard();
        return false;
    }
}

std::shared_ptr<Trace> openTrace(const std::string& path) {
    auto trace = std::make_shared<Trace>();
    trace->open(path);
    return trace;
}

void Trace::close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    output_.discard();
}

}  // namespace pc
