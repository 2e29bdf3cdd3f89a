// output_file.cpp: files that reach their names only when complete.
#include "capture/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + path + ": " + reason;
}

void OutputFile::create(const std::string& path) {
    discard();
    path_ = path;
    inPlace_ = false;
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) throw std::runtime_error(cannotWrite(label_ + path, "it is a directory"));
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) throw std::runtime_error(cannotWrite(label_ + path, std::strerror(errno)));
        close(fd);
        inPlace_ = true;
        return;
    }
    temporary_ = path + ".partial-" + std::to_string(getpid());
    int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error(cannotWrite(label_ + path, std::strerror(errno)));
    close(fd);
    pending_ = true;
}

void OutputFile::probe(const std::string& path) {
    OutputFile file;
    file.create(path);
}

void OutputFile::commit() {
    if (!pending_) return;
    int error = 0;
    int fd = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) error = errno;
    if (fd >= 0) close(fd);
    if (error == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        throw std::runtime_error(cannotWrite(label_ + path_, std::strerror(error)));
    }
    pending_ = false;
}

void OutputFile::discard() {
    if (!pending_) return;
    unlink(temporary_.c_str());
    pending_ = false;
}

}  // namespace pc
