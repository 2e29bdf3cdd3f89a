# dosbox_run.bash: what the DOSBox tests share, sourced after `com` is set: they skip
# (exit code 77) without NOCTURN.COM or DOSBox, and get a work folder and fail().
if [ -z "$com" ]; then
    echo "SKIP: NOCTURN.COM is not built here: the compiler cannot make real-mode 386 code (apt-get install g++-multilib)"
    exit 77
fi
if ! command -v dosbox >/dev/null; then
    echo "SKIP: dosbox is not installed (apt-get install dosbox; tools/bootstrap.sh test installs it)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
