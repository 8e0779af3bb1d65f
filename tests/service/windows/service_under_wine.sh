#!/bin/bash
# The Windows service under Wine's service manager: the SEVERE lines of an unconfigured
# -once in the event log, and its start and end under their own event IDs (other INFO
# lines not), registered with -install (what Wine refuses of
# its settings only WARNING lines), started, files of a generated back office arrive on
# a real FTP server, paused (the pause lines, nothing more sent), continued, stopped (the
# stop lines, exit code 0), removed with -uninstall. Run by ctest in the Windows build,
# with WINEPREFIX and a kept wineserver
# from scripts/lib/windows-test.sh.
#
#   service_under_wine.sh OstrelService.exe ostrel-generate.exe ostrel_service_control.exe ftp_server.py

set -euo pipefail

service_exe=$1
generate_exe=$2
control_exe=$3
ftp_script=$4

instance=WineT$$
service=OstrelSrv$instance
work=$(mktemp -d /tmp/ostrel-service-wine.XXXXXX)
home=$work/home
# Polish letters in the export folder: every path goes through the wide Windows calls.
export_dir=$home/eksport-źródło
ftp_root=$work/ftp
mkdir -p "$home" "$export_dir" "$ftp_root"

ftp_pid=
registered=
cleanup() {
    if [[ -n $registered ]]; then
        wine "$service_exe" "-n=$instance" -uninstall >/dev/null 2>&1 || true
    fi
    if [[ -n $ftp_pid ]]; then
        kill "$ftp_pid" 2>/dev/null || true
        wait "$ftp_pid" 2>/dev/null || true
    fi
    if [[ -n ${dsn:-} && -f $ODBCINI ]]; then
        sed -i "/^\[$dsn\]\$/,/^Database=/d" "$ODBCINI"
    fi
    rm -rf "$work"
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

log_has() {
    cat "$home"/Service"$instance"*.log 2>/dev/null | grep -qF -- "$1"
}

log_count() {
    cat "$home"/Service"$instance"*.log 2>/dev/null | grep -cF -- "$1" || true
}

dsn=OstrelWineService$$
register_shop_dsn "$dsn"
generate_shop

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password="Hasło-$$"
/usr/bin/python3 "$ftp_script" --port "$port" --root "$ftp_root" --user sklep \
    --password "$password" &
ftp_pid=$!
wait_until 20 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "FTP server did not start"

home_switch=-home=$(wine_path "$home")
# Not configured yet: -once ends at once with status 6 and the advice to open the window.
# Its SEVERE lines also go to the event log with the service's name as source, its INFO
# lines do not unless they report an event: Wine's event log only traces what it is given
# (type and event ID in a fixme line, then the strings as debugstr_w).
status=0
WINEDEBUG=err+eventlog,warn+eventlog,trace+eventlog,fixme+advapi \
    wine "$service_exe" "-n=$instance" "$home_switch" -once >/dev/null 2>"$work/once.err" ||
    status=$?
[[ $status == 6 ]] || fail "-once before configuring: exit status $status, expected 6"
grep -qF "OstrelService -setup -n=$instance" "$work/once.err" || fail "no -setup advice"
grep -qF "RegisterEventSourceW ((null),L\"$service\")" "$work/once.err" ||
    fail "no event source $service: $(cat "$work/once.err")"
events=$(grep -F 'eventlog:ReportEventW' "$work/once.err" || true)
grep -qF 'Brak pliku konfiguracyjnego' <<<"$events" || fail "the SEVERE line is not an event"
# Type, event ID and the start of the text of every event, paired by thread: the start
# and the end of the service are information with their own IDs, the two SEVERE lines
# errors with the ID of any other line, and no other INFO line is an event.
reported=$(awk -F: '
    /fixme:advapi:ReportEventW/ { split($0, f, ","); type[$1] = f[2]; id[$1] = f[4]; next }
    /eventlog:ReportEventW/ && ($1 in type) {
        text = $0; sub(/^.*ReportEventW /, "", text)
        print type[$1], id[$1], substr(text, 1, 8); delete type[$1]
    }' "$work/once.err")
expected='0x0004 0x00000002 L"Rozpoc
0x0001 0x00000001 L"Brak p
0x0001 0x00000001 L"Nie sk
0x0004 0x00000003 L"Koniec'
[[ $reported == "$expected" ]] || fail "events of -once: $reported"
printf '%s\n' "$password" | wine "$service_exe" "-n=$instance" "$home_switch" -config \
    "NazwaPolaczenia=$dsn" Uzytkownik=test IleMinutOczekiwaniaPrzedStartem=0 \
    CoIleSekundWymianaDanych=1 "KatalogEksp=$(wine_path "$export_dir")/" Archiwizacja=0 \
    CzestoscWysylki=0 CzySFtp=0 FtpHost=127.0.0.1 "FtpPort=$port" FtpUser=sklep FtpHaslo \
    FtpFolder=./ FtpTrybPasywny=1 FtpTimeout=10000 >/dev/null || fail "-config"

# Registered; a second registration is refused with its own exit status. What Wine
# refuses of the settings (delayed start, service SID, NT SERVICE accounts) is a WARNING
# line, not a failed registration.
wine "$service_exe" "-n=$instance" "$home_switch" -install 2>"$work/install.err" ||
    fail "-install: $(cat "$work/install.err")"
registered=1
if grep -v '^WARNING: ' "$work/install.err" | grep -q .; then
    fail "-install wrote more than WARNING lines: $(cat "$work/install.err")"
fi
grep -q '^WARNING: nie ustawiono' "$work/install.err" || fail "no WARNING line from -install"
status=0
wine "$service_exe" "-n=$instance" "$home_switch" -install 2>/dev/null || status=$?
[[ $status == 9 ]] || fail "second -install: exit status $status, expected 9"

# Wine's net returns while the service is still starting; the control program waits.
wine "$control_exe" start "$service" >/dev/null || fail "start"
wait_until 90 csv_count_at_least 3 || fail "the export files did not arrive"
log_has "|INFO   |Rozpoczęto pracę usługi" || fail "no start line"
# The service holds the instance's lock.
status=0
wine "$service_exe" "-n=$instance" "$home_switch" -once >/dev/null 2>&1 || status=$?
[[ $status == 4 ]] || fail "-once beside the running service: exit status $status, expected 4"

wine "$control_exe" pause "$service" >/dev/null || fail "pause"
wait_until 30 log_has "|FINEST |Wstrzymanie działania usługi." || fail "no pause line"
log_has "|FINEST |---=== PAUSE ===---" || fail "no PAUSE line"
printf 'held\r\n' >"$export_dir/held.csv_tmp"
before=$(ls "$ftp_root")
sleep 4
[[ $(ls "$ftp_root") == "$before" ]] || fail "files sent while paused"
[[ -f $export_dir/held.csv_tmp ]] || fail "a held file left the export folder while paused"

wine "$control_exe" continue "$service" >/dev/null || fail "continue"
wait_until 30 test -f "$ftp_root/held.csv" || fail "the held file was not sent after continue"
log_has "|FINEST |---=== CONTINUE ===---" || fail "no CONTINUE line"
log_has "|FINEST |Wznowienie działania usługi." || fail "no continue line"

stopped=$(wine "$control_exe" stop "$service" | tr -d '\r') || fail "stop: $stopped"
[[ $stopped == "STOPPED exit=0" ]] || fail "stop: $stopped"
log_has "|INFO   |Czekam na zamknięcie wątku głównego" || fail "no waiting line"
log_has "|INFO   |Zakończono działanie usługi" || fail "no stop line"
# -status reads the back office and the export folder as the service left them.
printf 'late\r\n' >"$export_dir/late.csv_tmp"
wine "$service_exe" "-n=$instance" "$home_switch" -status >"$work/status.out" 2>&1 ||
    fail "-status: exit status $?"
grep -qF "Ostatni wyeksportowany dzień (Konfig): $(date -d yesterday +%F)" "$work/status.out" ||
    fail "-status: $(cat "$work/status.out")"
grep -qF "Pliki czekające na wysłanie (" "$work/status.out" || fail "-status: no waiting files"
grep -qF ": 1, najstarszy: late.csv_tmp z " "$work/status.out" ||
    fail "-status: the waiting file not named: $(cat "$work/status.out")"

# Removed; removing it again is refused with the same status as a second -install.
wine "$service_exe" "-n=$instance" -uninstall || fail "-uninstall"
registered=
status=0
wine "$service_exe" "-n=$instance" -uninstall 2>/dev/null || status=$?
[[ $status == 9 ]] || fail "second -uninstall: exit status $status, expected 9"
[[ $(wine "$control_exe" query "$service" | tr -d '\r') == MISSING ]] || fail "still registered"

# From a console the same program runs the service until Ctrl+C (Wine turns SIGINT
# into it), and -once makes one pass with nothing left to send.
starts=$(log_count "|INFO   |Rozpoczęto pracę usługi")
stops=$(log_count "|INFO   |Zakończono działanie usługi")
wine "$service_exe" "-n=$instance" "$home_switch" </dev/null >"$work/console.out" 2>&1 &
console_pid=$!
console_started() {
    [[ $(log_count "|INFO   |Rozpoczęto pracę usługi") == $((starts + 1)) ]]
}
wait_until 30 console_started || fail "the console run did not start"
grep -qF "$service: praca w konsoli" "$work/console.out" || fail "no console line"
kill -INT "$(pgrep -f "OstrelService.exe -n=$instance" | head -1)"
status=0
wait "$console_pid" || status=$?
[[ $status == 0 ]] || fail "console run: exit status $status"
[[ $(log_count "|INFO   |Zakończono działanie usługi") == $((stops + 1)) ]] ||
    fail "the console run did not stop as the service does"
wine "$service_exe" "-n=$instance" "$home_switch" -once >/dev/null 2>&1 || fail "-once: exit status $?"
echo "OK"
