// output_file.cpp: files that reach their names only when complete.
#include "capture/output_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "capture/message.h"
#include "pc/emulator.h"

namespace capture {
namespace {

// Writes output either straight to a descriptor or into a temporary file that later takes the
// target's place. create() follows the path's links and picks the route, write() sends bytes
// through a loop that waits for slow readers, and commit() flushes and then renames or copies. The
// flag pending_ ties these together: it is true only while a temporary file exists that discard()
// must remove, so outputs written in place have nothing to move or delete. Failures travel as
// errno values, with negative codes for a stop or a stall, until OutputFile turns them into
// exceptions.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest name the folder takes (NAME_MAX where it does not say).
std::size_t longestName(const std::string& folder) {
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? std::size_t(longest) : std::size_t(NAME_MAX);
}

// Letters no other user can foresee, for a temporary name.
std::string unforeseeable(std::size_t count) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[32];
    count = std::min(count, sizeof random);
    if (getentropy(random, count) != 0)
        throw std::runtime_error(std::string("no random numbers: ") + std::strerror(errno));
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += letters[random[i] % (sizeof letters - 1)];
    return text;
}

// The temporary name of a target in its folder: the target's name, cut where the
// whole would be longer than the folder takes, then ".partial-" and 12 random letters.
std::string temporaryName(const std::string& target) {
    const std::string suffix = ".partial-" + unforeseeable(12);
    std::string name = nameOf(target);
    std::size_t room = longestName(directoryOf(target));
    std::size_t keep = room > suffix.size() ? room - suffix.size() : 0;
    if (name.size() > keep) {
        // Cut at the start of a character (UTF-8), not inside one.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    std::string folder = directoryOf(target);
    return (target.find('/') == std::string::npos ? "" : folder == "/" ? "/" : folder + "/") + name + suffix;
}

// Whether others than the owner and the group may write the folder (/tmp, a shared
// drop folder): anyone there may have made what the folder holds.
bool writableByOthers(const std::string& folder) {
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && (status.st_mode & S_IWOTH) != 0;
}

// Closes a descriptor; 0 or errno (EINTR: closed all the same).
int closeChecked(int fd) {
    if (fd < 0 || close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

// Copies a complete file over the contents of another; 0 or errno. The room is
// taken first, so a full disk fails before the target is touched.
int fillWith(const std::string& source, const std::string& target) {
    int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return errno;
    int to = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    int error = to < 0 ? errno : 0;
    struct stat status;
    if (error == 0 && fstat(from, &status) != 0) error = errno;
    if (error == 0 && status.st_size > 0) error = posix_fallocate(to, 0, status.st_size);
    char buffer[1 << 16];
    for (off_t done = 0; error == 0 && done < status.st_size;) {
        ssize_t count = read(from, buffer, sizeof buffer);
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        error = writeAll(to, buffer, std::size_t(count));
        if (error < 0) error = EINTR;
        done += count;
    }
    if (error == 0 && ftruncate(to, status.st_size) != 0) error = errno;
    if (error == 0 && fsync(to) != 0) error = errno;
    int closed = closeChecked(to);
    if (error == 0) error = closed;
    close(from);
    return error;
}

}  // namespace

const int terminatingSignals[terminatingSignalCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

// The old mask is saved and later restored whole, so signals that were already blocked, by an
// outer hold for instance, stay blocked when this one ends.
TerminationHold::TerminationHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : terminatingSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

TerminationHold::~TerminationHold() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + printable(path) + ": " + reason;
}

std::string reasonFor(int error) {
    // Opening a pipe for writing with O_NONBLOCK fails with ENXIO when it has no reader.
    if (error == ENXIO) return "no program is reading the pipe";
    return std::strerror(error);
}

// Checks the name before following it, because a descriptor's entry is itself a symlink. For
// /dev/stdout leading to /proc/self/fd/1, the first round follows the link; the second finds the
// name "1" in this process's fd directory and returns 1.
int descriptorNamed(const std::string& path) {
    std::string followed = path;
    // The bound ends a chain of links that leads back to itself.
    for (int hops = 0; hops < 40; ++hops) {
        // The directory of this process's descriptors, under any of its names
        // (/dev/fd, /proc/self/fd, /proc/PID/fd, /proc/thread-self/fd).
        std::string name = nameOf(followed);
        // At most nine digits, so atoi below cannot overflow an int.
        if (!name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos) {
            if (char* directory = realpath(directoryOf(followed).c_str(), nullptr)) {
                std::string resolved = directory;
                std::free(directory);
                std::string own = "/proc/" + std::to_string(getpid());
                if (resolved == own + "/fd" ||
                    (resolved.rfind(own + "/task/", 0) == 0 && nameOf(resolved) == "fd"))
                    return std::atoi(name.c_str());
            }
        }
        struct stat status;
        if (lstat(followed.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return -1;
        char link[PATH_MAX];
        ssize_t length = readlink(followed.c_str(), link, sizeof link - 1);
        if (length < 0) return -1;
        // readlink adds no terminator, so the string is built from the returned length.
        std::string leads(link, std::size_t(length));
        // A relative link counts from the directory that holds it, not from the working directory.
        followed = leads[0] == '/' ? leads : directoryOf(followed) + "/" + leads;
    }
    return -1;
}

// The result need not exist: a dangling link yields the path it leads to, which is where create()
// then puts the file.
std::string followLinks(const std::string& path) {
    std::string followed = path;
    for (int hops = 0; hops < 40; ++hops) {
        // A descriptor's name is no link to a path: its text ("pipe:[123]") names nothing.
        if (descriptorNamed(followed) >= 0) break;
        struct stat status;
        if (lstat(followed.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        char link[PATH_MAX];
        ssize_t length = readlink(followed.c_str(), link, sizeof link - 1);
        if (length < 0) break;
        std::string leads(link, std::size_t(length));
        followed = leads[0] == '/' ? leads : directoryOf(followed) + "/" + leads;
    }
    return followed;
}

std::string linkOfAnotherUser(const std::string& path) {
    std::string followed = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (descriptorNamed(followed) >= 0) break;
        struct stat status;
        if (lstat(followed.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        // As the kernel's protected_symlinks has it: a link in a folder others may
        // write leads on only when its owner is us, root, or the folder's owner.
        struct stat folder;
        if (status.st_uid != geteuid() && status.st_uid != 0 && stat(directoryOf(followed).c_str(), &folder) == 0 &&
            (folder.st_mode & S_IWOTH) != 0 && folder.st_uid != status.st_uid)
            return followed;
        char link[PATH_MAX];
        ssize_t length = readlink(followed.c_str(), link, sizeof link - 1);
        if (length < 0) break;
        std::string leads(link, std::size_t(length));
        followed = leads[0] == '/' ? leads : directoryOf(followed) + "/" + leads;
    }
    return "";
}

std::string fileIdentity(const std::string& path) {
    std::string followed = followLinks(path);
    struct stat status;
    // Device and inode are the same for every hard link. Only a file that cannot be examined falls
    // back to its name.
    if (stat(followed.c_str(), &status) == 0)
        return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // Resolving the directory alone works for a file not yet made, and gives "./a" and "a" the
    // same identity.
    char* directory = realpath(directoryOf(followed).c_str(), nullptr);
    if (!directory) return "name " + followed;
    std::string identity = std::string("name ") + directory + "/" + nameOf(followed);
    std::free(directory);
    return identity;
}

namespace {

// Hands all of it to `transfer` (a write that may take part and may not block),
// waiting in slices for a slow reader; returns as writeAll does.
template <typename Transfer>
int transferAll(int fd, const void* bytes, std::size_t count, double stallSeconds, Transfer transfer) {
    const char* next = static_cast<const char*>(bytes);
    // Restarted whenever bytes are taken, so the bound limits the silence between two transfers
    // and not the total time. With a bound of 30 seconds, a reader that takes a little every 20
    // never stalls.
    auto lastTaken = std::chrono::steady_clock::now();
    while (count > 0) {
        ssize_t written = transfer(next, count);
        if (written > 0) {
            next += written;
            count -= std::size_t(written);
            lastTaken = std::chrono::steady_clock::now();
            continue;
        }
        // Only "would block" and an interruption are worth another try; any other error ends the
        // transfer with part of the bytes possibly sent.
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return errno;
        // The reader is slow, or a signal came: wait in slices that notice a
        // termination and the stall bound.
        if (pc::terminateRequested()) return writeStopped;
        if (stallSeconds > 0 &&
            std::chrono::steady_clock::now() - lastTaken > std::chrono::duration<double>(stallSeconds))
            return writeStalled;
        pollfd wait = {fd, POLLOUT, 0};
        // The result can be ignored: the next transfer finds out for itself whether there is room
        // or an error. The 100 ms limit is what gets the checks above repeated.
        poll(&wait, 1, 100);
    }
    return 0;
}

}  // namespace

int writeAll(int fd, const void* bytes, std::size_t count, double stallSeconds) {
    return transferAll(fd, bytes, count, stallSeconds,
                       [fd](const char* next, std::size_t left) { return ::write(fd, next, left); });
}

int lendAll(int fd, const void* bytes, std::size_t count, double stallSeconds) {
#ifdef SPLICE_F_NONBLOCK
    // Whether the system lends pages to this pipe; once it refuses, the rest is written.
    bool lending = true;
    return transferAll(fd, bytes, count, stallSeconds, [fd, &lending](const char* next, std::size_t left) {
        if (lending) {
            iovec pages = {const_cast<char*>(next), left};
            ssize_t lent = vmsplice(fd, &pages, 1, SPLICE_F_NONBLOCK);
            // These three errors mean that lending is not supported here or that the descriptor is
            // no pipe, so writing takes over for the rest of this call. Others, such as EAGAIN, go
            // back to the loop, which waits or gives up.
            if (lent >= 0 || (errno != EINVAL && errno != ENOSYS && errno != EBADF)) return lent;
            lending = false;
        }
        return ::write(fd, next, left);
    });
#else
    return writeAll(fd, bytes, count, stallSeconds);
#endif
}

long unreadBytes(int fd) {
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0) return -1;
    return unread;
}

namespace {

// The temporary files not yet committed nor discarded, for discardPendingOutputs.
std::mutex pendingLock;
std::set<std::string>& pendingNames() {
    static auto* names = new std::set<std::string>;  // never destroyed: an exit may come on any thread
    return *names;
}

}  // namespace

void OutputFile::setPending(bool pending) {
    std::lock_guard<std::mutex> hold(pendingLock);
    if (pending)
        pendingNames().insert(temporary_);
    else if (pending_)
        pendingNames().erase(temporary_);
    pending_ = pending;
}

void discardPendingOutputs() {
    std::lock_guard<std::mutex> hold(pendingLock);
    for (const std::string& name : pendingNames()) unlink(name.c_str());
    pendingNames().clear();
}

void OutputFile::create(const std::string& path) {
    discard();
    path_ = path;
    std::string aimed = linkOfAnotherUser(path);
    if (!aimed.empty()) {
        struct stat status;
        std::string owner = lstat(aimed.c_str(), &status) == 0 ? " (user " + std::to_string(status.st_uid) + ")" : "";
        throw std::runtime_error(cannotWrite(label_ + path, "it is a link another user" + owner + " made in a folder anyone may write (" +
                                                                printable(aimed) +
                                                                "); name the file it leads to if that is meant"));
    }
    target_ = followLinks(path);
    inPlace_ = false;
    fillInPlace_ = false;
    closeError_ = 0;
    struct stat status;
    int named = descriptorNamed(target_);
    if (named >= 0) {
        // A file the user opened for us (/dev/stdout, /dev/fd/63, "> log", ">> log") is
        // written on that descriptor, from where it stands and in its mode (appending
        // stays appending); a pipe or a device is opened anew below, as a path.
        int flags = fcntl(named, F_GETFL);
        if (flags < 0 || fstat(named, &status) != 0) throw std::runtime_error(cannotWrite(label_ + path, reasonFor(EBADF)));
        if ((flags & O_ACCMODE) == O_RDONLY)
            throw std::runtime_error(cannotWrite(label_ + path, "it is open for reading only"));
        if (S_ISDIR(status.st_mode)) throw std::runtime_error(cannotWrite(label_ + path, "it is a directory"));
        if (S_ISREG(status.st_mode) || S_ISSOCK(status.st_mode)) {
            fd_ = fcntl(named, F_DUPFD_CLOEXEC, 3);
            if (fd_ < 0) throw std::runtime_error(cannotWrite(label_ + path, reasonFor(errno)));
            inPlace_ = true;
            return;
        }
    }
    bool exists = stat(target_.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) throw std::runtime_error(cannotWrite(label_ + path, "it is a directory"));
    if (exists && !S_ISREG(status.st_mode)) {
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw std::runtime_error(cannotWrite(label_ + path, reasonFor(errno)));
        inPlace_ = true;
        return;
    }
    // A name the folder cannot hold is refused now, not at the rename after the run.
    if (nameOf(target_).size() > longestName(directoryOf(target_)))
        throw std::runtime_error(cannotWrite(label_ + path, reasonFor(ENAMETOOLONG)));
    // Several hard links are filled in place at the end, so that every link sees the
    // new file; not in a folder anyone may write, where any user may have made the link.
    if (exists && status.st_nlink > 1 && !writableByOthers(directoryOf(target_))) {
        // Filled in place at the end: it must be writable itself.
        if (access(target_.c_str(), W_OK) != 0) throw std::runtime_error(cannotWrite(label_ + path, reasonFor(errno)));
        fillInPlace_ = true;
    }
    // Made here and now, under a name nobody can foresee: a file or link already at the
    // name (another user's, aimed at ours) is never opened.
    for (int attempt = 0;; ++attempt) {
        temporary_ = temporaryName(target_);
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd_ >= 0 || errno != EEXIST || attempt == 99) break;
    }
    if (fd_ < 0) throw std::runtime_error(cannotWrite(label_ + path, reasonFor(errno)));
    struct stat made;
    fstat(fd_, &made);
    device_ = made.st_dev;
    inode_ = made.st_ino;
    setPending(true);
    if (exists) {
        // The finished file keeps the mode and, where the system lets us, the owner of
        // the one it replaces.
        fchmod(fd_, status.st_mode & 07777);
        [[maybe_unused]] int owned = fchown(fd_, status.st_uid, status.st_gid);
    }
}

int OutputFile::closeDescriptor() {
    int error = closeChecked(fd_);
    fd_ = -1;
    if (closeError_ == 0) closeError_ = error;
    return error;
}

void OutputFile::park() {
    if (pending_) closeDescriptor();
}

int OutputFile::reopen(int flags) {
    // The temporary file itself, not whatever may have been put at its name since.
    int fd = open(temporary_.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_dev != device_ || status.st_ino != inode_) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

void OutputFile::write(const void* bytes, std::size_t count) {
    if (fd_ < 0 && pending_) {
        fd_ = reopen(O_WRONLY | O_APPEND);
        if (fd_ < 0) throw std::runtime_error(cannotWrite(label_ + path_, reasonFor(errno)));
    }
    int error = writeAll(fd_, bytes, count);
    if (error == writeStopped) throw OutputStopped();
    if (error != 0) throw std::runtime_error(cannotWrite(label_ + path_, reasonFor(error)));
}

std::string OutputFile::folderRemoved() const {
    struct stat status;
    if (stat(directoryOf(target_).c_str(), &status) == 0) return "";
    return "its folder " + printable(directoryOf(target_)) + " was removed during the run";
}

// What a failed rename means: a folder removed during the run is said so.
std::string OutputFile::renameFailure(int error) const {
    std::string removed = error == ENOENT ? folderRemoved() : "";
    return removed.empty() ? reasonFor(error) : removed;
}

void OutputFile::commit() {
    if (!pending_) {
        // In place: a close that fails (a network file system's full disk) fails the output.
        int error = closeDescriptor();
        if (error == 0) error = closeError_;
        closeError_ = 0;
        if (error != 0) throw std::runtime_error(cannotWrite(label_ + path_, reasonFor(error)));
        return;
    }
    // Each file's own flush and close are checked: a flush of its whole file system
    // (commitTogether's) can succeed where the file's own fails.
    int error = 0;
    if (fd_ < 0) fd_ = reopen(O_RDONLY);
    if (fd_ < 0 || fsync(fd_) != 0) error = errno;
    int closed = closeDescriptor();
    if (error == 0) error = closed ? closed : closeError_;
    std::string reason;
    if (error == 0) {
        if (fillInPlace_) {
            error = fillWith(temporary_, target_);
            if (error == 0) unlink(temporary_.c_str());
        } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = errno;
            reason = renameFailure(error);
        }
    }
    if (error != 0) {
        discard();
        throw std::runtime_error(cannotWrite(label_ + path_, reason.empty() ? reasonFor(error) : reason));
    }
    setPending(false);
}

std::vector<std::string> OutputFile::commitTogether(const std::vector<OutputFile*>& outputs) {
    // One flush of each file system first, which leaves each file's own flush little to do.
    std::vector<dev_t> flushed;
    for (OutputFile* output : outputs) {
        if (!output->pending_ || output->fillInPlace_) continue;
        output->closeDescriptor();
        if (std::find(flushed.begin(), flushed.end(), output->device_) != flushed.end()) continue;
        int fd = output->reopen(O_RDONLY);
        if (fd >= 0 && syncfs(fd) == 0) flushed.push_back(output->device_);
        if (fd >= 0) close(fd);
    }
    std::vector<std::string> failures;
    for (OutputFile* output : outputs) {
        try {
            output->commit();
        } catch (const std::runtime_error& error) {
            failures.push_back(error.what());
        }
    }
    return failures;
}

void OutputFile::discard() {
    closeDescriptor();
    closeError_ = 0;
    if (!pending_) return;
    unlink(temporary_.c_str());
    setPending(false);
}

}  // namespace capture
