// video.cpp: the run as a video file. An ffmpeg child process, started
// without a shell, reads raw 640x400 RGB frames from a pipe and writes the file under
// a temporary name; when it has finished, ffprobe counts the frames in the file and
// only a file holding every frame sent is renamed into place.
//
// ffmpeg runs in a process group of its own, so a Ctrl+C at the terminal reaches only
// nocturn (for which it is a keystroke of the show), and its messages go to a pipe
// of their own, of which the last few KB are kept and the last line is quoted, bounded
// and escaped, when it fails. ffmpeg and ffprobe are handed the temporary file's
// descriptor (they open /dev/fd/N), never a name that another user could aim.
#include "capture/capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/child_process.h"
#include "capture/formats.h"
#include "capture/message.h"
#include "capture/scenes.h"
#include "pc/render.h"
#include "timeline/player_clock.h"

extern char** environ;

namespace capture {
namespace {

constexpr int frameWidth = 640;
constexpr int frameHeight = 400;
constexpr std::size_t frameBytes = std::size_t(frameWidth) * frameHeight * 3;

constexpr const char* videoTitle = "Nocturn by Quibex";

// The arguments of the encoder: raw frames on standard input, the file at `output`
// ("file:PATH", or "pipe:1" for its standard output).
std::vector<std::string> ffmpegArguments(const std::string& format, int fps, const std::string& output) {
    std::vector<std::string> arguments = {
        "-hide_banner", "-nostdin", "-loglevel", "error",
        "-f", "rawvideo", "-pixel_format", "rgb24",
        "-video_size", std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
        // 25175000 / 359200 in lowest terms.
        "-framerate", fps ? std::to_string(fps) : "125875/1796",
        "-i", "pipe:0"};
    std::vector<std::string> codec;
    if (format == "matroska")
        codec = {"-c:v", "ffv1", "-level", "3", "-slices", "16", "-slicecrc", "1"};
    else
        codec = {"-c:v", "libx264", "-preset", "slow", "-crf", "14", "-pix_fmt", "yuv420p",
                 "-colorspace", "smpte170m", "-color_primaries", "bt709", "-color_trc", "iec61966-2-1",
                 "-color_range", "tv", "-movflags", "+faststart"};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    // "file:" keeps any name, even one that starts with '-' or holds a ':', a file name.
    std::vector<std::string> tail = {"-aspect", "4:3", "-metadata", "title=" + std::string(videoTitle), "-f", format,
                                     "-y", output};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return arguments;
}

}  // namespace

// The frames on their way to the encoder: a ring of page-aligned buffers whose pages
// the pipe borrows (lendAll), so the system does not copy each frame into the pipe.
// A buffer is made again only once the encoder has read past everything lent from
// it, which the bytes still unread in the pipe tell (the encoder reads the pipe, it
// does not splice it on). The buffers are mapped, not allocated: pages still in the
// pipe when the ring goes stay with the pipe, and no later allocation can change them.
// Where the system has huge pages the ring asks for them: the pipe then pins a few
// huge pages instead of 188 small ones a frame.
class FrameRing {
public:
    static constexpr int count = 4;

    FrameRing() {
        long page = sysconf(_SC_PAGESIZE);
        if (page <= 0) page = 4096;
        // The frame and the 2 spare bytes renderGraphicsRgb640x400 may write.
        stride_ = (frameBytes + 2 + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page);
        // Whole huge pages (2 MB, aligned to their size), and one more to align in.
        constexpr std::size_t huge = 2 << 20;
        mapped_ = (stride_ * count + huge - 1) / huge * huge + huge;
        void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<std::uint8_t*>(memory);
        memory_ = base_ + (huge - std::uintptr_t(base_) % huge) % huge;
#ifdef MADV_HUGEPAGE
        madvise(memory_, mapped_ - huge, MADV_HUGEPAGE);
#endif
    }
    ~FrameRing() { munmap(base_, mapped_); }
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    std::uint8_t* frame(int slot) { return memory_ + std::size_t(slot) * stride_; }
    // The stream's length in bytes once the frame in `slot` has been lent (again).
    void lent(int slot, std::int64_t streamEnd) { end_[slot] = streamEnd; }
    // Whether the reader has read all that was lent from `slot`, with `sent` bytes
    // sent in all; false also when the pipe cannot tell.
    bool read(int slot, int pipe, std::int64_t sent) const {
        if (end_[slot] < 0) return true;
        long unread = unreadBytes(pipe);
        return unread >= 0 && sent - unread >= end_[slot];
    }

private:
    std::uint8_t* memory_ = nullptr;
    std::uint8_t* base_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t stride_ = 0;
    std::int64_t end_[count] = {-1, -1, -1, -1};
};

struct VideoRecorder::Encoder {
    std::string ffprobe;
    pid_t pid = -1;
    int pipe = -1;
    MessageTail messages;
    int writeError = 0;  // errno of the failed write, or writeStopped, writeStalled
    std::int64_t firstRefresh = -1;
    FrameRing ring;
    int current = -1;       // the slot of the last frame made
    pc::ScanOut shown;          // the picture it shows
    std::int64_t sent = 0;  // bytes sent into the pipe
    pc::RgbImage image;
    pc::DoubledRgb colours;

    ~Encoder() { stop(); }
    // Ends the child at once, if it still runs.
    void stop() {
        if (pipe >= 0) close(pipe);
        pipe = -1;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitFor(pid);
        }
        pid = -1;
    }
    // Waits until the encoder has read all that was lent from `slot`; 0, or
    // writeStopped, writeStalled as a write would.
    int waitForReader(int slot) {
        auto since = Clock::now();
        while (!ring.read(slot, pipe, sent)) {
            if (pc::terminateRequested()) return writeStopped;
            if (stalledSince(since)) return writeStalled;
            poll(nullptr, 0, 1);
        }
        return 0;
    }
    // Makes the picture's frame in the next slot of the ring; 0 or a write's error.
    int make(const pc::ScanOut& picture) {
        int slot = (current + 1) % FrameRing::count;
        if (int error = waitForReader(slot)) return error;
        std::uint8_t* frame = ring.frame(slot);
        if (picture.mode == 0x13) {
            pc::doubledRgbOf(picture, colours);
            pc::renderGraphicsRgb640x400(picture, colours, frame);
        } else {
            pc::renderPicture640x400(picture, image);
            for (std::size_t i = 0; i < image.pixels.size(); ++i) {
                frame[i * 3 + 0] = std::uint8_t(image.pixels[i] >> 16);
                frame[i * 3 + 1] = std::uint8_t(image.pixels[i] >> 8);
                frame[i * 3 + 2] = std::uint8_t(image.pixels[i]);
            }
        }
        shown = picture;
        current = slot;
        return 0;
    }
    // Sends the last frame made (once more); 0 or the write's error.
    int send() {
        int error = lendAll(pipe, ring.frame(current), frameBytes, stallBound());
        if (error != 0) return error;
        sent += std::int64_t(frameBytes);
        ring.lent(current, sent);
        return 0;
    }
};

VideoRecorder::VideoRecorder(std::string path, int fps) : path_(std::move(path)), format_(videoFormatFor(path_)), fps_(fps) {}

VideoRecorder::~VideoRecorder() {
    abandon();
}

double VideoRecorder::framesPerSecond() const {
    return fps_ ? double(fps_) : double(pc::ticksPerSecond) / double(pc::ticksPerRefresh);
}

void VideoRecorder::start() {
    if (format_.empty())
        throw CaptureError("--record writes .mkv (lossless) or .mp4 (H.264) files, not " + path_, 2);
    std::string ffmpeg = findProgram("ffmpeg");
    std::string ffprobe = findProgram("ffprobe");
    for (const std::string* program : {&ffmpeg, &ffprobe})
        if (program->empty())
            throw CaptureError(std::string("--record needs the programs ffmpeg and ffprobe (Debian package ffmpeg); ") +
                                   (program == &ffmpeg ? "ffmpeg" : "ffprobe") + " is not on PATH",
                               2);
    try {
        output_.create(path_);
    } catch (const std::runtime_error& error) {
        throw CaptureError(error.what(), 2);
    }

    auto encoder = std::make_unique<Encoder>();
    encoder->ffprobe = ffprobe;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw CaptureError(std::string("cannot start ffmpeg: ") + std::strerror(errno), 2);
    // Room for a whole frame or more, where the system allows it. The writes wait in
    // slices (capture/output_file.h), so the pipe does not block.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // The output is ffmpeg's standard output: a pipe or device written in place as a
    // stream, blocking as programs expect; the temporary file reopened through it
    // (/dev/fd/1), seekable, so that the container can be finished.
    int output = output_.descriptor();
    std::string target = "file:/dev/fd/1";
    if (output_.inPlace()) {
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) & ~O_NONBLOCK);
        target = "pipe:1";
    }
    int messages = encoder->messages.start();
    encoder->pid = spawnProgram(ffmpeg, ffmpegArguments(format_, fps_, target), fds[0], output, messages);
    int error = errno;
    close(fds[0]);
    if (messages >= 0) close(messages);
    if (output_.inPlace()) output_.closeDescriptor();
    encoder->pipe = fds[1];
    if (encoder->pid < 0) {
        output_.discard();
        throw CaptureError("cannot start " + ffmpeg + ": " + std::strerror(error), 2);
    }
    encoder_ = std::move(encoder);
}

void VideoRecorder::onScanOut(const pc::ScanOut& picture) {
    if (!encoder_ || encoder_->writeError) return;
    if (encoder_->firstRefresh < 0) encoder_->firstRefresh = picture.refresh;
    // Video frame j shows the moment j / fps after the first scan-out, and so the last
    // refresh scanned out by then: after n refreshes, the frames with j / fps before
    // n refresh periods are due.
    std::int64_t refreshes = picture.refresh - encoder_->firstRefresh + 1;
    std::int64_t due =
        fps_ ? (refreshes * pc::ticksPerRefresh * fps_ + pc::ticksPerSecond - 1) / pc::ticksPerSecond : refreshes;
    if (due <= framesSent_) return;

    // The same picture as the last frame (a still text screen, a scene that waits,
    // a frame sent twice at 60 per second) is the same frame: it is sent again.
    Encoder& encoder = *encoder_;
    // A chapter starts at the first frame of each scene; once the show has seen a
    // keystroke, the rest is the farewell.
    std::optional<std::int64_t> key = timeline::keystrokeSeen();
    int scene = key && *key <= pc::scanOutTime(picture.refresh) ? farewellScene : sceneIndex(picture.mode, picture.presents);
    if (chapters_.empty() || chapters_.back().scene != scene) chapters_.push_back({scene, framesSent_});
    int error = 0;
    if (encoder.current < 0 || !pc::samePicture(picture, encoder.shown)) error = encoder.make(picture);
    while (error == 0 && framesSent_ < due) {
        error = encoder.send();
        if (error == 0) ++framesSent_;
    }
    if (error == 0) return;
    encoder.writeError = error;
    // A stuck encoder ends the run now: it is killed, and the show stops at its
    // next step.
    if (error == writeStalled) {
        encoder.stop();
        pc::requestTerminate(1);
    }
}

bool VideoRecorder::stalled() const {
    return encoder_ && encoder_->writeError == writeStalled;
}

std::string VideoRecorder::notWritten() const {
    return printable(path_) + " was not written";
}

void VideoRecorder::finish() {
    if (!encoder_) return;
    Encoder& encoder = *encoder_;
    auto stopped = [&] {
        abandon();
        throw CaptureError("stopped by a signal: " + notWritten(), pc::terminateRequested());
    };
    auto stuck = [&](const std::string& what) {
        abandon();
        char bound[32];
        std::snprintf(bound, sizeof bound, "%g", stallBound());
        throw CaptureError("cannot record " + printable(output_.path()) + ": " + what + " for " + bound +
                               " s; it was stopped",
                           1);
    };
    if (stalled()) stuck("ffmpeg took no frames");
    if (pc::terminateRequested()) stopped();
    close(encoder.pipe);
    encoder.pipe = -1;
    int status = 0;
    Waited waited = waitWatching(encoder.pid, status, output_.inPlace() ? "" : output_.writePath());
    encoder.pid = -1;
    if (waited == Waited::stopped) stopped();
    if (waited == Waited::stalled) stuck("ffmpeg wrote nothing and did not end");
    std::string message = encoder.messages.lastLine();
    auto fail = [&](std::string reason) {
        if (!message.empty()) reason += " (ffmpeg: " + printable(message, 300) + ")";
        abandon();
        throw CaptureError("cannot record " + printable(output_.path()) + ": " + reason, 1);
    };
    std::string ended = howItEnded("ffmpeg", status);
    if (!ended.empty()) fail(ended);
    if (encoder.writeError == writeStopped) stopped();
    if (encoder.writeError) fail(std::string("ffmpeg stopped reading the frames: ") + std::strerror(encoder.writeError));
    if (!output_.inPlace()) {
        Waited counting = Waited::exited;
        auto counted = outputOf(encoder.ffprobe,
                                {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                 "stream=nb_read_packets", "-of", "csv=p=0", "file:/dev/fd/0"},
                                output_.descriptor(), counting);
        if (counting == Waited::stopped) stopped();
        if (counting == Waited::stalled) stuck("ffprobe told nothing");
        if (!counted) {
            std::string removed = output_.folderRemoved();
            fail(removed.empty() ? "ffprobe cannot read the file ffmpeg wrote" : removed);
        }
        long long frames = std::atoll(counted->c_str());
        if (frames != framesSent_)
            fail("the file holds " + std::to_string(frames) + " of the " + std::to_string(framesSent_) +
                 " frames sent (is the disk full?)");
        // The chapters, one per scene with its first frame, are known only now: a
        // second ffmpeg copies the streams into a file that has them (no encoding),
        // which then replaces the first.
        std::FILE* metadata = std::tmpfile();
        std::string text = chapterText();
        if (!metadata || std::fwrite(text.data(), 1, text.size(), metadata) != text.size() ||
            std::fflush(metadata) != 0)
            fail(std::string("cannot write the chapters: ") + std::strerror(errno));
        std::rewind(metadata);
        // The copy goes into a second temporary file of its own, which replaces the
        // target in the end (the first is let go).
        if (std::string removed = output_.folderRemoved(); !removed.empty()) fail(removed);
        try {
            chaptered_.create(path_);
        } catch (const std::runtime_error& error) {
            fail(std::string("cannot add the chapters: ") + error.what());
        }
        std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-i", "file:/dev/fd/3",
                                              "-f", "ffmetadata", "-i", "pipe:0", "-map", "0", "-map_metadata", "1",
                                              "-map_chapters", "1", "-c", "copy"};
        if (format_ != "matroska") arguments.insert(arguments.end(), {"-movflags", "+faststart"});
        arguments.insert(arguments.end(), {"-f", format_, "-y", "file:/dev/fd/1"});
        int messages = encoder.messages.start();
        pid_t remux = spawnProgram(findProgram("ffmpeg"), arguments, fileno(metadata), chaptered_.descriptor(),
                                   messages, output_.descriptor());
        int spawnError = errno;
        std::fclose(metadata);
        if (messages >= 0) close(messages);
        if (remux < 0) fail(std::string("cannot start ffmpeg for the chapters: ") + std::strerror(spawnError));
        Waited copied = waitWatching(remux, status, chaptered_.writePath());
        if (copied == Waited::stopped) stopped();
        if (copied == Waited::stalled) stuck("ffmpeg copying the chapters in wrote nothing and did not end");
        message = encoder.messages.lastLine();
        std::string how = howItEnded("ffmpeg", status);
        if (!how.empty()) fail(how + " adding the chapters");
    }
    {
        // A termination asked for up to the rename abandons the video; one that comes
        // during it waits for its end.
        TerminationHold hold;
        if (pc::terminateRequested()) stopped();
        OutputFile& written = output_.inPlace() ? output_ : chaptered_;
        try {
            written.commit();
        } catch (const std::runtime_error& error) {
            abandon();
            throw CaptureError(error.what(), 1);
        }
    }
    abandon();
}

void VideoRecorder::abandon() {
    encoder_.reset();
    chaptered_.discard();
    output_.discard();
}

std::string VideoRecorder::chapterText() const {
    // Frame j shows the moment j / fps: with one frame per refresh, j refresh periods
    // of the dot clock.
    std::string timebase = fps_ ? "1/" + std::to_string(fps_) : "1/" + std::to_string(pc::ticksPerSecond);
    std::int64_t perFrame = fps_ ? 1 : pc::ticksPerRefresh;
    std::string text = ";FFMETADATA1\ntitle=" + std::string(videoTitle) + "\n";
    // A scene of a single frame (the logo, the half-tone logo, the END still) is no
    // chapter of its own: its frame goes with the scene it introduces.
    std::vector<Chapter> seen;
    std::int64_t carried = -1;  // the first frame of single-frame scenes before this one
    for (std::size_t i = 0; i < chapters_.size(); ++i) {
        std::int64_t end = i + 1 < chapters_.size() ? chapters_[i + 1].frame : framesSent_;
        if (end <= chapters_[i].frame) continue;
        if (end - chapters_[i].frame == 1 && i + 1 < chapters_.size()) {
            if (carried < 0) carried = chapters_[i].frame;
            continue;
        }
        seen.push_back({chapters_[i].scene, carried >= 0 ? carried : chapters_[i].frame});
        carried = -1;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        std::int64_t end = i + 1 < seen.size() ? seen[i + 1].frame : framesSent_;
        std::string name = sceneName(seen[i].scene);
        if (seen[i].scene > startUpScene && seen[i].scene < farewellScene)
            name = std::to_string(seen[i].scene) + " " + name;
        text += "[CHAPTER]\nTIMEBASE=" + timebase + "\nSTART=" + std::to_string(seen[i].frame * perFrame) +
                "\nEND=" + std::to_string(end * perFrame) + "\ntitle=" + name + "\n";
    }
    return text;
}

}  // namespace capture
