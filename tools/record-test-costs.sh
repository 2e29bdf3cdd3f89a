#!/usr/bin/env bash
# record-test-costs.sh: writes tests/costs.txt, the seconds each long test took, from
# CTest's own record of the runs in a build directory (its
# Testing/Temporary/CTestCostData.txt: a test's name, its runs, its mean seconds), so
# that a new build directory starts the longest tests first (tests/CMakeLists.txt).
# A test the record does not hold keeps its line. Run it after a whole run of the test
# command, and commit the file with the change that made the times move.
#   bash tools/record-test-costs.sh [BUILD_DIR]     (build/ unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
record=${1:-build}/Testing/Temporary/CTestCostData.txt
[ -f "$record" ] || { echo "record-test-costs.sh: no $record: run the tests there first" >&2; exit 1; }
# Only the tests of 30 s or more: the rest start in any order without a cost to it.
{
    echo "# The seconds each long test took in a whole run of the test command, written by"
    echo "# tools/record-test-costs.sh from CTest's record of that run: name seconds."
    awk 'FNR == 1 { file++ }
         file == 1 && /^[a-z_0-9]+ [0-9]+$/ { kept[$1] = $2 }
         file == 2 && $0 == "---" { file = 3 }
         file == 2 && NF == 3 { seen[$1] = 1; if ($3 >= 30) kept[$1] = int($3 + 0.5); else delete kept[$1] }
         END { for (name in kept) print name, kept[name] }' tests/costs.txt "$record" | sort -k2,2nr -k1,1
} >tests/costs.txt.new
mv tests/costs.txt.new tests/costs.txt
echo "tests/costs.txt: $(grep -vc '^#' tests/costs.txt) tests of 30 s or more"
