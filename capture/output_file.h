// output_file.h: files that reach their names only when complete: the trace, the
// screenshots and the videos all write through it.
#pragma once

#include <csignal>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <sys/types.h>
#include <utility>
#include <vector>

namespace capture {

// Written under a temporary name beside the target and moved into place when done,
// so the target never holds a partial file. The temporary file is made exclusively
// under a name nobody can foresee (the target's name, cut to fit the folder, then
// ".partial-" and random letters), and never through a link. A target that is a symlink is written
// where the link leads (the link stays); a file that exists keeps its mode, and one
// with several hard links is filled in place once the whole file is written, so
// every link sees it. A target that exists and is not a regular file (a device such
// as /dev/full, a pipe) is opened at once and written in place: a pipe keeps its
// reader from the start to the end. A link that another user made in a folder anyone
// may write is refused (it could aim our write at any file of ours), and there a file
// of several hard links is replaced, not filled.
class OutputFile {
public:
    // `label` names the file in messages before its path ("the trace ").
    explicit OutputFile(std::string label = "") : label_(std::move(label)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Opens the output (the temporary file, or the target in place); throws
    // std::runtime_error "cannot write ...".
    void create(const std::string& path);
    // The open descriptor to write to (-1 once closed). In place it does not block.
    int descriptor() const { return fd_; }
    // Closes the descriptor, for a writer that opens writePath() itself; 0 or errno
    // of the close, which commit() also reports.
    int closeDescriptor();
    // Closes the temporary file's descriptor until the next write opens it again, so
    // that many outputs waiting for their moment hold no descriptor (in place it stays).
    void park();
    // Where to write: the temporary file, or the target itself when in place.
    const std::string& writePath() const { return inPlace_ ? path_ : temporary_; }
    const std::string& path() const { return path_; }
    bool inPlace() const { return inPlace_; }
    // Writes all of it to the descriptor, waiting for a slow reader; throws
    // OutputStopped when a termination is asked for while it waits, and
    // std::runtime_error "cannot write ..." when the write fails.
    void write(const void* bytes, std::size_t count);
    // Flushes the written file to the disk, closes it and moves it into place; throws
    // std::runtime_error and removes the temporary file when any of it fails.
    void commit();
    // The same for outputs written at one moment (the screenshots of one picture): one
    // flush of each file system they are on in place of one per file. Every output is
    // committed or discarded; returns the failures' messages.
    static std::vector<std::string> commitTogether(const std::vector<OutputFile*>& outputs);
    // Removes the temporary file (nothing when committed or in place).
    void discard();
    // "its folder 'F' was removed during the run" when the target's folder is gone, or "".
    std::string folderRemoved() const;

private:
    void setPending(bool pending);
    // Opens the temporary file again by name, failing when the name holds another file.
    int reopen(int flags);
    std::string renameFailure(int error) const;

    std::string label_;
    std::string path_;       // as given, for messages
    std::string target_;     // where the file goes: the path with its symlinks followed
    std::string temporary_;
    int fd_ = -1;
    bool inPlace_ = false;
    bool pending_ = false;
    bool fillInPlace_ = false;  // several hard links: copy into the target at commit
    int closeError_ = 0;        // errno of a failed close since create
    dev_t device_ = 0;          // the temporary file's identity
    ino_t inode_ = 0;
};

// Removes every temporary file not yet committed, of any thread's outputs: for an end
// that cannot unwind (the display's connection lost inside Xlib).
void discardPendingOutputs();

// A write that gave up because the program is asked to end.
struct OutputStopped : std::runtime_error {
    OutputStopped() : std::runtime_error("stopped: the program is asked to end") {}
};

// Writes all of it to a descriptor that may not block, waiting in slices for a slow
// reader. Returns 0, errno of the failed write, writeStopped when a termination is
// asked for while it waits, or writeStalled when the reader took nothing for
// `stallSeconds` (0: no bound).
constexpr int writeStopped = -1;
constexpr int writeStalled = -2;
int writeAll(int fd, const void* bytes, std::size_t count, double stallSeconds = 0);
// The same into a pipe, with the pages lent instead of copied where the system can
// (vmsplice): the pipe then holds the bytes themselves, not a copy, and they must
// stay unchanged until the reader has read past them (unreadBytes tells). Where
// lending is not possible it writes.
int lendAll(int fd, const void* bytes, std::size_t count, double stallSeconds = 0);
// How many bytes written to the pipe its reader has yet to read, or -1.
long unreadBytes(int fd);

// The signals that ask the program to end (and SIGINT, whose second one does).
constexpr int terminatingSignalCount = 6;
extern const int terminatingSignals[terminatingSignalCount];

// Holds the terminating signals back while it lives (on this thread), so that a check
// of terminateRequested() and what it allows happen as one: a signal that comes
// meanwhile is handled at the end of the hold.
class TerminationHold {
public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;

private:
    sigset_t previous_;  // the thread's signal mask before
};

// "cannot write PATH: REASON", the one wording for every output.
std::string cannotWrite(const std::string& path, const std::string& reason);
// The reason for a failed open or write in words (a pipe without a reader is said so).
std::string reasonFor(int error);

// The file a path names as the file system sees it: the same string for two paths
// of one file (through a symlink, "./", "..", a hard link), whether it exists or not.
std::string fileIdentity(const std::string& path);

// The path with the symlinks of its last part followed (a path that is no link as it is);
// it stops at a name of one of this process's descriptors.
std::string followLinks(const std::string& path);
// The first link on that way that another user made in a folder anyone may write,
// or "" (the rule of the kernel's protected_symlinks, which may be off).
std::string linkOfAnotherUser(const std::string& path);

// The descriptor a path names when it is one of this process's own (/dev/stdout,
// /dev/fd/63, /proc/self/fd/4, through links too), or -1.
int descriptorNamed(const std::string& path);

}  // namespace capture
