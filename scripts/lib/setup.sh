# Shared set-up for scripts/run and scripts/test: Debian packages, the Windows builds of
# RE2, utf8proc and nlohmann/json, and a ready Wine prefix. Every step is cached and
# safe to repeat. Source this file; it defines functions and variables only.

TARROWIND_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TARROWIND_CACHE=${TARROWIND_CACHE:-${HOME:-/root}/.cache/tarrowind}
TARROWIND_DEPS=$TARROWIND_CACHE/mingw64
TARROWIND_WINE_TEMPLATE=$TARROWIND_CACHE/wine-template
export TARROWIND_CACHE TARROWIND_DEPS TARROWIND_WINE_TEMPLATE

TARROWIND_PACKAGES=(
    cmake ninja-build g++ make pkg-config git
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    wine wine64 xvfb xauth x11-utils imagemagick zip unzip
    gcc-mingw-w64-x86-64-posix-runtime mingw-w64-common
    libre2-dev libutf8proc-dev nlohmann-json3-dev libssl-dev libgtest-dev libbenchmark-dev googletest
    dpkg-dev unicode-data python3 python3-six perl yt-dlp locales fonts-noto-cjk
)

log() { printf '==> %s\n' "$*" >&2; }

# Installs the Debian packages that are missing (needs root).
install_packages() {
    local missing=()
    local p
    for p in "${TARROWIND_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Makes the Debian source archive reachable for `apt-get source`, next to the binary one.
enable_deb_src() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src ' /etc/apt/sources.list; then
        return 0
    fi
    log "adding deb-src entries"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/tarrowind-src.sources >/dev/null
    else
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/tarrowind-src.list >/dev/null
    fi
    $sudo apt-get update -qq
}

# Cross-builds RE2 and utf8proc from Debian's sources into $TARROWIND_DEPS and copies
# the header-only nlohmann/json next to them.
build_windows_deps() {
    local stamp=$TARROWIND_DEPS/.complete-v1
    [ -f "$stamp" ] && return 0
    enable_deb_src
    log "cross-building RE2 and utf8proc into $TARROWIND_DEPS"
    local src=$TARROWIND_CACHE/src
    rm -rf "$src" "$TARROWIND_DEPS"
    mkdir -p "$src" "$TARROWIND_DEPS/include"
    (cd "$src" && apt-get source -qq re2 utf8proc >/dev/null 2>&1) || { log "apt-get source failed"; return 1; }
    local toolchain=$TARROWIND_ROOT/cmake/mingw-w64.cmake
    local re2dir utf8dir
    re2dir=$(find "$src" -maxdepth 1 -type d -name 're2-*' | head -n 1)
    utf8dir=$(find "$src" -maxdepth 1 -type d -name 'utf8proc-*' | head -n 1)

    # The source tarball leaves out three generated tables; RE2's own Makefile rebuilds
    # them from Debian's Unicode data.
    (cd "$re2dir" && sed -i 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' re2/unicode.py &&
        make -s REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc >/dev/null)
    cmake -S "$re2dir" -B "$re2dir/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF \
        -DCMAKE_INSTALL_PREFIX="$TARROWIND_DEPS" >/dev/null
    cmake --build "$re2dir/build-mingw" -j2 >/dev/null
    cmake --install "$re2dir/build-mingw" >/dev/null

    cmake -S "$utf8dir" -B "$utf8dir/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DUTF8PROC_INSTALL=ON \
        -DCMAKE_INSTALL_PREFIX="$TARROWIND_DEPS" >/dev/null
    cmake --build "$utf8dir/build-mingw" -j2 >/dev/null
    cmake --install "$utf8dir/build-mingw" >/dev/null

    cp -r /usr/include/nlohmann "$TARROWIND_DEPS/include/"

    touch "$stamp"
}

# The licences of everything linked into tarrowind.exe, shipped in its zip.
collect_licenses() {
    local lic=$TARROWIND_DEPS/licenses
    [ -f "$TARROWIND_DEPS/.licenses-v1" ] && return 0
    local src=$TARROWIND_CACHE/src re2dir utf8dir
    re2dir=$(find "$src" -maxdepth 1 -type d -name 're2-*' | head -n 1)
    utf8dir=$(find "$src" -maxdepth 1 -type d -name 'utf8proc-*' | head -n 1)
    mkdir -p "$lic"
    cp "$re2dir/LICENSE" "$lic/RE2.txt"
    cp "$utf8dir/LICENSE.md" "$lic/utf8proc.txt"
    cp /usr/share/doc/nlohmann-json3-dev/copyright "$lic/nlohmann-json.txt"
    cp /usr/share/doc/mingw-w64-common/copyright "$lic/mingw-w64-runtime-and-winpthreads.txt"
    cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$lic/gcc-runtime-libstdc++.txt"
    touch "$TARROWIND_DEPS/.licenses-v1"
}

# The locales whose display language the program speaks, compiled into the cache: Wine
# takes a program's display language from LC_MESSAGES, and glibc finds them through
# LOCPATH, so nothing is written outside the cache.
TARROWIND_LOCALES=$TARROWIND_CACHE/locales
export TARROWIND_LOCALES
make_locales() {
    local l
    for l in zh_CN pt_BR es_MX; do
        [ -d "$TARROWIND_LOCALES/$l.UTF-8" ] && continue
        mkdir -p "$TARROWIND_LOCALES"
        localedef -i "$l" -f UTF-8 "$TARROWIND_LOCALES/$l.UTF-8" >/dev/null 2>&1 ||
            [ -d "$TARROWIND_LOCALES/$l.UTF-8" ] || { log "localedef $l failed"; return 1; }
    done
}

# A Wine prefix with the settings every run needs: no crash dialog, quiet debugging, a
# virtual desktop so closing windows never stalls without a window manager, and Chinese
# text drawn from Debian's Noto CJK font where Windows would link its own UI font.
make_wine_template() {
    local stamp=$TARROWIND_WINE_TEMPLATE/.complete-v2
    [ -f "$stamp" ] && return 0
    log "creating the Wine template prefix"
    rm -rf "$TARROWIND_WINE_TEMPLATE"
    (
        export WINEPREFIX=$TARROWIND_WINE_TEMPLATE WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        unset DISPLAY
        wineboot -i >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x900 /f >/dev/null
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
            /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0MSYH.TTC,Microsoft YaHei UI' /f >/dev/null
        wineserver -w
    )
    touch "$stamp"
}

# Debian's current yt-dlp (the unstable suite's, pinned), unpacked into the cache for the
# host tests, which run it on this machine's Python with PYTHONPATH. apt reads a sources
# list of its own (the machine's Debian entry with the suite changed) and keeps its lists
# and caches in the cache folder, so nothing on the machine changes and nothing is
# installed. $TARROWIND_YTDLP_CURRENT links to the unpacked version the tests run.
TARROWIND_YTDLP_VERSION=2026.10.26-1
TARROWIND_YTDLP_CURRENT=$TARROWIND_CACHE/yt-dlp-current
export TARROWIND_YTDLP_CURRENT
fetch_current_ytdlp() {
    local dir=$TARROWIND_CACHE/yt-dlp-$TARROWIND_YTDLP_VERSION
    if [ ! -f "$dir/.complete" ]; then
        log "fetching Debian's yt-dlp $TARROWIND_YTDLP_VERSION into $dir"
        local apt=$TARROWIND_CACHE/apt-unstable
        rm -rf "$apt" "$dir"
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/deb" "$dir"
        # The first entry of the main archive, as deb822 whichever format the machine uses.
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*\/debian\/?([ \n]|$)/ { print; exit }' \
                /etc/apt/sources.list.d/debian.sources |
                sed -e 's/^Types:.*/Types: deb/' -e 's/^Suites:.*/Suites: unstable/' >"$apt/unstable.sources"
        else
            awk '$1 == "deb" && $0 !~ /security/ {
                     i = 2; opts = ""
                     if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; opts = $2; for (j = 3; j <= i; j++) opts = opts " " $j; i++ }
                     printf "Types: deb\nURIs: %s\nSuites: unstable\nComponents: main\n", $i
                     if (opts ~ /signed-by=/) { sub(/.*signed-by=/, "", opts); sub(/[] ].*/, "", opts); printf "Signed-By: %s\n", opts }
                     exit
                 }' /etc/apt/sources.list >"$apt/unstable.sources"
        fi
        grep -q '^URIs:' "$apt/unstable.sources" || { log "no Debian entry to take the unstable suite from"; return 1; }
        local opts=(-o Dir::Etc::sourcelist="$apt/unstable.sources" -o Dir::Etc::sourceparts=-
                    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
        # As root apt fetches as its _apt user, which may not write into the cache.
        [ "$(id -u)" -eq 0 ] && opts+=(-o APT::Sandbox::User=root)
        apt-get -qq "${opts[@]}" update >/dev/null || { log "apt-get update (unstable) failed"; return 1; }
        (cd "$apt/deb" && apt-get -qq "${opts[@]}" download "yt-dlp=$TARROWIND_YTDLP_VERSION" >/dev/null) ||
            { log "apt-get download yt-dlp=$TARROWIND_YTDLP_VERSION failed"; return 1; }
        dpkg-deb -x "$apt"/deb/yt-dlp_*.deb "$dir" || { log "dpkg-deb -x failed"; return 1; }
        rm -rf "$apt"
        touch "$dir/.complete"
    fi
    ln -sfn "$dir" "$TARROWIND_YTDLP_CURRENT"
    PYTHONPATH=$dir/usr/lib/python3/dist-packages /usr/bin/python3 -m yt_dlp --version >/dev/null ||
        { log "Debian's yt-dlp $TARROWIND_YTDLP_VERSION does not run on /usr/bin/python3"; return 1; }
}

configure_and_build() {
    local preset=$1
    shift
    if [ ! -f "$TARROWIND_ROOT/build/$preset/build.ninja" ]; then
        cmake --preset "$preset" -S "$TARROWIND_ROOT" >/dev/null || return 1
    fi
    cmake --build --preset "$preset" -j2 "$@"
}

setup_all() {
    install_packages && build_windows_deps && collect_licenses && make_locales && make_wine_template &&
        fetch_current_ytdlp
}

# Starts Xvfb on a free display when none is set; sets TARROWIND_XVFB_PID. Xvfb picks the
# display number itself (-displayfd), so two runs started at once never share one and
# neither ends up on a display that the other's clean-up takes away.
start_xvfb_if_needed() {
    TARROWIND_XVFB_PID=""
    [ -n "${DISPLAY:-}" ] && return 0
    local numberFile n i
    numberFile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
    TARROWIND_XVFB_PID=$!
    for i in $(seq 100); do
        n=$(tr -dc 0-9 <"$numberFile")
        [ -n "$n" ] && break
        kill -0 "$TARROWIND_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numberFile"
    if [ -z "$n" ]; then
        log "Xvfb did not start"
        stop_xvfb
        return 1
    fi
    export DISPLAY=":$n"
    return 0
}

stop_xvfb() {
    if [ -n "${TARROWIND_XVFB_PID:-}" ]; then
        kill "$TARROWIND_XVFB_PID" 2>/dev/null
        wait "$TARROWIND_XVFB_PID" 2>/dev/null
        TARROWIND_XVFB_PID=""
    fi
}
