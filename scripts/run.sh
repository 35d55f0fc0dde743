#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up a Debian machine, builds every image and the host tools, and then
#   demo   shows every image at work on its emulated chip,
#   test   runs all tests,
#   bench  prints the figures of every image,
#   fuzz   runs every fuzz target of the file readers for a long while
#          (ORVEL_FUZZ_SECONDS each, 300 by default), new inputs kept in
#          build/fuzz-work; then seeded random calls of every image's entry
#          points (ORVEL_ENTRY_FUZZ_CALLS per driver, 100000 by default),
#          printing the calls per second and every finding,
#   mutate runs the mutation check of the drivers (minutes; further arguments
#          go to orvel-mutate, e.g. --only low_power or --list).
set -euo pipefail
cd "$(dirname "$0")/.."

task=${1:-}
case "$task" in demo|test|bench|fuzz|mutate) ;; *) echo "usage: scripts/run.sh demo|test|bench|fuzz|mutate" >&2; exit 2 ;; esac

packages=(cmake ninja-build g++ pkg-config gcc-arm-none-eabi libnewlib-arm-none-eabi libunicorn-dev
          libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev libzip-dev libxml2-dev libyaml-cpp-dev libxml2-utils
          libelf-dev clang libclang-rt-14-dev)
mkdir -p build
terminal=0; [ -t 1 ] && terminal=1

# Runs a set-up step with its output kept in build/<log>.log, shown only if the step fails.
quietly() {
  local log=build/$1.log status; shift
  set +e; ( set -e; "$@" ) > "$log" 2>&1; status=$?; set -e
  if ((status)); then
    cat "$log" >&2
    echo "scripts/run.sh: failed: $* (output above, also in $log)" >&2
    exit 1
  fi
}

install_packages() {
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@"
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  quietly setup install_packages "${missing[@]}"
fi

quietly configure cmake -S . -B build -G Ninja
# The build's step lines only counted; its whole output in build/build.log.
echo "building into build/"
if ! cmake --build build 2>&1 | tee build/build.log | awk -v tty=$terminal -f scripts/build_output.awk; then
  echo "scripts/run.sh: the build failed (its whole output in build/build.log)" >&2
  exit 1
fi

case "$task" in
  demo)  build/host/demo/orvel-demo build/flash ;;
  test)  ctest --test-dir build --output-on-failure -j "$(nproc)" 2>&1 | awk -v tty=$terminal -f scripts/test_output.awk ;;
  bench) build/host/bench/orvel-bench build/flash ;;
  fuzz)
    for target in flm_image intel_hex srecord elf_firmware flash_state; do
      seeds=(fuzz/corpus/$target)
      [ "$target" = elf_firmware ] && seeds+=(fuzz/corpus/flm_image build/flash)
      [ "$target" = flm_image ] && seeds+=(build/flash)
      echo "fuzzing $target for ${ORVEL_FUZZ_SECONDS:-300} s"
      fuzz/run.sh "build/fuzz/${target}_fuzz" "build/fuzz-work/$target" -max_total_time="${ORVEL_FUZZ_SECONDS:-300}" \
        "${seeds[@]}"
    done
    echo "fuzzing the entry points of every image, ${ORVEL_ENTRY_FUZZ_CALLS:-100000} calls per driver"
    build/tests/algorithms/edges/orvel-entry-fuzz "${ORVEL_ENTRY_FUZZ_CALLS:-100000}" ;;
  mutate) build/tests/mutation/orvel-mutate --source . --work build/mutation "${@:2}" ;;
esac
