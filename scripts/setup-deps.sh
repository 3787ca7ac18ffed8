#!/usr/bin/env bash
# Prepares everything the build needs on Debian 12 (bookworm), as root:
#   - the bookworm packages (compiler tools, X11/GL/audio headers, GoogleTest, Benchmark, stb, cc65, Xvfb,
#     FreeType for ImGui's font loader, and the font packages the launcher's fonts are copied from);
#   - SDL3 3.2.10, built from Debian's source package into $DEPS_DIR/prefix (static, back ends dlopen'ed);
#   - Dear ImGui 1.92.2b, unpacked from Debian's source package into $DEPS_DIR/imgui.
# Source files come from ../shared/deps/src (or $DEPS_SRC_EXTRA) when present, else from the pinned version
# in Debian's newer suites, else (loudly) from whatever version those suites still serve.
# Idempotent: a stamp in $DEPS_DIR makes a second run instant. Concurrent runs serialise on a lock file.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS_DIR=${DEPS_DIR:-$REPO/.deps}
JOBS=${JOBS:-$(nproc)}

SDL_PIN=3.2.10+ds-1
IMGUI_PIN=1.92.2b+ds-1
FALLBACK_SUITES=(trixie forky sid)
# SHA-256 of the pinned source-package files; a file that does not match is never used.
declare -A PINNED_SHA256=(
  [imgui_1.92.2b+ds-1.debian.tar.xz]=ca9d561ab86e0a8ec10438ec32cdbdd6ec783550e06a63c1b8042ec50899f80d
  [imgui_1.92.2b+ds-1.dsc]=0f236215e7c81c0a28122a6f8bfb534c0d9880ba59ebd89f1f096e08442de9f6
  [imgui_1.92.2b+ds.orig.tar.xz]=e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48
  [libsdl3_3.2.10+ds-1.debian.tar.xz]=455d6dd4e8bfbe44edb963064534d5bfbe005f1574b260c770f3af49df31b80a
  [libsdl3_3.2.10+ds-1.dsc]=bba5b49a77ce119e6a5342a6fd220d5bd59b42403f3407507d5d1706e5f8416a
  [libsdl3_3.2.10+ds.orig.tar.xz]=dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335
)

APT_PACKAGES=(
  build-essential cmake ninja-build pkgconf dpkg-dev xz-utils ca-certificates python3
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxrandr-dev libxfixes-dev libxss-dev libxtst-dev
  libgl-dev libegl-dev libgles-dev
  libasound2-dev libpulse-dev libudev-dev libdbus-1-dev libdw-dev
  libstb-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev cc65 xxd xvfb xauth libgl1-mesa-dri
  libfreetype-dev fonts-lato fonts-noto-core fonts-ipafont-gothic fonts-symbola
  libharfbuzz-dev fonts-noto-color-emoji
)

say()  { printf '[setup] %s\n' "$*"; }
# run_logged LOG FILTER CMD...: runs CMD with all its output in LOG while the lines that match the
# extended regular expression FILTER also reach the terminal, so a long step shows it is alive.
# Returns CMD's status.
run_logged() {
  local log=$1 filter=$2
  shift 2
  "$@" 2>&1 | tee "$log" | { grep --line-buffered -E "$filter" || true; }
}
warn() { printf '\n[setup] WARNING: %s\n\n' "$*" >&2; }
die()  { printf '[setup] ERROR: %s\n' "$*" >&2; exit 1; }

install_packages() {
  local missing=()
  local p
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "missing packages (${missing[*]}); run as root or install them first"
  say "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# ---- source packages ---------------------------------------------------------------------------

APTD=$DEPS_DIR/apt
APT_OPTS=(-q -o Dir::Etc::SourceList="$APTD/sources.list" -o Dir::Etc::SourceParts="$APTD/none"
          -o Dir::State::Lists="$APTD/lists" -o Dir::Cache="$APTD/cache"
          -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false)

archive_uri() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
          /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || die "cannot find the Debian archive address in /etc/apt"
  printf '%s' "$uri"
}

private_apt_update() {
  [ -f "$APTD/updated.stamp" ] && return 0
  mkdir -p "$APTD/lists/partial" "$APTD/cache/archives/partial" "$APTD/none"
  local uri suite
  uri=$(archive_uri)
  : > "$APTD/sources.list"
  for suite in "${FALLBACK_SUITES[@]}"; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >> "$APTD/sources.list"
  done
  say "reading the source indices of ${FALLBACK_SUITES[*]}"
  apt-get "${APT_OPTS[@]}" update >/dev/null && touch "$APTD/updated.stamp"
}

file_ok() {  # file_ok PATH -> 0 when the file exists and matches its pinned digest
  local f=$1 name want
  name=$(basename "$f")
  want=${PINNED_SHA256[$name]:-}
  [ -f "$f" ] && [ -n "$want" ] && [ "$(sha256sum "$f" | cut -d' ' -f1)" = "$want" ]
}

pinned_files() {  # pinned_files PKG VERSION -> the three file names of a pinned source package
  local pkg=$1 ver=$2
  local upstream=${ver%-*}
  echo "${pkg}_${ver}.dsc ${pkg}_${upstream}.orig.tar.xz ${pkg}_${ver}.debian.tar.xz"
}

# fetch_source PKG PIN -> prints the path of the .dsc to unpack
fetch_source() {
  local pkg=$1 pin=$2 dir f all
  local srcdir=$DEPS_DIR/src
  mkdir -p "$srcdir"
  for dir in "$srcdir" "${DEPS_SRC_EXTRA:-}" "$REPO/../shared/deps/src"; do
    [ -n "$dir" ] && [ -d "$dir" ] || continue
    all=1
    for f in $(pinned_files "$pkg" "$pin"); do file_ok "$dir/$f" || all=0; done
    if [ $all -eq 1 ]; then
      if [ "$dir" != "$srcdir" ]; then
        for f in $(pinned_files "$pkg" "$pin"); do cp -f "$dir/$f" "$srcdir/"; done
      fi
      echo "$srcdir/${pkg}_${pin}.dsc"
      return 0
    fi
  done

  say "pinned $pkg $pin not found locally; fetching it" >&2
  if private_apt_update >&2 && (cd "$srcdir" && apt-get "${APT_OPTS[@]}" source --download-only "$pkg=$pin" >&2); then
    echo "$srcdir/${pkg}_${pin}.dsc"
    return 0
  fi

  local suite ver
  for suite in "${FALLBACK_SUITES[@]}"; do
    [ "$pkg" = imgui ] && [ "$suite" = trixie ] && continue  # trixie's imgui predates the SDL 3.2 back end
    ver=$(apt-cache "${APT_OPTS[@]}" madison "$pkg" 2>/dev/null | awk -v s="$suite" '$0 ~ s"/main Sources" {print $3; exit}')
    [ -n "$ver" ] || continue
    if (cd "$srcdir" && apt-get "${APT_OPTS[@]}" source --download-only "$pkg=$ver" >&2); then
      warn "using $pkg $ver from $suite instead of pinned $pin"
      echo "$srcdir/${pkg}_${ver}.dsc"
      return 0
    fi
  done

  local cached
  cached=$(ls -1 "$srcdir/${pkg}"_*.dsc 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -n "$cached" ]; then
    warn "offline: using cached $(basename "$cached") instead of pinned $pkg $pin"
    echo "$cached"
    return 0
  fi
  die "cannot get the source of $pkg (pinned $pin)"
}

unpack_source() {  # unpack_source DSC DEST
  local dsc=$1 dest=$2
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  dpkg-source --no-copy -x "$dsc" "$dest" >/dev/null 2>&1 || die "dpkg-source could not unpack $dsc"
}

# ---- SDL3 --------------------------------------------------------------------------------------

REQUIRED_SDL_DEFINES=(
  SDL_VIDEO_DRIVER_X11 SDL_VIDEO_DRIVER_X11_XRANDR SDL_VIDEO_DRIVER_X11_XINPUT2
  SDL_VIDEO_OPENGL_GLX SDL_VIDEO_OPENGL_EGL SDL_VIDEO_RENDER_OGL SDL_VIDEO_DRIVER_DUMMY
  SDL_AUDIO_DRIVER_ALSA SDL_AUDIO_DRIVER_PULSEAUDIO SDL_AUDIO_DRIVER_DUMMY SDL_AUDIO_DRIVER_DISK
  HAVE_LIBUDEV_H SDL_JOYSTICK_LINUX HAVE_DBUS_DBUS_H
)

build_sdl3() {
  local dsc=$1 src=$DEPS_DIR/build/sdl3-src bld=$DEPS_DIR/build/sdl3-build
  # Position-independent objects (SDL_STATIC_PIC alone leaves them position-dependent): the test tree links
  # the static library into one shared library of the whole system.
  unpack_source "$dsc" "$src"
  rm -rf "$bld" "$DEPS_DIR/prefix"
  say "configuring SDL3 (CMake's checks follow; the whole output is in $DEPS_DIR/build/sdl3-configure.log)"
  run_logged "$DEPS_DIR/build/sdl3-configure.log" '^-- ' \
    cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS_DIR/prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF \
    -DSDL_X11=ON -DSDL_OPENGL=ON -DSDL_OPENGLES=ON \
    -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_LIBUDEV=ON -DSDL_DBUS=ON \
    -DSDL_DUMMYVIDEO=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYAUDIO=ON -DSDL_DISKAUDIO=ON \
    -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_OSS=OFF \
    -DSDL_IBUS=OFF -DSDL_LIBURING=OFF -DSDL_HIDAPI_LIBUSB=OFF \
    -DSDL_CAMERA=OFF -DSDL_VULKAN=OFF -DSDL_GPU=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_RENDER_GPU=OFF \
    || { tail -n 40 "$DEPS_DIR/build/sdl3-configure.log"; die "SDL3 configure failed"; }

  # SDL's configure silently drops a back end whose headers are missing: check the ones we rely on.
  local cfg d missing=()
  cfg=$(find "$bld" -name SDL_build_config.h | head -n 1)
  [ -n "$cfg" ] || die "SDL_build_config.h not found after configure"
  for d in "${REQUIRED_SDL_DEFINES[@]}"; do
    grep -Eq "^#define $d( |$)" "$cfg" || missing+=("$d")
  done
  [ ${#missing[@]} -eq 0 ] || die "SDL3 lost back ends (missing: ${missing[*]}); are the -dev packages installed?"

  say "building SDL3 with $JOBS jobs (ninja's progress follows; the whole output is in $DEPS_DIR/build/sdl3-build.log)"
  run_logged "$DEPS_DIR/build/sdl3-build.log" '^\[[0-9]+/[0-9]+\] ' cmake --build "$bld" -j"$JOBS" \
    || { tail -n 40 "$DEPS_DIR/build/sdl3-build.log"; die "SDL3 build failed"; }
  cmake --install "$bld" > /dev/null || die "SDL3 install failed"
  [ -f "$DEPS_DIR/prefix/lib/cmake/SDL3/SDL3Config.cmake" ] || die "SDL3 installed no CMake package"
  rm -rf "$src" "$bld"
}

# ---- Dear ImGui --------------------------------------------------------------------------------

unpack_imgui() {
  local dsc=$1 dest=$DEPS_DIR/imgui
  unpack_source "$dsc" "$dest"
  local f
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp \
           backends/imgui_impl_sdl3.cpp backends/imgui_impl_opengl3.cpp backends/imgui_impl_opengl3_loader.h; do
    [ -f "$dest/$f" ] || die "Dear ImGui lacks $f"
  done
  local num
  num=$(awk '/#define IMGUI_VERSION_NUM/ {print $3; exit}' "$dest/imgui.h")
  [ -n "$num" ] && [ "$num" -ge 19200 ] || die "Dear ImGui is too old (IMGUI_VERSION_NUM=$num)"
}

# ---- main --------------------------------------------------------------------------------------

main() {
  install_packages
  mkdir -p "$DEPS_DIR"
  exec 9>"$DEPS_DIR/.lock"
  flock 9

  local key
  # The stamp names what the prepared folder was made from: the pins and the functions that build and
  # unpack them. The package list is checked on every run anyway, so adding a package rebuilds nothing.
  key="sdl=$SDL_PIN imgui=$IMGUI_PIN build=$( { declare -f build_sdl3 unpack_imgui unpack_source;
                                               echo "${REQUIRED_SDL_DEFINES[*]}"; } | sha256sum | cut -c1-16)"
  if [ -f "$DEPS_DIR/stamp" ] && [ "$(cat "$DEPS_DIR/stamp")" = "$key" ] \
     && [ -f "$DEPS_DIR/prefix/lib/libSDL3.a" ] && [ -f "$DEPS_DIR/imgui/imgui.h" ]; then
    say "dependencies ready in $DEPS_DIR"
    return 0
  fi
  rm -f "$DEPS_DIR/stamp"

  local sdl_dsc imgui_dsc
  sdl_dsc=$(fetch_source libsdl3 "$SDL_PIN")
  imgui_dsc=$(fetch_source imgui "$IMGUI_PIN")
  build_sdl3 "$sdl_dsc"
  unpack_imgui "$imgui_dsc"
  echo "$key" > "$DEPS_DIR/stamp"
  say "dependencies ready in $DEPS_DIR"
}

main "$@"
