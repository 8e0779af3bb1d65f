# The Debian packages as a Debian maintainer and an administrator meet them: built with
# the Debian build flags (Release), checked by lintian, installed with apt-get, their
# manual pages rendered, one pass of a demo instance run as the user ostrel from the
# installed paths against a generated back office and an FTP server on 127.0.0.1, the
# maintainer scripts' stop and restart of instances tried with systemd stood in for, an
# instance enabled, then removed (files and links kept) and purged (what the package and
# the program made gone, an administrator's files kept). Sourced by scripts/test; needs
# root and build/tools/ostrel-generate.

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
    cmake --build build-package -j"$(nproc)" --target OstrelService OstrelServiceSetup \
        ostrel_package_docs
    rm -f build-package/ostrel-*.deb
    (cd build-package && cpack -G DEB >/dev/null)
    ls build-package/ostrel-*.deb
}

# What the test itself put on the machine beyond the packages: the administrator's files
# it planted in the home and the link of the instance it enabled.
ostrel_pkg_home=/var/lib/ostrel
ostrel_pkg_planted=(notatki.txt kopia)
ostrel_pkg_wants=/etc/systemd/system/multi-user.target.wants/OstrelSrv@PakietTest.service

ostrel_package_cleanup() {
    if [[ -n ${ostrel_pkg_ftp_pid:-} ]]; then
        kill "$ostrel_pkg_ftp_pid" 2>/dev/null || true
        wait "$ostrel_pkg_ftp_pid" 2>/dev/null || true
        ostrel_pkg_ftp_pid=
    fi
    dpkg --purge ostrel-window ostrel-service >/dev/null 2>&1 || true
    local name
    for name in "${ostrel_pkg_planted[@]}"; do
        rm -rf "${ostrel_pkg_home:?}/$name"
    done
    rmdir "$ostrel_pkg_home" 2>/dev/null || true
    rm -f "$ostrel_pkg_wants"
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

# The installed prerm and postinst with systemd stood in for (there is none running
# here): in a mount namespace of their own they see /run/systemd/system and control
# groups of running instances, and deb-systemd-invoke and systemctl only note their
# arguments. Prints the calls and what prerm left for postinst, one per line.
ostrel_package_maintscripts() {  # ostrel_package_maintscripts WORK PRERM-ARGS -- POSTINST-ARGS
    local work=$1
    shift
    mkdir -p "$work/bin"
    local tool
    for tool in deb-systemd-invoke systemctl; do
        printf '#!/bin/sh\necho "%s $*" >>"$OSTREL_CALLS"\n' "$tool" >"$work/bin/$tool"
        chmod 0755 "$work/bin/$tool"
    done
    rm -f "$work/calls"
    unshare -m bash -c '
        set -e
        work=$1
        shift
        mount -t tmpfs tmpfs /run
        mkdir -p /run/systemd/system
        mount -t tmpfs tmpfs /sys/fs/cgroup
        slice=/sys/fs/cgroup/unified/system.slice/system-OstrelSrv.slice
        mkdir -p "$slice/OstrelSrv@Sklep1.service" "$slice/OstrelSrv@Sklep2.service"
        export PATH="$work/bin:$PATH" OSTREL_CALLS="$work/calls" DPKG_MAINTSCRIPT_PACKAGE=ostrel-service \
            LC_ALL=C
        prerm=()
        while [[ $1 != -- ]]; do prerm+=("$1"); shift; done
        shift
        sh /var/lib/dpkg/info/ostrel-service.prerm "${prerm[@]}"
        if [[ -e /run/ostrel-service.restart ]]; then
            sed "s/^/noted: /" /run/ostrel-service.restart >>"$OSTREL_CALLS"
        fi
        rmdir "$slice"/*.service
        sh /var/lib/dpkg/info/ostrel-service.postinst "$@"
        if [[ -e /run/ostrel-service.restart ]]; then
            echo "left: /run/ostrel-service.restart" >>"$OSTREL_CALLS"
        fi
    ' _ "$work" "$@"
    cat "$work/calls"
}

ostrel_package_test_steps() {
    local home=$ostrel_pkg_home
    local work=$ostrel_pkg_work
    ostrel_build_packages
    local debs=(build-package/ostrel-service_*.deb build-package/ostrel-window_*.deb)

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

    local status=0
    lintian --tag-display-limit 0 --fail-on error,warning "${debs[@]}" >"$work/lintian.out" 2>&1 ||
        status=$?
    check "lintian reports no error or warning on either package (status $status)" test "$status" -eq 0
    grep -E '^[EW]:' "$work/lintian.out" || true

    if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        "${debs[@]/#/./}" >/dev/null; then
        echo "FAILED: apt-get install ${debs[*]}"
        return 1
    fi
    # The packages' files (not folders), for the check after the purge.
    local path
    dpkg-query -L ostrel-service ostrel-window | while read -r path; do
        [[ -d $path && ! -L $path ]] || printf '%s\n' "$path"
    done >"$work/package-files"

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

    # The manual pages render without a warning and show every switch --help lists and
    # every key of the README's table.
    local page
    for page in /usr/share/man/man8/OstrelService.8.gz /usr/share/man/man1/OstrelServiceSetup.1.gz; do
        check "man -l $page renders without warnings" bash -c \
            'out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) &&
             [[ -z $out ]] && LC_ALL=C.UTF-8 man -l "$1" 2>/dev/null | grep -q "^NAME"' _ "$page"
    done
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l /usr/share/man/man8/OstrelService.8.gz >"$work/man8.txt" 2>/dev/null
    local missing=()
    local item
    while read -r item; do
        grep -qF -- "$item" "$work/man8.txt" || missing+=("$item")
    done < <(/usr/bin/OstrelService --help | sed -n 's/^  \(-[^ ,]*\).*/\1/p'
             sed -n '/^### Configuration keys/,/^#/s/^| `\([A-Za-z]*\)` |.*/\1/p' README.md)
    check "OstrelService(8) shows every switch and key (missing: ${missing[*]:-none})" \
        test "${#missing[@]}" -eq 0

    # A demo instance: its configuration in the home, its back office and export folder
    # outside it, as the README advises.
    local instance=PakietTest
    local data=$work/data
    chmod 0755 "$work"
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

    status=0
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
    check "the window's log belongs to ostrel" \
        bash -c "stat -c %U $home/SrvKonf$instance.log | grep -qx ostrel"

    # prerm stops the instances on an upgrade and notes the running ones (Sklep1 and
    # Sklep2 have control groups; the enabled PakietTest does not run); postinst starts
    # again exactly those.
    systemctl enable "OstrelSrv@$instance" >/dev/null 2>&1 ||
        { mkdir -p "${ostrel_pkg_wants%/*}" && ln -sfn /lib/systemd/system/OstrelSrv@.service "$ostrel_pkg_wants"; }
    check "OstrelSrv@$instance is enabled" test -L "$ostrel_pkg_wants"
    local calls expected
    if unshare -m true 2>/dev/null; then
        calls=$(ostrel_package_maintscripts "$work" upgrade 1.0.0.0-1 -- configure 1.0.0.0-1)
        expected=$(printf '%s\n' "deb-systemd-invoke stop OstrelSrv@*.service" \
            "noted: OstrelSrv@Sklep1.service" "noted: OstrelSrv@Sklep2.service" \
            "systemctl --system daemon-reload" \
            "deb-systemd-invoke restart OstrelSrv@Sklep1.service OstrelSrv@Sklep2.service")
        check "an upgrade stops the instances and starts again the ones that ran" \
            test "$calls" = "$expected"
        [[ $calls == "$expected" ]] || printf 'calls:\n%s\n' "$calls"
    else
        echo "skipped: the maintainer scripts' stop and restart (no mount namespace here)"
    fi

    apt-get -o DPkg::Lock::Timeout=900 remove -y -qq ostrel-window ostrel-service >/dev/null
    check "remove keeps the instance's files" test -f "$home/BrovikSrv$instance.conf"
    check "remove takes the program away" test ! -e /usr/bin/OstrelService
    check "remove keeps the enabled instance's link" test -L "$ostrel_pkg_wants"

    # Besides what the pass and the window made: the other names the program writes, a
    # link and a FIFO at such names (removed, never followed or opened), and an
    # administrator's files, which stay.
    local made=("BrovikSrv$instance.conf_old" "BrovikSrv$instance.conf.Ab12Cd" BrovikSrv.key
        BrovikSrv.key.Zx98Yw "BrovikSrv$instance.state" "BrovikSrv$instance.state.Qw12Er"
        "BrovikSrv$instance.lock" "Service${instance}.log" "Service${instance}_2.log"
        "Service${instance}_2026-01-02_03-04-05-006" "SrvKonf${instance}_2026-01-02_03-04-05-006.log"
        test.txt Keys/known_hosts Keys/Private.ssl)
    local name
    mkdir -p "$home/Keys" "$home/kopia"
    for name in "${made[@]}"; do
        : >"$home/$name"
    done
    echo kept >"$work/outside"
    ln -s "$work/outside" "$home/BrovikSrvLink.conf"
    mkfifo "$home/BrovikSrvFifo.lock"
    echo notes >"$home/notatki.txt"
    cp "$home/BrovikSrv$instance.conf" "$home/kopia/"
    chown -R ostrel:ostrel "$home"

    status=0
    timeout 60 dpkg --purge ostrel-window ostrel-service >"$work/purge.out" 2>&1 || status=$?
    check "purge succeeds (status $status)" test "$status" -eq 0
    check "purge says the home is kept and what it holds" \
        grep -q "$home is kept.*kopia.*notatki.txt" "$work/purge.out"
    local left
    left=$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')
    check "purge leaves only the administrator's files in the home (left: $left)" \
        test "$left" = "./kopia ./kopia/BrovikSrv$instance.conf ./notatki.txt "
    check "purge leaves the target of a link in the home alone" grep -qx kept "$work/outside"
    left=$(find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled -name 'OstrelSrv@*' 2>/dev/null)
    check "purge removes the enabled instance's link (left: ${left:-none})" test -z "$left"
    left=$(while read -r path; do [[ -e $path || -L $path ]] && printf '%s ' "$path"; done <"$work/package-files")
    check "no file of the packages is left (left: ${left:-none})" test -z "$left"
    check "the user ostrel stays, as documented" bash -c 'getent passwd ostrel >/dev/null'
    for name in "${ostrel_pkg_planted[@]}"; do
        rm -rf "${home:?}/$name"
    done
    rmdir "$home"

    # A home that holds only what the program made goes with the purge, silently.
    DEBIAN_FRONTEND=noninteractive dpkg -i "${debs[0]}" >/dev/null
    for name in "BrovikSrv$instance.conf" BrovikSrv.key "Service${instance}_2026-01-02.log" Keys/known_hosts; do
        mkdir -p "$home/Keys"
        : >"$home/$name"
    done
    dpkg --purge ostrel-service >"$work/purge.out" 2>&1
    check "purge removes a home that held only the program's files" test ! -e "$home"
    check "and says nothing about it" bash -c "! grep -q 'is kept' '$work/purge.out'"
    return "$fail"
}
