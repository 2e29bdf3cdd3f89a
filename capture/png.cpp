// png.cpp: screenshots. A scanned-out picture as a PNG file (libpng), and
// the --screenshot requests of a run, each answered by the refresh that shows its
// moment.
#include "capture/capture.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <unistd.h>

#include "capture/message.h"
#include "capture/shot.h"
#include "pc/render.h"

namespace capture {
namespace {

struct PngError {
    std::jmp_buf jump;
    char message[256] = "";
};

extern "C" void onPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    std::longjmp(error->jump, 1);
}

extern "C" void onPngWarning(png_structp, png_const_charp) {}

extern "C" void appendPngBytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + count);
}

extern "C" void flushPngBytes(png_structp) {}

// Encodes into memory (the file is written afterwards, so a failed write is told
// by the system's own reason). Nothing here owns memory but libpng's own structures
// and the vector, so a longjmp out of libpng leaves nothing behind. Returns an error
// message or "".
std::string encodePng(const ShotPicture& picture, std::vector<std::uint8_t>& out) {
    PngError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(error.jump)) {
        png_destroy_write_struct(&png, &info);
        return error.message[0] ? error.message : "out of memory";
    }
    png_set_write_fn(png, &out, appendPngBytes, flushPngBytes);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {picture.palette[i * 3], picture.palette[i * 3 + 1], picture.palette[i * 3 + 2]};
    if (picture.indexed) png_set_PLTE(png, info, palette, 256);
    // The picture fills a 4:3 screen: a pixel is 4 x height wide to 3 x width high
    // (320x200: 5 to 6, so 6 pixels per unit across and 5 down; the 720x400 text
    // screen: 20 to 27).
    if (picture.screenAspect) {
        std::uint32_t across = 3u * std::uint32_t(picture.width), down = 4u * std::uint32_t(picture.height);
        std::uint32_t common = std::gcd(across, down);
        png_set_pHYs(png, info, across / common, down / common, PNG_RESOLUTION_UNKNOWN);
    }
    png_write_info(png, info);
    std::size_t stride = std::size_t(picture.width) * (picture.indexed ? 1 : 3);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(picture.bytes.data() + stride * std::size_t(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return "";
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// Writes encoded bytes (or the encoder's failure) to the output, to be committed.
void writeEncoded(const std::vector<std::uint8_t>& bytes, const std::string& failure, OutputFile& output) {
    if (!failure.empty()) {
        output.discard();
        throw std::runtime_error(cannotWrite(output.path(), failure));
    }
    try {
        output.write(bytes.data(), bytes.size());
    } catch (const std::runtime_error&) {
        output.discard();
        throw;
    }
}

void writePng(const ShotPicture& picture, OutputFile& output) {
    std::vector<std::uint8_t> bytes;
    std::string failure = encodePng(picture, bytes);
    writeEncoded(bytes, failure, output);
    output.commit();
}

}  // namespace

void writePng(const pc::ScanOut& picture, OutputFile& output, ShotForm form) {
    writePng(shotPictureOf(picture, form), output);
}

void writePng(const pc::ScanOut& picture, const std::string& path, ShotForm form) {
    OutputFile output;
    output.create(path);
    writePng(picture, output, form);
}

void writePng(const pc::RgbImage& image, const std::string& path) {
    OutputFile output;
    output.create(path);
    writePng(shotPictureOf(image), output);
}

Screenshots::Screenshots(std::vector<Screenshot> requests) {
    for (const Screenshot& request : requests)
        pending_.push_back({pc::secondsToTicks(request.seconds), request.seconds, request.path, request.form, nullptr});
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Request& a, const Request& b) { return a.ticks < b.ticks; });
}

void Screenshots::createOutputs() {
    for (Request& request : pending_) {
        request.output = std::make_unique<OutputFile>();
        try {
            request.output->create(request.path);
        } catch (const std::runtime_error& error) {
            throw CaptureError(error.what(), 2);
        }
        // Thousands of screenshots wait for their moments holding no descriptor.
        request.output->park();
    }
}

void Screenshots::onScanOut(const pc::ScanOut& picture) {
    // The outputs this picture answers, committed together.
    std::vector<std::unique_ptr<OutputFile>> written;
    for (; next_ < pending_.size() && pc::refreshShownAt(pending_[next_].ticks) <= picture.refresh; ++next_) {
        try {
            Request& request = pending_[next_];
            if (!encodedPicture_ || !samePicture(picture, *encodedPicture_) || request.form != encodedForm_) {
                encodedBytes_.clear();
                encodedFailure_ = encodePng(shotPictureOf(picture, request.form), encodedBytes_);
                encodedPicture_ = std::make_unique<pc::ScanOut>(picture);
                encodedForm_ = request.form;
            }
            if (!request.output) {
                request.output = std::make_unique<OutputFile>();
                request.output->create(request.path);
            }
            writeEncoded(encodedBytes_, encodedFailure_, *request.output);
            request.output->park();
            written.push_back(std::move(request.output));
        } catch (const std::runtime_error& error) {
            failures_.push_back(error.what());
        }
    }
    if (written.empty()) return;
    std::vector<OutputFile*> outputs;
    for (auto& output : written) outputs.push_back(output.get());
    for (std::string& failure : OutputFile::commitTogether(outputs)) failures_.push_back(std::move(failure));
}

bool Screenshots::finish(std::int64_t exitTicks) {
    double end = double(exitTicks) / double(pc::ticksPerSecond);
    for (; next_ < pending_.size(); ++next_)
        failures_.push_back("no screenshot at " + formatSeconds(pending_[next_].seconds) + " for " +
                            printable(pending_[next_].path) + ": the run ended at " + formatSeconds(end) +
                            " and its final picture stays up for one second after that");
    for (const std::string& failure : failures_) reportError(failure);
    bool succeeded = failures_.empty();
    failures_.clear();
    return succeeded;
}

}  // namespace capture
