#!/usr/bin/env bash
# Builds a Release kaldu and the bench, then prints the table: kaldu beside oclock and xeyes.
# Usage: bash bench/run.sh [RUNS]   (30 runs of each program by default)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target kaldu startup_bench >/dev/null
exec build-bench/bench/startup_bench build-bench/kaldu build-bench/work "${1:-30}"
