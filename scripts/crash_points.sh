#!/usr/bin/env bash
# Starts N runs of "/A", "/U" and "/N" in all (a third each, and as many again of "/U" on the
# listing as a Linux editor leaves it under another header) and kills them with SIGKILL at
# random moments, and checks after every kill that the listing is the old or the new one byte
# for byte and that the next run completes and cleans up; then kills N/3 "SETUP" runs with
# SIGKILL and N/3 with SIGTERM, after which the program file must hold the old or the new
# settings and no SIGTERM may leave its copy of the program behind. The test suite does a few
# kills per command; this runs the same tests with many. A run that ends before its kill is
# counted apart: the summary lines tell how many kills landed.
#
#   scripts/crash_points.sh [N] [BUILD_DIR]     (defaults: 300 and build/sanitize)
set -euo pipefail
kills=${1:-300}
build=${2:-build/sanitize}
tests="$build/vexlin_tests"
if [[ ! -x "$tests" ]]; then
    echo "no test program at $tests: build it first (make sanitize, or make release)" >&2
    exit 2
fi
per_command=$(((kills + 2) / 3))
echo "killing $per_command runs of each of /A, /U, /N, /U on an irregular listing and SETUP"
status=0
VEXLIN_CRASH_KILLS=$per_command ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
    "$tests" --gtest_filter='CrashPoints.*:KilledSetup.*' --gtest_brief=1 || status=$?
if [[ $status -eq 0 ]]; then
    echo "every listing and program file was the old or the new one after each kill," \
        "and every next run completed"
fi
exit $status
