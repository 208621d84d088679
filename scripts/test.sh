#!/usr/bin/env bash
# Sets up, builds and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
jobs=$(nproc)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-sanitize -G Ninja -DKALDU_WERROR=ON -DKALDU_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize --target unit_tests -j "$jobs"
(cd build-sanitize && ctest -L unit --output-on-failure -j "$jobs")

# The fuzzers, each for a bounded time, and the unit tests once more, in one clang build under
# AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go to a scratch corpus beside the
# committed seeds.
fuzz_seconds=${KALDU_FUZZ_SECONDS:-30}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKALDU_WERROR=ON -DKALDU_SANITIZE=ON \
  -DKALDU_FUZZ=ON >/dev/null
fuzzers=()
for seeds in fuzz/corpus/*/; do fuzzers+=("$(basename "$seeds")_fuzzer"); done
cmake --build build-fuzz -j "$jobs" --target "${fuzzers[@]}" unit_tests
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  mkdir -p "build-fuzz/corpus-work/$target"
  echo "fuzzing $target for ${fuzz_seconds}s"
  "build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    "build-fuzz/corpus-work/$target" "$seeds" 2>"build-fuzz/$target.log" ||
    { tail -n 60 "build-fuzz/$target.log"; exit 1; }
  grep -E '^(Done|stat::(number_of_executed_units|new_units_added))' "build-fuzz/$target.log"
done
(cd build-fuzz && ctest -L unit --output-on-failure -j "$jobs")

cmake -S . -B build-test -G Ninja -DKALDU_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs"
