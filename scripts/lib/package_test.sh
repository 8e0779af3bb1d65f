# The Debian packages as an administrator uses them: built with the Debian build flags
# (Release), installed with apt-get, one pass of a demo instance run as the user ostrel
# from the installed paths against a generated back office and an FTP server on
# 127.0.0.1, then removed (files kept) and purged (files gone). Sourced by scripts/test;
# needs root and build/tools/ostrel-generate.

ostrel_build_packages() {
    local flags=()
    local name
    for name in CFLAGS CXXFLAGS CPPFLAGS LDFLAGS; do
        flags+=("$name=$(dpkg-buildflags --get "$name")")
    done
    # CPPFLAGS are not read by CMake; they belong with the compiler flags.
    env "${flags[@]}" bash -c 'CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS" \
        cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DOSTREL_BUILD_TESTS=OFF -DOSTREL_DEFAULT_HOME=/var/lib/ostrel \
            -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null'
    cmake --build build-package -j"$(nproc)" --target OstrelService OstrelServiceSetup
    rm -f build-package/ostrel-*.deb
    (cd build-package && cpack -G DEB >/dev/null)
    ls build-package/ostrel-*.deb
}

ostrel_package_cleanup() {
    if [[ -n ${ostrel_pkg_ftp_pid:-} ]]; then
        kill "$ostrel_pkg_ftp_pid" 2>/dev/null || true
        wait "$ostrel_pkg_ftp_pid" 2>/dev/null || true
        ostrel_pkg_ftp_pid=
    fi
    dpkg --purge ostrel-window ostrel-service >/dev/null 2>&1 || true
    [[ -n ${ostrel_pkg_work:-} ]] && rm -rf "$ostrel_pkg_work"
    ostrel_pkg_work=
}

ostrel_package_test() {
    if [[ $(id -u) -ne 0 ]]; then
        echo "package test skipped: it installs packages and needs root"
        return 0
    fi
    if dpkg-query -W -f='${Status}' ostrel-service 2>/dev/null | grep -q 'ok installed'; then
        echo "package test skipped: ostrel-service is installed on this machine and stays untouched"
        return 0
    fi
    ostrel_pkg_work=$(mktemp -d)
    ostrel_pkg_ftp_pid=
    trap ostrel_package_cleanup EXIT
    local status=0
    ostrel_package_test_steps || status=$?
    ostrel_package_cleanup
    trap - EXIT
    return "$status"
}

ostrel_package_test_steps() {
    local home=/var/lib/ostrel
    local work=$ostrel_pkg_work
    ostrel_build_packages
    local debs=(build-package/ostrel-service_*.deb build-package/ostrel-window_*.deb)
    if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        "${debs[@]/#/./}" >/dev/null; then
        echo "FAILED: apt-get install ${debs[*]}"
        return 1
    fi

    local fail=0
    check() {  # check DESCRIPTION COMMAND...
        local what=$1
        shift
        if "$@"; then
            echo "ok: $what"
        else
            echo "FAILED: $what"
            fail=1
        fi
    }
    check "user ostrel exists" bash -c 'getent passwd ostrel >/dev/null'
    check "home $home is ostrel:ostrel 0750" \
        test "$(stat -c '%U:%G %a' "$home")" = "ostrel:ostrel 750"
    check "installed service links no Qt or X" \
        bash -c 'ldd /usr/bin/OstrelService >/dev/null && ! ldd /usr/bin/OstrelService | grep -Eq "libQt|libX11|libxcb|libGL|not found"'
    check "installed window finds its libraries" \
        bash -c 'ldd /usr/bin/OstrelServiceSetup >/dev/null && ! ldd /usr/bin/OstrelServiceSetup | grep -q "not found"'
    local exposure
    exposure=$(systemd-analyze security --offline=yes /usr/lib/systemd/system/OstrelSrv@.service 2>&1 |
        sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
    echo "exposure of the installed unit: ${exposure:-unknown}"
    check "exposure $exposure <= 2.0" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'

    # A demo instance in the home, as the service user has it.
    local instance=PakietTest
    local data=$home/$instance
    mkdir -p "$data/eksport" "$work/ftp"
    build/tools/ostrel-generate --output "$data/backoffice.db" --replace --start "$(date -d '-3 days' +%F)" \
        --days 3 --receipts-per-day 20 --documents-per-day 2 \
        --dsn OstrelPakiet --odbc-ini "$data/odbc.ini" >/dev/null
    local port
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '%s\r\n' "NazwaPolaczenia=OstrelPakiet" "Uzytkownik=test" "IleMinutOczekiwaniaPrzedStartem=0" \
        "KatalogEksp=$data/eksport/" "Archiwizacja=0" "CzySFtp=0" "FtpHost=127.0.0.1" "FtpPort=$port" \
        "FtpUser=anonymous" "FtpFolder=./" "FtpTimeout=10000" >"$home/BrovikSrv$instance.conf"
    chown -R ostrel:ostrel "$data" "$home/BrovikSrv$instance.conf"
    chmod 0600 "$home/BrovikSrv$instance.conf"

    /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -w -d "$work/ftp" >"$work/ftp.log" 2>&1 &
    ostrel_pkg_ftp_pid=$!
    for _ in $(seq 50); do
        /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
        sleep 0.1
    done

    local status=0
    runuser -u ostrel -- env ODBCINI="$data/odbc.ini" /usr/bin/OstrelService -n=$instance -once \
        >"$work/once.out" 2>&1 || status=$?
    check "-once as ostrel from /usr/bin exits 0 (got $status)" test "$status" -eq 0
    local csv inf
    csv=$(find "$work/ftp" -name '*.csv' | wc -l)
    inf=$(find "$work/ftp" -name '*.inf' | wc -l)
    check "3 data and 3 info files arrived (got $csv and $inf)" test "$csv" -eq 3 -a "$inf" -eq 3
    check "the log is in the home and belongs to ostrel" \
        bash -c "stat -c %U $home/Service${instance}_*.log | grep -qx ostrel"
    if ((fail)); then
        cat "$work/once.out"
        cat "$home"/Service${instance}_*.log 2>/dev/null | tail -20
    fi

    kill "$ostrel_pkg_ftp_pid" 2>/dev/null || true

    # An administrator opens the window with sudo: "-setup" starts the installed window
    # program, which runs until the time limit ends it; its log goes to ostrel.
    status=0
    QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/OstrelService -n=$instance -setup \
        >"$work/setup.out" 2>&1 || status=$?
    check "-setup runs the installed window (ended by the time limit: $status)" test "$status" -eq 124
    check "the window's log written by root belongs to ostrel" \
        bash -c "stat -c %U $home/SrvKonf$instance.log | grep -qx ostrel"

    apt-get -o DPkg::Lock::Timeout=900 remove -y -qq ostrel-window ostrel-service >/dev/null
    check "remove keeps the instance's files" test -f "$home/BrovikSrv$instance.conf"
    check "remove takes the program away" test ! -e /usr/bin/OstrelService
    dpkg --purge ostrel-window ostrel-service >/dev/null 2>&1
    check "purge deletes the home" test ! -e "$home"
    return "$fail"
}
