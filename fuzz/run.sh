#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs one fuzz target from its seed corpora without writing into them:
#   fuzz/run.sh [--fresh] FUZZER WORK_DIR [libFuzzer options] SEED_DIR...
# New inputs and any crashing one (crash-<hash>) go to WORK_DIR; --fresh
# empties it first, so that a short run always starts from the seeds alone.
set -euo pipefail
fresh=false
if [ "${1:-}" = --fresh ]; then fresh=true; shift; fi
fuzzer=$1
work=$2
shift 2
if $fresh; then rm -rf "$work"; fi
mkdir -p "$work"
exec "$fuzzer" -artifact_prefix="$work/" "$work" "$@"
