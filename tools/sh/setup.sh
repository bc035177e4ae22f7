# Installs what the build and the tests need from Debian's packages, once.
# Sourced by run-tests and run-demo; safe to run again.

taveno_packages=(
  cmake g++ make clang libclang-rt-14-dev
  googletest libbenchmark-dev libssl-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 wine64 fonts-wine
  xvfb xauth x11-utils imagemagick fonts-dejavu-core iproute2
  libboost1.74-dev nlohmann-json3-dev python3-websocket websockify strace
  chromium node-qrcode-generator zbar-tools
)

taveno_setup() {
  local missing=() pkg sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for pkg in "${taveno_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  # The browser tests' Node.js: any node with npm will do (Debian's, or one
  # installed otherwise, which Debian's npm package would clash with).
  command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds the two trees: the native one (sanitizers on, for the
# unit tests) and the Windows one (the product and its Wine-side tests).
taveno_build() {
  local top="$1" jobs
  jobs=$(nproc)
  cmake -S "$top" -B "$top/build/native" -DTAVENO_SANITIZE=ON \
        -DTAVENO_WIN32_DIR="$top/build/win32" >/dev/null
  cmake --build "$top/build/native" -j "$jobs"
  cmake -S "$top" -B "$top/build/win32" \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$top/build/win32" -j "$jobs"
}

# Configures and builds the fuzz tree (clang, libFuzzer and the sanitizers);
# its ctest label "fuzz" runs each fuzzer briefly from a fixed seed.
taveno_build_fuzz() {
  local top="$1"
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/fuzz" -DTAVENO_FUZZ=ON >/dev/null
  cmake --build "$top/build/fuzz" -j "$(nproc)" --target fuzzers
}

# The browser tests' npm packages (puppeteer-core, which downloads no
# browser: the tests drive Debian's chromium), exactly as package-lock.json
# pins them; again only when the lock file changed.
taveno_setup_browser_tests() {
  local dir="$1/tests/browser"
  [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] \
    && return 0
  echo "== installing the browser tests' npm packages (tests/browser/package-lock.json)"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}
