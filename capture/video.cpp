// video.cpp: the run as a video file. An ffmpeg child process, started
// without a shell, reads raw 640x400 RGB frames from a pipe and writes the file under
// a temporary name; when it has finished, ffprobe counts the frames in the file and
// only a file holding every frame sent is renamed into place.
//
// ffmpeg runs in a process group of its own, so a Ctrl+C at the terminal reaches only
// nocturn (for which it is a keystroke of the show), and its messages go to a file
// of their own, from which the last one is quoted when it fails.
#include "capture/capture.h"

#include "capture/formats.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/formats.h"
#include "platform/emulated/render.h"

extern char** environ;

namespace pc {
namespace {

constexpr int frameWidth = 640;
constexpr int frameHeight = 400;
constexpr std::size_t frameBytes = std::size_t(frameWidth) * frameHeight * 3;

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

// Writes all of it; false with errno set when the pipe breaks or the write fails.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}

// Runs a program to its end and returns what it wrote to standard output, or nothing
// when it could not be started or failed.
std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = spawnProgram(program, arguments, -1, fds[1], -1);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, std::size_t(count));
    }
    close(fds[0]);
    int status = waitFor(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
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

// The arguments of the encoder: raw frames on standard input, the file at `output`.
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
    std::vector<std::string> tail = {"-aspect", "4:3", "-f", format, "-y", "file:" + output};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return arguments;
}

}  // namespace

struct VideoRecorder::Encoder {
    std::string ffprobe;
    pid_t pid = -1;
    int pipe = -1;
    std::FILE* messages = nullptr;
    int writeError = 0;
    std::int64_t firstRefresh = -1;
    RgbImage image;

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
    // Room for a whole frame or more, where the system allows it.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    encoder->pid = spawnProgram(ffmpeg, ffmpegArguments(format_, fps_, output_.writePath()), fds[0], -1,
                                encoder->messages ? fileno(encoder->messages) : -1);
    int error = errno;
    close(fds[0]);
    encoder->pipe = fds[1];
    if (encoder->pid < 0) {
        output_.discard();
        throw CaptureError("cannot start " + ffmpeg + ": " + std::strerror(error), 2);
    }
    encoder_ = std::move(encoder);
    frame_.resize(frameBytes);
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

    RgbImage& image = encoder_->image;
    renderPicture640x400(picture, image);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        frame_[i * 3 + 0] = std::uint8_t(image.pixels[i] >> 16);
        frame_[i * 3 + 1] = std::uint8_t(image.pixels[i] >> 8);
        frame_[i * 3 + 2] = std::uint8_t(image.pixels[i]);
    }
    for (; framesSent_ < due; ++framesSent_) {
        if (!writeAll(encoder_->pipe, frame_.data(), frame_.size())) {
            encoder_->writeError = errno;
            return;
        }
    }
}

void VideoRecorder::finish() {
    if (!encoder_) return;
    Encoder& encoder = *encoder_;
    close(encoder.pipe);
    encoder.pipe = -1;
    int status = waitFor(encoder.pid);
    encoder.pid = -1;
    std::string message = lastLineOf(encoder.messages);
    auto fail = [&](std::string reason) {
        if (!message.empty()) reason += " (ffmpeg: " + message + ")";
        abandon();
        throw CaptureError("cannot record " + output_.path() + ": " + reason, 1);
    };
    std::string ended = howItEnded("ffmpeg", status);
    if (!ended.empty()) fail(ended);
    if (encoder.writeError) fail(std::string("ffmpeg stopped reading the frames: ") + std::strerror(encoder.writeError));
    if (!output_.inPlace()) {
        auto counted = outputOf(encoder.ffprobe, {"-v", "error", "-select_streams", "v:0", "-count_packets",
                                                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                                  "file:" + output_.writePath()});
        if (!counted) fail("ffprobe cannot read the file ffmpeg wrote");
        long long frames = std::atoll(counted->c_str());
        if (frames != framesSent_)
            fail("the file holds " + std::to_string(frames) + " of the " + std::to_string(framesSent_) +
                 " frames sent (is the disk full?)");
    }
    try {
        output_.commit();
    } catch (const std::runtime_error& error) {
        encoder_.reset();
        throw CaptureError(error.what(), 1);
    }
    encoder_.reset();
}

void VideoRecorder::abandon() {
    encoder_.reset();
    output_.discard();
}

}  // namespace pc
