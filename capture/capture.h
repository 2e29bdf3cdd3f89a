// capture.h: pictures taken off the scan-out. Screenshots as PNG files, the whole
// run as a video through the ffmpeg program, and the progress line while recording.
// The files they write reach their names only when complete (capture/output_file.h).
//
// Every capture sees the refreshes the machine scans out, one picture per refresh.
// After the process has ended the screen keeps its final picture: the captures go on
// scanning it out for one second of the clock, so a video ends on the farewell's text
// screen for a second and a screenshot may name a moment within that second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/output_file.h"
#include "capture/shot.h"
#include "pc/emulator.h"
#include "pc/render.h"

namespace capture {

using ScanOutSink = std::function<void(const pc::ScanOut&)>;

// One --screenshot: the picture on screen at a moment of the clock, into a PNG file.
struct Screenshot {
    double seconds = 0;
    std::string path;
    ShotForm form = ShotForm::exact;  // --screenshot-form
};

// How long the final picture stays up after the exit, in dot clocks.
constexpr std::int64_t finalPictureTicks = pc::ticksPerSecond;

// How long a video holds the final picture (the credits) after the exit: long enough
// to read them.
constexpr std::int64_t videoFinalPictureTicks = 5 * pc::ticksPerSecond;

// After the process has ended at `exitTicks`: hands the sink the machine's final
// picture for every refresh after `lastRefresh` up to `hold` past the exit.
void scanOutFinalPicture(std::int64_t exitTicks, std::int64_t lastRefresh, const ScanOutSink& sink,
                         std::int64_t hold = finalPictureTicks);

// A failure that ends the run: what() is the message, exitCode the process's code.
struct CaptureError : std::runtime_error {
    CaptureError(const std::string& message, int code) : std::runtime_error(message), exitCode(code) {}
    int exitCode;
};

// ---- Screenshots --------------------------------------------------------------------------
// The picture as a PNG in one of the forms of capture/shot.h. Exact: with a pHYs chunk
// for the pixels of a 4:3 screen; mode 13h 320x200 (pixels 5 wide to 6 high), 8-bit
// indexed, the indices the video memory's bytes, the palette the DAC through dacTo8;
// text mode 720x400 RGB (pixels 20 wide to 27 high), the text screen in 9x16 cells as
// a VGA draws them. As seen: 1600x1200, square pixels, indexed in mode 13h. Throws
// std::runtime_error with the message when the file cannot be written.
void writePng(const pc::ScanOut& picture, const std::string& path, ShotForm form = ShotForm::exact);
// The same into an output already created (committed when written, discarded when not).
void writePng(const pc::ScanOut& picture, OutputFile& output, ShotForm form = ShotForm::exact);
// Any true-colour picture (0xFFRRGGBB pixels), as an RGB PNG of its size.
void writePng(const pc::RgbImage& image, const std::string& path);

// The --screenshot requests of a run, taken as the refreshes go by.
class Screenshots {
public:
    explicit Screenshots(std::vector<Screenshot> requests);
    bool empty() const { return pending_.empty() && failures_.empty(); }
    // Before the run: creates every output (a pipe is opened then and kept), so each
    // can be written; throws CaptureError (exit 2).
    void createOutputs();
    // Writes the screenshots this refresh answers. Show's thread.
    void onScanOut(const pc::ScanOut& picture);
    // After the final picture's second: reports what could not be taken on stderr
    // (moments after the end, failed writes); returns false if anything failed.
    bool finish(std::int64_t exitTicks);

private:
    struct Request {
        std::int64_t ticks;
        double seconds;
        std::string path;
        ShotForm form;
        std::unique_ptr<OutputFile> output;  // created by check
    };
    std::vector<Request> pending_;  // by moment
    std::size_t next_ = 0;
    std::vector<std::string> failures_;
    // The last picture encoded and its PNG: a picture that stays (a text screen, a
    // hold) is encoded once for every request it answers.
    std::unique_ptr<pc::ScanOut> encodedPicture_;
    ShotForm encodedForm_ = ShotForm::exact;
    std::vector<std::uint8_t> encodedBytes_;
    std::string encodedFailure_;
};

// ---- Video ------------------------------------------------------------------------------
// A video written by an ffmpeg child process from raw 640x400 RGB frames on a pipe,
// titled, with one chapter per scene (its name and first frame), so that a video
// player's chapter keys jump from scene to scene. A video written in place (a pipe, a
// device) has the title but no chapters: those are copied in once the run is over.
class VideoRecorder {
public:
    // fps 0: one frame per refresh (25175000/359200 per second); 60: resampled.
    VideoRecorder(std::string path, int fps);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Finds ffmpeg and ffprobe, creates the output and starts the encoder; throws
    // CaptureError (exit 2) before anything is rendered.
    void start();
    // Sends the frames for one refresh (none, one or more with --fps 60). Show's thread.
    void onScanOut(const pc::ScanOut& picture);
    // Closes the pipe, waits for ffmpeg, checks the file (ffprobe counts the frames
    // sent) and renames it into place; throws CaptureError (exit 1) with the reason,
    // or with the code asked for when a termination is asked for up to the rename.
    // No wait outlasts a termination request, nor an encoder or ffprobe that shows no
    // progress for the stall bound (30 s; NOCTURN_STALL_SECONDS for the tests).
    void finish();
    // Stops the encoder and removes the partial file.
    void abandon();
    // The encoder took no frames for the stall bound (it has been stopped).
    bool stalled() const;
    // "PATH was not written".
    std::string notWritten() const;

    std::int64_t framesSent() const { return framesSent_; }
    double framesPerSecond() const;
    const std::string& path() const { return path_; }

private:
    // The chapters' text for ffmpeg: the title, and one chapter per scene.
    std::string chapterText() const;

    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    std::string path_;
    OutputFile output_;
    std::string format_;
    int fps_;
    std::int64_t framesSent_ = 0;
    // Each scene's first frame, in the order they came; the file with them, while it
    // is being made.
    struct Chapter {
        int scene;
        std::int64_t frame;
    };
    std::vector<Chapter> chapters_;
    OutputFile chaptered_;
};

// ---- Progress ----------------------------------------------------------------------------
// The progress line on stderr while recording (scene, clock, frames, speed), redrawn
// a few times a second, and the summary line at the end. Only on a terminal.
class ProgressLine {
public:
    // stderr is a terminal.
    static bool wanted();
    // While it lives, a message of reportError first ends the line.
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void update(const pc::ScanOut& picture, std::int64_t frames);
    // Replaces the line with a word on what is going on.
    void status(const std::string& text);
    // Clears the line and prints the summary (nothing when empty).
    void finish(const std::string& summary);
    // Seconds of wall time since the start.
    double elapsed() const;

private:
    std::int64_t startNs_;
    std::int64_t lastDrawNs_ = 0;
    bool drawn_ = false;
};

// ---- The capture of a headless run ---------------------------------------------------------
// --record and --screenshot together, with the progress line on a terminal.
class Capture {
public:
    // Screenshots, and a video when recordPath is not empty (fps 0: the refresh rate).
    Capture(std::vector<Screenshot> screenshots, const std::string& recordPath, int recordFps);
    ~Capture();
    bool active() const { return video_ || !screenshots_.empty(); }
    // Before the run; throws CaptureError.
    void start();
    // The scan-out sink of the run. Show's thread.
    void onScanOut(const pc::ScanOut& picture);
    // After runProcess: the final picture's second, then the files. Returns the
    // process's exit code, or a failure's.
    int finish(int processCode);

private:
    std::unique_ptr<VideoRecorder> video_;
    Screenshots screenshots_;
    std::unique_ptr<ProgressLine> progress_;
    std::int64_t lastRefresh_ = -1;
};

}  // namespace capture
