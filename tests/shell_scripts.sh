#!/usr/bin/env bash
# shell_scripts.sh: shellcheck finds nothing in the test scripts, their shared files, the
# X server helper they source and the test command (with the settings of .shellcheckrc;
# a warning that is meant is disabled where it stands, with the reason beside it). Each
# finding fails here, with its file, line and code.
#   bash tests/shell_scripts.sh path/to/nocturn source-dir     (the program is not used)
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
cd "$2" || exit 1
need shellcheck
scripts=(tests/*.sh tests/*.bash tests/dos/*.sh tests/dos/*.bash tools/xvfb.bash tools/bootstrap.sh tools/record-test-costs.sh)
while read -r finding; do
    fail "$finding"
done < <(shellcheck -x -f gcc "${scripts[@]}" 2>&1)
finish "shell scripts" "(${#scripts[@]} scripts)"
