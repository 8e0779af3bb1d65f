# The Windows build: cross-built with mingw-w64 and its tests run under Wine;
# sourced by the scripts. Everything stays under the build folder given.
#
#   ostrel_windows_build_and_test BUILD_DIR

source "$(dirname "${BASH_SOURCE[0]}")/windows-deps.sh"

ostrel_windows_build_and_test() (
    set -euo pipefail
    local build_dir=$1
    local jobs
    jobs=$(nproc)
    ostrel_windows_deps "$build_dir"
    build_dir=$(cd "$build_dir" && pwd)

    # One Wine prefix for the whole run, with one wineserver kept alive for it.
    export WINEPREFIX=$build_dir/wine
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine takes the user's locale, and with it the decimal separator of the export
    # files, from the Unix locale (a change of it rewrites the prefix at the next
    # start): one locale for the whole run; the tests expect a point and set a comma
    # themselves.
    export LC_ALL=C.UTF-8
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        wineboot --init >/dev/null 2>&1
    fi
    wineserver -p
    # The prefix's own processes (services.exe, ...) start here rather than in the
    # first test, whose output pipe they would hold open to the end of the run.
    wineboot >/dev/null 2>&1
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

    # The Windows 7-Zip console program of the npm package 7zip-bin (npm checks
    # the package against the registry's integrity hash).
    local seven_zip=$build_dir/7zip/package/win/x64/7za.exe
    if [[ ! -f $seven_zip ]]; then
        mkdir -p "$build_dir/7zip"
        (cd "$build_dir/7zip" && npm pack --silent 7zip-bin@5.2.0 >/dev/null &&
            tar xzf 7zip-bin-5.2.0.tgz package/win/x64/7za.exe)
    fi

    echo "== Windows build"
    cmake -S . -B "$build_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DOSTREL_WINDOWS_DEPS="$build_dir/deps/prefix" \
        -DOSTREL_WINDOWS_7ZA="$seven_zip" >/dev/null
    cmake --build "$build_dir/build" -j"$jobs"

    echo "== Windows tests under Wine"
    # The ODBC driver manager behind Wine's odbc32 reads ODBCINI at the start of
    # each test program; one file for the run, so the tests go one at a time.
    export ODBCINI=$build_dir/odbc.ini
    ctest --test-dir "$build_dir/build" --output-on-failure -j1
)
