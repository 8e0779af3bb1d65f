# What the Wine service scripts share; sourced after they set work, service, control_exe,
# generate_exe and ftp_root, and define fail.

# Waits up to $1 seconds for the command after it to succeed.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.5
    done
}

csv_count_at_least() {
    local count
    count=$(find "$ftp_root" -maxdepth 1 -name '*.csv' | wc -l)
    ((count >= $1))
}

wine_path() {
    echo "Z:$1"
}

# The service reaches the SQLite ODBC driver through Wine's odbc32, which hands the
# calls to the machine's unixODBC: it reads the DSN from the ODBCINI of the service's
# process, which Wine's service manager passes on from its own environment (it ignores
# a service's Environment value). So the DSN $1 of $work/shop.db goes into the file the
# manager names, and ODBCINI is exported as that file. The first Wine program of a
# session starts the service manager, which keeps the standard streams it was given:
# none of ctest's.
register_shop_dsn() {
    local dsn=$1 prefix manager_ini= pid environment manager_prefix driver= candidate
    wine "$control_exe" query "$service" </dev/null >/dev/null 2>&1
    prefix=$(readlink -f "${WINEPREFIX:-$HOME/.wine}")
    for pid in $(pgrep -x services.exe); do
        environment=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null) || continue
        manager_prefix=$(sed -n 's/^WINEPREFIX=//p' <<<"$environment")
        if [[ $(readlink -f "${manager_prefix:-$HOME/.wine}") == "$prefix" ]]; then
            manager_ini=$(sed -n 's/^ODBCINI=//p' <<<"$environment")
        fi
    done
    [[ -n $manager_ini ]] ||
        fail "Wine's service manager of $prefix runs without ODBCINI; end it (wineserver -k) and run again"
    export ODBCINI=$manager_ini
    for candidate in /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so; do
        [[ -f $candidate ]] && driver=$candidate && break
    done
    [[ -n $driver ]] || fail "no SQLite3 ODBC driver"
    cat >>"$ODBCINI" <<END

[$dsn]
Driver=$driver
Database=$work/shop.db
END
}

# Three days of sales up to yesterday in $work/shop.db.
generate_shop() {
    wine "$generate_exe" --output "$(wine_path "$work/shop.db")" --start "$(date -d '3 days ago' +%F)" \
        --days 3 --receipts-per-day 5 --items-per-receipt 3 --documents-per-day 1 --goods 50 \
        >/dev/null || fail "ostrel-generate"
}
