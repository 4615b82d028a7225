#!/usr/bin/env bash
# Runs the GUI tests under Xvfb with openbox, so that maximise and full screen take effect.
#   tests/gui/run.sh [build folder] [gtest arguments...]
set -euo pipefail
build="${1:-build}"
shift || true
exec xvfb-run -a sh -c 'openbox --sm-disable >/dev/null 2>&1 & ZORVA_TEST_WM=1 "$0/tests/gui/test_gui" "$@"' "$build" "$@"
