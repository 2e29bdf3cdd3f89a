// pty_child.h: a command started on a pty of its own, for the terminal tools.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cstdio>

// Runs argv[0] with argv on a new pty of `size` (the pty's default without), its
// controlling terminal; sets `master` to the pty's other side. Returns the child's
// pid, or -1 with the reason on standard error.
inline pid_t startOnPty(char** argv, const struct winsize* size, int& master) {
    pid_t child = forkpty(&master, nullptr, nullptr, size);
    if (child < 0) {
        std::perror("forkpty");
        return -1;
    }
    if (child == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    return child;
}
