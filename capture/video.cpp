// video.cpp: the run as a video file. An ffmpeg child process, started
// without a shell, reads raw 640x400 RGB frames from a pipe and writes the file under
// a temporary name; when it has finished, ffprobe counts the frames in the file and
// only a file holding every frame sent is renamed into place.
//
// ffmpeg runs in a process group of its own, so a Ctrl+C at the terminal reaches only
// nocturn (for which it is a keystroke of the show), and its messages go to a file
// of their own, from which the last one is quoted when it fails.
#include "capture/capture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/formats.h"
#include "capture/message.h"
#include "platform/emulated/render.h"

extern char** environ;

namespace pc {
namespace {

constexpr int frameWidth = 640;
constexpr int frameHeight = 400;
constexpr int bandRows = 16;  // 30 KB
constexpr std::size_t bandBytes = std::size_t(frameWidth) * bandRows * 3;
static_assert(frameHeight % bandRows == 0 && bandRows % 2 == 0);

// The first executable of that name in a directory of PATH, or "".
std::string findProgram(const std::string& name) {
    const char* variable = std::getenv("PATH");
    std::string path = variable ? variable : "/usr/bin:/bin";
    for (std::size_t start = 0;;) {
        std::size_t end = path.find(':', start);
        std::string directory = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// Starts a program with its standard descriptors replaced (-1: /dev/null), in a
// process group of its own, with the default signal dispositions. Returns its pid
// or -1 with errno set.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, int input, int output,
                   int errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int targets[3] = {input, output, errors};
    for (int fd = 0; fd < 3; ++fd) {
        if (targets[fd] >= 0)
            posix_spawn_file_actions_adddup2(&actions, targets[fd], fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

// Waits for the child; returns its wait status.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// How a child ended, in words; "" for exit status 0.
std::string howItEnded(const std::string& name, int status) {
    if (WIFSIGNALED(status))
        return name + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return name + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    return "";
}

// How long an encoder may take nothing, neither frames nor room in its file, before
// it counts as stuck. NOCTURN_STALL_SECONDS sets a shorter bound, for the tests.
double stallBound() {
    const char* setting = std::getenv("NOCTURN_STALL_SECONDS");
    double seconds = setting ? std::atof(setting) : 0;
    return seconds > 0 ? seconds : 30;
}

using Clock = std::chrono::steady_clock;

bool stalledSince(Clock::time_point since) {
    return Clock::now() - since > std::chrono::duration<double>(stallBound());
}

// How a wait for a child ended.
enum class Waited { exited, stopped, stalled };

// Kills the child and reaps it.
void killNow(pid_t pid) {
    kill(pid, SIGKILL);
    waitFor(pid);
}

// Waits for the child in slices that notice a termination request; it counts as
// stalled when the file it writes (`watched`, "" for none) has not grown for the
// stall bound. When the wait gives up the child is killed and reaped.
Waited waitWatching(pid_t pid, int& status, const std::string& watched) {
    auto moved = Clock::now();
    off_t size = -1;
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return Waited::exited;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            return Waited::exited;
        }
        Waited gaveUp = terminateRequested() ? Waited::stopped : Waited::exited;
        struct stat file;
        if (!watched.empty() && stat(watched.c_str(), &file) == 0 && file.st_size != size) {
            size = file.st_size;
            moved = Clock::now();
        }
        if (gaveUp == Waited::exited && stalledSince(moved)) gaveUp = Waited::stalled;
        if (gaveUp != Waited::exited) {
            killNow(pid);
            return gaveUp;
        }
        poll(nullptr, 0, 20);
    }
}

// Runs a program to its end and returns what it wrote to standard output; nothing
// when it could not be started or failed. `how` tells whether the wait gave up.
std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& arguments,
                                    Waited& how) {
    how = Waited::exited;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
    pid_t pid = spawnProgram(program, arguments, -1, fds[1], -1);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    auto moved = Clock::now();
    for (;;) {
        ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, std::size_t(count));
            moved = Clock::now();
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) break;
        if (terminateRequested() || stalledSince(moved)) {
            how = terminateRequested() ? Waited::stopped : Waited::stalled;
            killNow(pid);
            close(fds[0]);
            return std::nullopt;
        }
        pollfd wait = {fds[0], POLLIN, 0};
        poll(&wait, 1, 100);
    }
    close(fds[0]);
    int status = 0;
    how = waitWatching(pid, status, "");
    if (how != Waited::exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// The last line a program wrote to its message file.
std::string lastLineOf(std::FILE* file) {
    std::string text;
    if (!file) return text;
    std::fflush(file);
    std::rewind(file);
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::replace(text.begin(), text.end(), '\r', '\n');
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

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
    std::vector<std::string> tail = {"-aspect", "4:3", "-f", format, "-y", output};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return arguments;
}

}  // namespace

struct VideoRecorder::Encoder {
    std::string ffprobe;
    pid_t pid = -1;
    int pipe = -1;
    std::FILE* messages = nullptr;
    int writeError = 0;  // errno of the failed write, or writeStopped, writeStalled
    std::int64_t firstRefresh = -1;
    RgbImage image;
    DoubledRgb colours;
    ScanOut text;                      // the text screen textRgb holds
    std::vector<std::uint8_t> textRgb;
    bool textMade = false;

    ~Encoder() {
        stop();
        if (messages) std::fclose(messages);
    }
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
};

VideoRecorder::VideoRecorder(std::string path, int fps) : path_(std::move(path)), format_(videoFormatFor(path_)), fps_(fps) {}

VideoRecorder::~VideoRecorder() {
    abandon();
}

double VideoRecorder::framesPerSecond() const {
    return fps_ ? double(fps_) : double(ticksPerSecond) / double(ticksPerRefresh);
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
    encoder->messages = std::tmpfile();
    if (encoder->messages) fcntl(fileno(encoder->messages), F_SETFD, FD_CLOEXEC);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw CaptureError(std::string("cannot start ffmpeg: ") + std::strerror(errno), 2);
    // Room for a whole frame or more, where the system allows it. The writes wait in
    // slices (capture/output_file.h), so the pipe does not block.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // A pipe or device written in place is already open: ffmpeg writes to it as its
    // standard output, blocking as programs expect. A file ffmpeg writes by name.
    int output = -1;
    std::string target = "file:" + output_.writePath();
    if (output_.inPlace()) {
        output = output_.descriptor();
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) & ~O_NONBLOCK);
        target = "pipe:1";
    } else {
        output_.closeDescriptor();
    }
    encoder->pid = spawnProgram(ffmpeg, ffmpegArguments(format_, fps_, target), fds[0], output,
                                encoder->messages ? fileno(encoder->messages) : -1);
    int error = errno;
    close(fds[0]);
    if (output_.inPlace()) output_.closeDescriptor();
    encoder->pipe = fds[1];
    if (encoder->pid < 0) {
        output_.discard();
        throw CaptureError("cannot start " + ffmpeg + ": " + std::strerror(error), 2);
    }
    encoder_ = std::move(encoder);
    frame_.resize(bandBytes + 2);  // and the spare bytes renderGraphicsRgb640x400 may write
}

void VideoRecorder::onScanOut(const ScanOut& picture) {
    if (!encoder_ || encoder_->writeError) return;
    if (encoder_->firstRefresh < 0) encoder_->firstRefresh = picture.refresh;
    // Video frame j shows the moment j / fps after the first scan-out, and so the last
    // refresh scanned out by then: after n refreshes, the frames with j / fps before
    // n refresh periods are due.
    std::int64_t refreshes = picture.refresh - encoder_->firstRefresh + 1;
    std::int64_t due = fps_ ? (refreshes * ticksPerRefresh * fps_ + ticksPerSecond - 1) / ticksPerSecond : refreshes;
    if (due <= framesSent_) return;

    // The frame goes to the encoder in bands of rows small enough to be still in the
    // cache when the pipe takes them; a graphics picture is made band by band straight
    // from video memory, a text screen whole.
    // A text screen stays the same for hundreds of refreshes: it is made again only
    // when it changes.
    const bool graphics = picture.mode == 0x13;
    if (graphics) {
        doubledRgbOf(picture, encoder_->colours);
    } else if (!encoder_->textMade || !samePicture(picture, encoder_->text)) {
        renderPicture640x400(picture, encoder_->image);
        std::vector<std::uint8_t>& rgb = encoder_->textRgb;
        rgb.resize(encoder_->image.pixels.size() * 3);
        for (std::size_t i = 0; i < encoder_->image.pixels.size(); ++i) {
            rgb[i * 3 + 0] = std::uint8_t(encoder_->image.pixels[i] >> 16);
            rgb[i * 3 + 1] = std::uint8_t(encoder_->image.pixels[i] >> 8);
            rgb[i * 3 + 2] = std::uint8_t(encoder_->image.pixels[i]);
        }
        encoder_->text = picture;
        encoder_->textMade = true;
    }
    for (; framesSent_ < due; ++framesSent_) {
        int error = 0;
        for (int top = 0; top < frameHeight && error == 0; top += bandRows) {
            const std::uint8_t* band = encoder_->textRgb.data() + std::size_t(top) * frameWidth * 3;
            if (graphics) {
                renderGraphicsRgb640x400(picture, encoder_->colours, top, bandRows, frame_.data());
                band = frame_.data();
            }
            error = writeAll(encoder_->pipe, band, bandBytes, stallBound());
        }
        if (error == 0) continue;
        encoder_->writeError = error;
        // A stuck encoder ends the run now: it is killed, and the show stops at
        // its next step.
        if (error == writeStalled) {
            encoder_->stop();
            requestTerminate(1);
        }
        return;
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
        throw CaptureError("stopped by a signal: " + notWritten(), terminateRequested());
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
    if (terminateRequested()) stopped();
    close(encoder.pipe);
    encoder.pipe = -1;
    int status = 0;
    Waited waited = waitWatching(encoder.pid, status, output_.inPlace() ? "" : output_.writePath());
    encoder.pid = -1;
    if (waited == Waited::stopped) stopped();
    if (waited == Waited::stalled) stuck("ffmpeg wrote nothing and did not end");
    std::string message = lastLineOf(encoder.messages);
    auto fail = [&](std::string reason) {
        if (!message.empty()) reason += " (ffmpeg: " + message + ")";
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
                                 "stream=nb_read_packets", "-of", "csv=p=0", "file:" + output_.writePath()},
                                counting);
        if (counting == Waited::stopped) stopped();
        if (counting == Waited::stalled) stuck("ffprobe told nothing");
        if (!counted) fail("ffprobe cannot read the file ffmpeg wrote");
        long long frames = std::atoll(counted->c_str());
        if (frames != framesSent_)
            fail("the file holds " + std::to_string(frames) + " of the " + std::to_string(framesSent_) +
                 " frames sent (is the disk full?)");
    }
    {
        // A termination asked for up to the rename abandons the video; one that comes
        // during it waits for its end.
        TerminationHold hold;
        if (terminateRequested()) stopped();
        try {
            output_.commit();
        } catch (const std::runtime_error& error) {
            encoder_.reset();
            throw CaptureError(error.what(), 1);
        }
    }
    encoder_.reset();
}

void VideoRecorder::abandon() {
    encoder_.reset();
    output_.discard();
}

}  // namespace pc
