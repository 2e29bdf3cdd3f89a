// trace.cpp: the --trace record.
#include "capture/trace.h"

#include <array>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "capture/message.h"
#include "pc/emulator.h"

namespace capture {

std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// A ring of presents waiting for their hashes, and the threads that make them. The
// show's thread copies each present into the next free slot; a worker takes the
// oldest slot not yet taken and hashes it; the show's thread takes finished slots
// back in order. The ring's size bounds how far the show runs ahead of the hashing.
class TraceHashers {
public:
    struct Hashed {
        std::int64_t n, ticks;
        std::uint64_t screen, dac;
    };

    explicit TraceHashers(unsigned threads) : slots_(ringSize) {
        try {
            for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            stop();
            throw;
        }
    }
    ~TraceHashers() { stop(); }

    // Hands a present to the workers; `done` hears of every present hashed by now, in
    // order (also while it waits for a free slot).
    void submit(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac,
                const std::function<void(const Hashed&)>& done) {
        std::unique_lock<std::mutex> hold(lock_);
        Slot& slot = slots_[submitted_ % ringSize];
        while (slot.state != State::free) {
            collectLocked(hold, done, false);
            if (slot.state != State::free) finished_.wait(hold);
        }
        slot.hashed = Hashed{n, ticks, 0, 0};
        std::memcpy(slot.bytes.data(), vram, 64000);
        std::memcpy(slot.bytes.data() + 64000, dac, 768);
        slot.state = State::waiting;
        ++submitted_;
        hold.unlock();
        waiting_.notify_one();
        hold.lock();
        collectLocked(hold, done, false);
    }

    // Every present handed over: `done` hears of each (null: they are dropped).
    void drain(const std::function<void(const Hashed&)>& done) {
        std::unique_lock<std::mutex> hold(lock_);
        collectLocked(hold, done, true);
    }

private:
    static constexpr std::size_t ringSize = 32;
    enum class State { free, waiting, hashing, hashed };
    struct Slot {
        State state = State::free;
        Hashed hashed{};
        std::array<std::uint8_t, 64000 + 768> bytes;
    };

    void collectLocked(std::unique_lock<std::mutex>& hold, const std::function<void(const Hashed&)>& done,
                       bool all) {
        while (collected_ < submitted_) {
            Slot& slot = slots_[collected_ % ringSize];
            if (slot.state != State::hashed) {
                if (!all) return;
                finished_.wait(hold);
                continue;
            }
            if (done) done(slot.hashed);
            slot.state = State::free;
            ++collected_;
        }
    }

    void work() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            waiting_.wait(hold, [this] { return stopping_ || taken_ < submitted_; });
            if (stopping_) return;
            Slot& slot = slots_[taken_++ % ringSize];
            slot.state = State::hashing;
            hold.unlock();
            slot.hashed.screen = fnv1a64(slot.bytes.data(), 64000);
            slot.hashed.dac = fnv1a64(slot.bytes.data() + 64000, 768);
            hold.lock();
            slot.state = State::hashed;
            finished_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        waiting_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable waiting_, finished_;
    std::uint64_t submitted_ = 0, taken_ = 0, collected_ = 0;
    bool stopping_ = false;
};

Trace::~Trace() {
    close();
}

void Trace::open(const std::string& path) {
    close();
    output_.create(path);
    open_ = true;
    buffer_.clear();
    failure_.clear();
    stopped_ = false;
    // Two threads keep up with the show; on a single core, or where the threads or
    // their ring (2 MB) cannot be had, the hashing stays in place.
    hashers_.reset();
    if (std::thread::hardware_concurrency() > 1) {
        try {
            hashers_ = std::make_unique<TraceHashers>(2);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
}

void Trace::append(std::int64_t n, std::int64_t ticks, std::uint64_t screen, std::uint64_t dac) {
    char line[80];
    int length = std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64 "\n", n,
                               pc::ticksToMicroseconds(ticks), screen, dac);
    buffer_.append(line, std::size_t(length));
    if (buffer_.size() >= 1 << 16) flush();
}

void Trace::abandonHashes() {
    if (hashers_) hashers_->drain(nullptr);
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
    if (!hashers_) return append(n, ticks, fnv1a64(vram, 64000), fnv1a64(dac, 768));
    hashers_->submit(n, ticks, vram, dac,
                     [this](const TraceHashers::Hashed& h) { append(h.n, h.ticks, h.screen, h.dac); });
}

void Trace::restart() {
    if (!open_) return;
    // A device written in place (a pipe, /dev/null) cannot be cut back; it keeps both.
    if (output_.inPlace()) return;
    abandonHashes();
    buffer_.clear();
    int fd = output_.descriptor();
    if (fd >= 0 && ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
}

bool Trace::finish(int code) {
    if (!open_) return true;
    open_ = false;
    if (hashers_)
        hashers_->drain([this](const TraceHashers::Hashed& h) { append(h.n, h.ticks, h.screen, h.dac); });
    hashers_.reset();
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
    abandonHashes();
    hashers_.reset();
    buffer_.clear();
    output_.discard();
}

}  // namespace capture
