#!/bin/bash
# The MSI under Wine's msiexec, as an administrator uses it: an MSI of a lower version
# installed with INSTANCE= (the program under Program Files, the service registered with
# its home under ProgramData and recorded with it, the Event Log source, the menu's
# shortcut), configured with -config -n= alone, started (files of a generated back office
# arrive on a real FTP server), upgraded by the MSI of the build (the service kept and
# running again; the lower version then refused), then removed with msiexec /x without
# INSTANCE (service, program and event source gone, the home kept). Run by ctest in the
# Windows build, with WINEPREFIX and a kept wineserver from scripts/lib/windows-test.sh.
#
#   msi_under_wine.sh MSI BUILD_MSI_SCRIPT WXS STAGE_DIR ostrel-generate.exe
#                     ostrel_service_control.exe ftp_server.py

set -euo pipefail

msi=$1
build_msi=$2
wxs=$3
stage=$4
generate_exe=$5
control_exe=$6
ftp_script=$7

instance=MsiT$$
service=OstrelSrv$instance
work=$(mktemp -d /tmp/ostrel-msi-wine.XXXXXX)
prefix=$(readlink -f "${WINEPREFIX:-$HOME/.wine}")
program_dir="$prefix/drive_c/Program Files/Ostrel"
program='C:\Program Files\Ostrel\OstrelService.exe'
home="$prefix/drive_c/ProgramData/Ostrel/$instance"
services_key='HKLM\SYSTEM\CurrentControlSet\Services'
ftp_root=$work/ftp
mkdir -p "$ftp_root"
# The menu's shortcut stays inside Wine: no menu entries of the desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

# Removes every installed version of the product, by its product code: each build of
# the MSI has a new one.
remove_installed_products() {
    local code
    for code in $(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null |
        tr -d '\r' | grep -o '{[0-9A-F-]*}$'); do
        if wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" \
            /v DisplayName 2>/dev/null | grep -q 'Brovik Service'; then
            wine msiexec /x "$code" /qn >/dev/null 2>&1 || true
        fi
    done
}

ftp_pid=
installed=
cleanup() {
    if [[ -n $installed ]]; then
        remove_installed_products
    fi
    if [[ -n $ftp_pid ]]; then
        kill "$ftp_pid" 2>/dev/null || true
        wait "$ftp_pid" 2>/dev/null || true
    fi
    if [[ -n ${dsn:-} && -f ${ODBCINI:-} ]]; then
        sed -i "/^\[$dsn\]\$/,/^Database=/d" "$ODBCINI"
    fi
    rm -rf "$work" "$home"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- service log:" >&2
    cat "$home"/Service"$instance"*.log >&2 2>/dev/null || true
    echo "--- FTP root:" >&2
    ls -l "$ftp_root" >&2 || true
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

state() {
    wine "$control_exe" query "$service" 2>/dev/null | tr -d '\r'
}

# One value of the registry, or nothing.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# The menu's shortcut: the machine's menu, or under Wine the user's.
shortcut_arguments() {
    local link
    link=$(find "$prefix/drive_c" -path '*/Start Menu/Programs/Brovik Service/Konfiguracja uslugi Brovik.lnk' | head -1)
    [[ -n $link ]] && tr -d '\0' <"$link" | grep -ao -- '-setup -n=[A-Za-z0-9]*'
}

# Left by an interrupted run: the test starts without the product.
remove_installed_products

# The lower version: the same program in an MSI of version 0.9.0.
old_msi=$work/ostrel-service-0.9.0-x64.msi
bash "$build_msi" "$wxs" "$stage" 0.9.0 "$old_msi" || fail "building the lower version's MSI"

dsn=OstrelWineMsi$$
register_shop_dsn "$dsn"
generate_shop

# Installed silently with the instance.
wine msiexec /i "$old_msi" /qn "INSTANCE=$instance" >/dev/null 2>&1 || fail "msiexec /i: status $?"
installed=$old_msi
[[ -f $program_dir/OstrelService.exe ]] || fail "no program under Program Files"
[[ $(state) == STOPPED* ]] || fail "service after install: $(state)"
[[ -d $home ]] || fail "no home under ProgramData"
[[ $(reg_value "$services_key\\$service\\Parameters" Home) == "C:/ProgramData/Ostrel/$instance" ]] ||
    fail "home not recorded: $(reg_value "$services_key\\$service\\Parameters" Home)"
[[ $(reg_value "$services_key\\$service" ImagePath) == *"-home=C:/ProgramData/Ostrel/$instance"* ]] ||
    fail "service command line: $(reg_value "$services_key\\$service" ImagePath)"
[[ $(reg_value "$services_key\\EventLog\\Application\\$service" EventMessageFile) == "$program" ]] ||
    fail "no event source"
[[ $(shortcut_arguments) == "-setup -n=$instance" ]] || fail "no shortcut in the menu"

# Configured without -home: the configuration goes into the recorded home.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password="Hasło-$$"
/usr/bin/python3 "$ftp_script" --port "$port" --root "$ftp_root" --user sklep \
    --password "$password" &
ftp_pid=$!
wait_until 20 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "FTP server did not start"
mkdir -p "$home/eksport"
printf '%s\n' "$password" | wine "$program" "-n=$instance" -config \
    "NazwaPolaczenia=$dsn" Uzytkownik=test IleMinutOczekiwaniaPrzedStartem=0 \
    CoIleSekundWymianaDanych=1 "KatalogEksp=C:/ProgramData/Ostrel/$instance/eksport/" \
    Archiwizacja=0 CzestoscWysylki=0 CzySFtp=0 FtpHost=127.0.0.1 "FtpPort=$port" FtpUser=sklep \
    FtpHaslo FtpFolder=./ FtpTrybPasywny=1 FtpTimeout=10000 >/dev/null || fail "-config"
[[ -f $home/BrovikSrv$instance.conf ]] || fail "-config did not write into the recorded home"
[[ ! -e $program_dir/BrovikSrv$instance.conf ]] || fail "-config wrote beside the program"

wine "$control_exe" start "$service" >/dev/null || fail "start"
wait_until 90 csv_count_at_least 3 || fail "the export files did not arrive"
wine "$program" "-n=$instance" -status >"$work/status.out" 2>&1 || fail "-status: status $?"
grep -qF "Ostatni wyeksportowany dzień (Konfig): $(date -d yesterday +%F)" "$work/status.out" ||
    fail "-status does not read the service's home: $(cat "$work/status.out")"

# Upgraded by the build's MSI without INSTANCE: the service kept, running again.
starts_before=$(cat "$home"/Service"$instance"*.log | grep -cF "|INFO   |Rozpoczęto pracę usługi")
wine msiexec /i "$msi" /qn >/dev/null 2>&1 || fail "upgrade: status $?"
installed=$msi
wait_until 60 bash -c "[[ \$(wine '$control_exe' query '$service' 2>/dev/null | tr -d '\r') == RUNNING ]]" ||
    fail "service after upgrade: $(state)"
# The log reaches its file within a second of a line.
wait_until 10 bash -c "(( \$(cat '$home'/Service'$instance'*.log | grep -cF '|INFO   |Rozpoczęto pracę usługi') == $starts_before + 1 ))" ||
    fail "the service was not restarted by the upgrade"
[[ $(reg_value "$services_key\\$service\\Parameters" RestartAfterUpgrade) == "" ]] ||
    fail "the restart mark stayed"
[[ $(shortcut_arguments) == "-setup -n=$instance" ]] || fail "the upgrade lost the menu's shortcut"
status=0
wine msiexec /x "$old_msi" /qn >/dev/null 2>&1 || status=$?
((status != 0)) || fail "the lower version is still installed beside the upgrade"
# The lower version again is refused and changes nothing.
status=0
wine msiexec /i "$old_msi" /qn >/dev/null 2>&1 || status=$?
((status != 0)) || fail "the lower version was installed over the upgrade"
[[ $(state) == RUNNING ]] || fail "service after the refused downgrade: $(state)"

# Removed without INSTANCE: service, program and event source gone, the home kept.
wine msiexec /x "$msi" /qn >/dev/null 2>&1 || fail "msiexec /x: status $?"
installed=
[[ $(state) == MISSING ]] || fail "service after removal: $(state)"
[[ ! -e $program_dir/OstrelService.exe ]] || fail "program left after removal"
[[ -z $(shortcut_arguments) ]] || fail "shortcut left after removal"
[[ -z $(reg_value "$services_key\\EventLog\\Application\\$service" EventMessageFile) ]] ||
    fail "event source left after removal"
[[ -f $home/BrovikSrv$instance.conf ]] || fail "removal took the home's configuration"
ls "$home"/Service"$instance"*.log >/dev/null 2>&1 || fail "removal took the home's logs"
echo "OK"
