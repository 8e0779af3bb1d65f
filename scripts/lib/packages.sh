# Debian packages the project needs to build, test and run; sourced by the scripts.

OSTREL_PACKAGES=(
    # build
    cmake ninja-build pkg-config g++ libgtest-dev libgmock-dev
    # Debian packages: build flags, library dependencies, the unit's exposure check, the
    # maintainer's checks and the manual pages
    dpkg-dev file systemd lintian man-db
    # back-office database: ODBC driver manager, the SQLite ODBC driver, SQLite itself
    unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3 libsqlite3-dev
    # the SQL Server ODBC driver (FreeTDS), for the login test against a stand-in server
    tdsodbc
    # transfer, password cipher, service host
    libcurl4-openssl-dev libssh-dev libsodium-dev libsystemd-dev
    # archiver
    p7zip-full
    # JSON of -status=json
    nlohmann-json3-dev
    # setup window
    qt6-base-dev libgl-dev xvfb xauth
    # Qt's own Polish texts for the standard buttons of the window's boxes
    qt6-translations-l10n
    # test servers and locales
    python3-pyftpdlib python3-openssl openssl python3-asyncssh openssh-server openssh-client locales
)

# The packages named (default: OSTREL_PACKAGES) that are not installed.
ostrel_missing_packages() {
    local package
    local packages=("$@")
    ((${#packages[@]})) || packages=("${OSTREL_PACKAGES[@]}")
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$package"
        fi
    done
}

# Installs whatever is missing of the packages named (default: OSTREL_PACKAGES);
# silent when everything is there.
ostrel_ensure_packages() {
    local missing
    mapfile -t missing < <(ostrel_missing_packages "$@")
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The Polish locale is needed for the comma decimal separator of the export files.
ostrel_ensure_locale() {
    if locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
        return 0
    fi
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo)
    fi
    if ! grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'pl_PL.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${sudo[@]}" locale-gen >/dev/null
}
