// trace.cpp: the --trace record.
#include "capture/trace.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include <unistd.h>

#include "capture/message.h"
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
    open_ = true;
    buffer_.clear();
    failure_.clear();
    stopped_ = false;
}

bool Trace::flush() {
    if (!failure_.empty() || stopped_) return false;
    try {
        output_.write(buffer_.data(), buffer_.size());
    } catch (const OutputStopped&) {
        stopped_ = true;
    } catch (const std::runtime_error& error) {
        failure_ = error.what();
    }
    buffer_.clear();
    return failure_.empty() && !stopped_;
}

void Trace::present(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac) {
    if (!open_) return;
    char line[80];
    int length = std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64 "\n", n,
                               ticksToMicroseconds(ticks), fnv1a64(vram, 64000), fnv1a64(dac, 768));
    buffer_.append(line, std::size_t(length));
    if (buffer_.size() >= 1 << 16) flush();
}

void Trace::restart() {
    if (!open_) return;
    // A device written in place (a pipe, /dev/null) cannot be cut back; it keeps both.
    if (output_.inPlace()) return;
    buffer_.clear();
    int fd = output_.descriptor();
    if (fd >= 0 && ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
}

bool Trace::finish(int code) {
    if (!open_) return true;
    open_ = false;
    buffer_ += "exit " + std::to_string(code) + "\n";
    bool written = flush();
    try {
        if (stopped_) {
            output_.discard();
            return false;
        }
        if (!written) throw std::runtime_error(failure_);
        output_.commit();
        return true;
    } catch (const std::runtime_error& failure) {
        reportError(failure.what());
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
    if (!open_) return;
    open_ = false;
    buffer_.clear();
    output_.discard();
}

}  // namespace pc
