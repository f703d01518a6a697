#!/usr/bin/env bash
# Builds the processing and services tests with the thread sanitizer in build-tsan/ and runs them;
# prints the sanitizer's reports per test. Extra arguments go to ctest (for example -R cloudsync).
set -u
cd "$(dirname "$0")/.."
source=$PWD
cmake -S . -B build-tsan -G Ninja -DVARNEL_DEBUG_INFO=OFF -DVARNEL_SANITIZE=thread -DVARNEL_BUILD_BENCH=OFF >/dev/null || exit 1
targets=$(ninja -C build-tsan -t targets all | grep -oE '^(processing|services)_[a-z_]+:' | tr -d : | grep -v _autogen | sort -u)
cmake --build build-tsan -j"$(nproc)" --target $targets || exit 1
log=build-tsan/tsan.log
export TSAN_OPTIONS="suppressions=$source/tests/support/tsan.supp ignore_noninstrumented_modules=1 halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
(cd build-tsan && ctest -V -j"$(nproc)" -L 'processing|services' "$@") >"$log" 2>&1
status=$?
# In a parallel verbose run every line starts with the number of its test.
(cd build-tsan && ctest -N -L 'processing|services' "$@") | sed -nE 's/^ *Test +#([0-9]+): (.*)$/\1 \2/p' |
while read -r number name; do
    printf '%-40s %s\n' "$name" "$(grep -c "^$number: WARNING: ThreadSanitizer" "$log")"
done
grep -E '^[0-9]+% tests passed|tests failed' "$log"
echo "reports in $log"
exit $status
