#!/usr/bin/env bash
# Sets up, builds and starts the launcher from build/ beside the example kaldu.ini.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target kaldu
cp examples/kaldu.ini build/kaldu.ini
# The example's target is a relative name, opened from the repository's root.
exec build/kaldu
