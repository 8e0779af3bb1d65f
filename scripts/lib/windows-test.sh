# The Windows build: cross-built with mingw-w64 and its tests run under Wine;
# sourced by the scripts. Everything stays under the build folder given.
#
#   ostrel_windows_build_and_test BUILD_DIR

source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
source "$(dirname "${BASH_SOURCE[0]}")/windows-deps.sh"

ostrel_windows_build_and_test() (
    set -euo pipefail
    local build_dir=$1
    local jobs
    jobs=$(nproc)
    ostrel_ensure_packages "${OSTREL_WINDOWS_PACKAGES[@]}" xvfb
    ostrel_windows_deps "$build_dir"
    build_dir=$(cd "$build_dir" && pwd)

    # The configuration window's tests draw it: Wine gets an X display of its own
    # (Xvfb) before its first program starts, so that its desktop has one too.
    local display_file xvfb_pid
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $display_file ]] && break
        sleep 0.1
    done
    export DISPLAY=:$(head -n1 "$display_file")
    rm -f "$display_file"
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT

    # One Wine prefix for the whole run, with one wineserver kept alive for it.
    export WINEPREFIX=$build_dir/wine
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # The ODBC driver manager behind Wine's odbc32 reads ODBCINI at the start of
    # each test program; one file for the run, so the tests go one at a time. Set
    # before Wine's service manager starts: a service gets the manager's environment.
    export ODBCINI=$build_dir/odbc.ini
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        wineboot --init >/dev/null 2>&1
        # The server of that first start must end first: a second one would not start.
        wineserver -w
    fi
    wineserver -p
    trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
    # Wine's service manager and its companions keep the standard streams of the
    # program that started them: started here, not by a test, or ctest would wait
    # for them at the end of that test.
    wineboot </dev/null >/dev/null 2>&1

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
    # Wine takes the user's locale, and with it the decimal separator of the export
    # files, from the Unix locale: the tests expect a point and set a comma themselves.
    export LC_ALL=C.UTF-8
    ctest --test-dir "$build_dir/build" --output-on-failure -j1
)
