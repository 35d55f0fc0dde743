#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up a Debian machine, builds every image and the host tools, and then
#   demo   shows every image at work on its emulated chip,
#   test   runs all tests,
#   bench  prints the figures of every image.
set -euo pipefail
cd "$(dirname "$0")/.."

task=${1:-}
case "$task" in demo|test|bench) ;; *) echo "usage: scripts/run.sh demo|test|bench" >&2; exit 2 ;; esac

packages=(cmake ninja-build g++ pkg-config gcc-arm-none-eabi libnewlib-arm-none-eabi libunicorn-dev
          libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev libzip-dev libxml2-dev libyaml-cpp-dev libxml2-utils
          libelf-dev clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build -G Ninja >/dev/null
cmake --build build

case "$task" in
  demo)  build/host/demo/orvel-demo build/flash ;;
  test)  ctest --test-dir build --output-on-failure -j "$(nproc)" ;;
  bench) build/host/bench/orvel-bench build/flash ;;
esac
