// output_file.h: files that reach their names only when complete: the trace, the
// screenshots and the videos all write through it.
#pragma once

#include <string>
#include <utility>

namespace pc {

// Written under a temporary name beside the target and renamed into place when done,
// so the target never holds a partial file. A target that exists and is not a
// regular file (a device such as /dev/full, a pipe) is written in place.
class OutputFile {
public:
    // `label` names the file in messages before its path ("the trace ").
    explicit OutputFile(std::string label = "") : label_(std::move(label)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Creates the (empty) temporary file; throws std::runtime_error "cannot write ...".
    void create(const std::string& path);
    // Creates and discards it: the target can be written. Throws like create.
    static void probe(const std::string& path);
    // Where to write: the temporary file, or the target itself when in place.
    const std::string& writePath() const { return inPlace_ ? path_ : temporary_; }
    const std::string& path() const { return path_; }
    bool inPlace() const { return inPlace_; }
    // Flushes the written file to the disk and renames it into place; throws
    // std::runtime_error and removes the temporary file when that fails.
    void commit();
    // Removes the temporary file (nothing when committed or in place).
    void discard();

private:
    std::string label_;
    std::string path_;
    std::string temporary_;
    bool inPlace_ = false;
    bool pending_ = false;
};

// "cannot write PATH: REASON", the one wording for every output.
std::string cannotWrite(const std::string& path, const std::string& reason);

}  // namespace pc
