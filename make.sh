#!/usr/bin/env bash
# The set-up entry point of a fresh machine that has only bash and apt: installs what is missing
# (make and the compiler included), then runs the Makefile target named, such as demo or test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
exec make "$@"
