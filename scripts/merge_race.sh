#!/bin/sh
# Runs the test of two windows on one folder for many rounds: two processes of
# the real window, each storing and editing different articles, closed
# together and one after the other; every round checks that each change of
# both is in "Articles.txt" once.
#
# Usage: scripts/merge_race.sh [ROUNDS [BUILD]]
# ROUNDS (default 300) is the rounds of each order; BUILD (default build-dev)
# the build tree that holds the window tests. KZ_MERGE_SEED picks the rows.
set -eu
Rounds=${1:-300}
Build=${2:-build-dev}
KZ_MERGE_ROUNDS=$Rounds QT_QPA_PLATFORM=offscreen \
    "$Build/tests/ui/kz_ui_tests" --gtest_filter='*TwoWindows*' 2>/dev/null
