#!/usr/bin/env bash
# Runs a Windows program under the test environment's Wine; ctest uses it as
# the emulator of the cross build. It refuses to run without a prefix of its
# own, so no test ever touches ~/.wine.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: WINEPREFIX is not set; run the tests through ./run-tests" >&2
  exit 2
fi
# Standard error goes to a file: the Wine desktop process that a test may
# start inherits it, and now and then outlives the test, which would keep
# ctest waiting on the test's output until its time-out.
exec wine "$@" 2>>"${TAVENO_TEST_ENV:-/tmp}/wine-stderr.log"
