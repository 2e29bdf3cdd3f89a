// trace.h: the --trace record, one line per present:
//   <n> <t_us> <screen> <dac>
// n counts presents from 0, t_us is the clock at the copy in whole microseconds,
// screen and dac are FNV-1a 64-bit hashes of the 64000 bytes of video memory and of
// the 768 DAC component bytes, as 16 lowercase hex digits. The last line is
// "exit <code>". The record is written beside the target under a temporary name and
// renamed into place only when it is complete. The hashes are made by worker threads
// beside the show's next frames (each present's bytes copied for them), the lines
// written in the order of the presents; where no thread can be started, in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/output_file.h"
#include "pc/emulator.h"

namespace capture {

std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t count);

class TraceHashers;

class Trace : public pc::PresentRecorder {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace() override;

    // Throws std::runtime_error with a message when the file cannot be created.
    void open(const std::string& path);
    void present(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac) override;
    // Writes "exit <code>" and moves the record into place; reports a failed write on
    // stderr and removes the partial file. A reader of a pipe that takes nothing more
    // does not hold it once a termination is asked for.
    bool finish(int code) override;
    // A seek replays the run from power-on: the record starts over with it.
    void restart() override;
    // Abandons an unfinished record (its temporary file is removed).
    void close();

private:
    // Writes out what is buffered; false (the failure kept for finish) when it fails.
    bool flush();
    // One present's line into the buffer.
    void append(std::int64_t n, std::int64_t ticks, std::uint64_t screen, std::uint64_t dac);
    // Drops the hashes still being made (a restart, a close).
    void abandonHashes();

    std::unique_ptr<TraceHashers> hashers_;  // null: hashes made in place
    bool open_ = false;
    std::string buffer_;
    std::string failure_;  // the first failed write's message
    bool stopped_ = false;
    OutputFile output_{"the trace "};
};

// A trace of the run, for Setup::recorder: created now (so a path that cannot be
// written fails before the show starts), throwing std::runtime_error with the message.
std::shared_ptr<Trace> openTrace(const std::string& path);

}  // namespace capture
