#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: plain (build/), then with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), where any report fails the run,
# also one from a process a test started. Both passes replay the fuzz corpora (fuzz/corpus/).
#   scripts/test.sh                                # both passes (CI)
#   QX742_TEST_PASSES=plain scripts/test.sh        # the plain pass only
# Further arguments go to ctest (e.g. -R tst_SettingsFile).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
passes=${QX742_TEST_PASSES:-"plain sanitized"}
export QT_QPA_PLATFORM=offscreen
status=0

for pass in $passes; do
    case "$pass" in
        plain)
            build="$here/build"
            options=()
            ;;
        sanitized)
            build="$here/build-asan"
            # Benchmarks, tools and the package gain nothing from the sanitizers.
            options=(-DQX742_SANITIZE=ON -DQX742_BUILD_BENCH=OFF -DQX742_BUILD_TOOLS=OFF)
            ;;
        *)
            echo "unknown pass: $pass"
            exit 2
            ;;
    esac
    echo "=== $pass build ($build)"
    "$here/scripts/setup.sh" "$build" "${options[@]}" || exit 1
    reports="$build/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    echo "=== $pass tests"
    # Most tests wait on a line paced like the controller's, not on the processor: three at a
    # time a core.
    (cd "$build" && ctest --output-on-failure --parallel "$((3 * $(nproc)))" "$@") || status=1
    if [ -n "$(ls -A "$reports")" ]; then
        for f in "$reports"/*; do
            echo "--- sanitizer report $f"
            cat "$f"
        done
        echo "=== $pass: sanitizer reports above"
        status=1
    fi
done
exit $status
