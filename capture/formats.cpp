// formats.cpp: the files the captures write, told by the name's extension.
#include "capture/formats.h"

#include <cctype>

namespace capture {

bool hasExtension(const std::string& path, const std::string& extension) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot - 1 != extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[dot + 1 + i])) != extension[i]) return false;
    return true;
}

std::string videoFormatFor(const std::string& path) {
    if (hasExtension(path, "mkv")) return "matroska";
    if (hasExtension(path, "mp4")) return "mp4";
    return "";
}

}  // namespace capture
