#!/usr/bin/env bash
# Redoes docs/web-remote.png: the browser remote's page at 390x844 (device
# scale 2) in headless Chromium, logged in through taveno-web to the demo
# player under Wine, as the end-to-end browser test takes it. Uses the test
# environment's prefix and the ports 22400-22402: not while tests run in it.
#   tools/screenshot-web.sh [PNG file]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$top/docs/web-remote.png}")"
for built in build/win32/taveno-demo-host.exe build/win32/Taveno.exe build/native/taveno-web; do
  [ -f "$top/$built" ] || { echo "no $built: build first (tools/sh/setup.sh, taveno_build)" >&2; exit 1; }
done
source "$top/tools/sh/setup.sh"
source "$top/tools/sh/wine-env.sh"
taveno_setup_browser_tests "$top"
trap taveno_env_stop EXIT
taveno_env_start "$top"
cd "$top/tests/browser"
TAVENO_BROWSER_E2E=1 TAVENO_SCREENSHOT="$out" \
  node --test --test-name-pattern='right one, Next|screenshot' remote.test.mjs >/dev/null
echo "wrote $out"
