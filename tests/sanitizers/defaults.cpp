// defaults.cpp: the sanitizers' settings, built into the program and the unit tests of
// the sanitizer builds only (CMake's NOCTURN_SANITIZE), so that they hold wherever the
// tests start the program (under tmux, under Xvfb, with an environment of its own).
// Every report goes to a file in the build's sanitizer-reports/ folder, which the test
// command checks is empty at the end, and gives the program a nonzero exit.

extern "C" {

const char* __asan_default_options() {
    return "log_path=" NOCTURN_SANITIZER_REPORTS "/asan:abort_on_error=0:detect_leaks=1";
}

const char* __ubsan_default_options() {
    return "log_path=" NOCTURN_SANITIZER_REPORTS "/ubsan:print_stacktrace=1";
}

const char* __tsan_default_options() {
    return "log_path=" NOCTURN_SANITIZER_REPORTS "/tsan:second_deadlock_stack=1";
}

// Only libraries that are not ours and not built with ThreadSanitizer: their own locks
// are invisible to it, so memory one of their threads hands to another looks
// unsynchronised.
const char* __tsan_default_suppressions() {
    return
        // Chafa draws the terminal's picture with GLib's thread pool (g_thread_pool_push,
        // GMutex and GCond on futexes): each block a pool thread frees that the main
        // thread allocated is reported.
        "race:libglib-2.0.so\n"
        "race:libchafa.so\n"
        // D-Bus, which SDL's video start-up talks to (the screensaver, input methods),
        // hands its messages between its threads the same way.
        "race:libdbus-1.so\n";
}

// A suppressed leak is not a report: without this, LeakSanitizer writes its table of the
// suppressions it used into the report folder, which then looks like a finding.
const char* __lsan_default_options() {
    return "print_suppressions=0";
}

// Leaks at exit inside the system's libraries (X11, fontconfig and D-Bus caches that
// live as long as the process), none of them ours.
const char* __lsan_default_suppressions() {
    return "leak:libX11.so\n"
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libglib-2.0.so\n";
}

}  // extern "C"
