#!/usr/bin/env bash
# Runs a Windows program under the test environment's Wine; ctest uses it as
# the emulator of the cross build. It refuses to run without a prefix of its
# own, so no test ever touches ~/.wine.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: WINEPREFIX is not set; run the tests through ./run-tests" >&2
  exit 2
fi
exec wine "$@"
