// formats.h: the files the captures write, told by the name's extension. The
// options check them before a run, so these live apart from the capture code that
// the page's build leaves out.
#pragma once

#include <string>

namespace capture {

// The file name ends in "." and the extension (any case).
bool hasExtension(const std::string& path, const std::string& extension);
// The video file's container and codec, from the name's extension: ".mkv" Matroska
// with FFV1 (lossless), ".mp4" MP4 with H.264 (yuv420p). Empty: neither.
std::string videoFormatFor(const std::string& path);

}  // namespace capture
