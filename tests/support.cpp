// support.cpp: fixtures for in-process tests.
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "capture/scenes.h"
#include "platform/machine.h"
#include "timeline/run.h"

namespace test {

// The buffer pointers outlive the fixture object, so they are nulled after release to leave no
// stale address for the next test.
void MachineTest::dosReleaseBuffers() {
    dosRelease(backBuffer);
    dosRelease(workBuffer);
    dosRelease(extraBuffer);
    backBuffer = workBuffer = extraBuffer = nullptr;
}

namespace {

// The folder's name goes to the processes a test starts in this variable.
constexpr const char* folderVariable = "NOCTURN_TEST_FOLDER";

// Either borrows the folder named in the environment or makes one. A borrower's owner_ stays -1,
// which no process id equals, so its destructor deletes nothing.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* inherited = std::getenv(folderVariable);
        // A variable left naming a folder that is gone falls through to making a new one.
        if (inherited && std::filesystem::is_directory(inherited)) {
            path_ = inherited;
            return;
        }
        std::string pattern = ::testing::TempDir() + "nocturn-tests-" + std::to_string(getpid()) + "-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
        if (!mkdtemp(pattern.data())) {
            std::perror(("cannot make a temporary folder " + pattern).c_str());
            std::abort();
        }
        path_ = pattern;
        owner_ = getpid();
        setenv(folderVariable, path_.c_str(), 1);
    }
    // Only the process that made it removes it (not a forked death test).
    ~TemporaryFolder() {
        // With an error code remove_all reports failure instead of throwing out of the destructor.
        std::error_code ignored;
        if (owner_ == getpid()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_ = -1;
};

}  // namespace

std::string temporaryPath(const std::string& name) {
    // Built on the first call and destroyed at normal exit; an empty name yields the folder itself
    // with a trailing slash.
    static const TemporaryFolder folder;
    return folder.path() + "/" + name;
}

int runWholeShow(const pc::Setup& setup) {
    timeline::powerOn(setup);
    return timeline::runProcess();
}

CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Appending by count keeps zero bytes, which raw video frames contain.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int firstPresentOf(const char* scene) {
    int number = capture::sceneNumber(scene);
    if (number < 1) {
        std::fprintf(stderr, "no scene \"%s\" in the scene table\n", scene);
        std::abort();
    }
    return int(capture::sceneFirstPresent(number));
}

}  // namespace test
