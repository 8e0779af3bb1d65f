#!/usr/bin/python3
"""Random kill -9 during export passes, then one clean pass, then every line on the
server compared with the back office.

A back office made by ostrel-generate, the test FTP server (pyftpdlib) on 127.0.0.1 and the
built OstrelService. Each trial starts from nothing sent (the Konfig row, the export folder
and the server emptied), kills one to three `-once` passes with SIGKILL at random moments
(at a random time within a clean pass's length, or a few milliseconds after a random step
shows in the log), runs one pass to its end, and compares the data lines on the server
(unpacking the .tar.gz archives) with the lines of the same range exported once by
`-export`. A lost line is one of the reference missing on the server, a repeated line one
more copy than the reference has; a day sent twice is a day with more than one data file.

Debian's python3 and python3-pyftpdlib only. See bench/README.md.
"""

import argparse
import collections
import datetime
import io
import os
import random
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tarfile
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
FTP_SCRIPT = os.path.join(SOURCE, "tests", "support", "servers", "ftp_server.py")
INSTANCE = "Kill"
FTP_USER = "ostrel"
FTP_PASSWORD = "kill-harness"
# Log lines that mark steps of a pass; a kill may aim a few milliseconds after one of them.
MARKERS = [
    "Rozpoczynam eksport za okres",
    "Przygotowuję plik do zapisu danych",
    "Spakowano pliki",
    "Zapisano czas ostatniego eksportu",
    "Wczytano ",
    "Wysyłam plik",
    "Wysłano",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FtpServer:
    def __init__(self, root):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.port = free_port()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", FTP_SCRIPT, "--port", str(self.port), "--root", root,
             "--user", FTP_USER, "--password", FTP_PASSWORD],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the FTP server did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()


def empty(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def data_files(root):
    """The data lines of every data file on the server (archives unpacked), per file."""
    files = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        texts = []
        if name.endswith(".csv"):
            with open(path, "rb") as f:
                texts.append(f.read())
        elif name.endswith(".tar.gz"):
            with tarfile.open(path, "r:gz") as archive:
                for member in archive.getmembers():
                    if member.name.endswith(".csv"):
                        texts.append(archive.extractfile(member).read())
        for text in texts:
            lines = text.decode("utf-8").split("\r\n")
            if lines[-1] != "" or not lines[0].startswith("CashRegisterID\t"):
                raise RuntimeError("incomplete file under a final name: " + name)
            files.append(lines[1:-1])
    return files


class Instance:
    def __init__(self, build, home, dsn, odbc_ini, ftp, packing):
        self.program = os.path.join(build, "service", "OstrelService")
        self.home = home
        self.export = os.path.join(home, "eksport")
        os.makedirs(self.export, exist_ok=True)
        self.env = dict(os.environ, ODBCINI=odbc_ini)
        for key in ("OSTREL_TEST_STOP_AT", "OSTREL_TEST_KONFIG_WAIT_MS"):
            self.env.pop(key, None)
        self.config([
            "NazwaPolaczenia=" + dsn, "Uzytkownik=test", "KatalogEksp=" + self.export + "/",
            "IleMinutOczekiwaniaPrzedStartem=0", "CzySFtp=0", "FtpHost=127.0.0.1",
            "FtpPort=%d" % ftp.port, "FtpUser=" + FTP_USER, "FtpFolder=./",
            "FtpTimeout=10000", "Archiwizacja=" + ("1" if packing else "0"),
            "Katalog7Zip=/usr/bin", "UsunPlikiPoEksporcie=" + ("1" if packing else "0")])
        self.config(["FtpHaslo"], FTP_PASSWORD + "\n")

    def command(self, *arguments):
        return [self.program, "-n=" + INSTANCE, "-home=" + self.home] + list(arguments)

    def config(self, values, stdin=None):
        subprocess.run(self.command("-config", *values), env=self.env, input=stdin, text=True,
                       check=True, stdout=subprocess.DEVNULL)

    def log_files(self):
        return [os.path.join(self.home, name) for name in sorted(os.listdir(self.home))
                if name.startswith("Service" + INSTANCE) and name.endswith(".log")]

    def log_sizes(self):
        return {path: os.path.getsize(path) for path in self.log_files()}

    def log_since(self, sizes):
        """What the log files gained since `sizes` was taken."""
        text = b""
        for path in self.log_files():
            with open(path, "rb") as f:
                f.seek(sizes.get(path, 0))
                text += f.read()
        return text.decode("utf-8", "replace")

    def start(self, *arguments):
        return subprocess.Popen(self.command(*arguments), env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, *arguments, limit=300):
        return subprocess.run(self.command(*arguments), env=self.env, timeout=limit,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def kill_one_pass(instance, pass_seconds, rng):
    """Starts a pass and kills it; what it aimed at, and whether it was still running."""
    sizes = instance.log_sizes()
    process = instance.start("-once")
    if rng.random() < 0.5:
        delay = rng.uniform(0, pass_seconds * 1.1)
        aim = "%.3f s" % delay
        try:
            process.wait(timeout=delay)
        except subprocess.TimeoutExpired:
            pass
    else:
        marker = rng.choice(MARKERS)
        wanted = rng.randint(1, 3)
        delay = rng.uniform(0, 0.02)
        aim = "%s #%d +%.0f ms" % (marker, wanted, delay * 1000)
        deadline = time.time() + pass_seconds * 3 + 5
        while process.poll() is None and time.time() < deadline:
            if instance.log_since(sizes).count(marker) >= wanted:
                time.sleep(delay)
                break
            time.sleep(0.001)
    running = process.poll() is None
    if running:
        process.send_signal(signal.SIGKILL)
    process.wait()
    return aim, running


def reset(db_path, instance, ftp_root):
    with sqlite3.connect(db_path) as db:
        db.execute("delete from Konfig where ParGrupa = 'BrovikKonfig'")
    empty(instance.export)
    empty(ftp_root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"),
                        help="the build folder (default: build beside the sources)")
    parser.add_argument("--trials", type=int, default=200, help="trials per packing mode")
    parser.add_argument("--packing", choices=["off", "on", "both"], default="both")
    parser.add_argument("--days", type=int, default=5)
    parser.add_argument("--receipts-per-day", type=int, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", help="working folder (default: a new temporary one, removed)")
    args = parser.parse_args()

    # Stopped from outside (also when started in the background), the servers still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    rng = random.Random(args.seed)
    work = args.work or tempfile.mkdtemp(prefix="ostrel-kill-")
    os.makedirs(work, exist_ok=True)
    servers = []
    try:
        today = datetime.date.today()
        first = today - datetime.timedelta(days=args.days)
        last = today - datetime.timedelta(days=1)
        db_path = os.path.join(work, "backoffice.db")
        odbc_ini = os.path.join(work, "odbc.ini")
        dsn = "OstrelKill%d" % os.getpid()
        subprocess.run([os.path.join(args.build, "tools", "ostrel-generate"), "--output",
                        db_path, "--replace", "--start", first.isoformat(), "--days",
                        str(args.days), "--receipts-per-day", str(args.receipts_per_day),
                        "--documents-per-day", "3", "--seed", str(args.seed), "--dsn", dsn,
                        "--odbc-ini", odbc_ini], check=True, stdout=subprocess.DEVNULL)

        # The reference: the whole range exported by hand, once.
        reference_ftp = FtpServer(os.path.join(work, "ftp-reference"))
        servers.append(reference_ftp)
        reference = Instance(args.build, os.path.join(work, "home-reference"), dsn, odbc_ini,
                             reference_ftp, packing=False)
        result = reference.run("-export=%s..%s" % (first.isoformat(), last.isoformat()))
        if result.returncode != 0:
            raise RuntimeError("the reference export failed: " + result.stderr)
        expected = collections.Counter(
            line for lines in data_files(reference_ftp.root) for line in lines)
        print("back office: %d days, %d data lines; work folder %s"
              % (args.days, sum(expected.values()), work))

        modes = {"off": [False], "on": [True], "both": [False, True]}[args.packing]
        totals = []
        for packing in modes:
            ftp = FtpServer(os.path.join(work, "ftp-" + ("packed" if packing else "plain")))
            servers.append(ftp)
            instance = Instance(args.build, os.path.join(work, "home-" + str(packing)), dsn,
                                odbc_ini, ftp, packing)
            reset(db_path, instance, ftp.root)
            started = time.time()
            sizes = instance.log_sizes()
            if instance.run("-once").returncode != 0:
                raise RuntimeError("a clean pass failed:\n" + instance.log_since(sizes)[-3000:])
            pass_seconds = time.time() - started
            kills = lost = repeated = twice = failed_trials = 0
            for trial in range(1, args.trials + 1):
                reset(db_path, instance, ftp.root)
                aims = []
                for _ in range(rng.randint(1, 3)):
                    aim, running = kill_one_pass(instance, pass_seconds, rng)
                    if running:
                        kills += 1
                        aims.append(aim)
                final = instance.run("-once")
                on_server_files = data_files(ftp.root)
                on_server = collections.Counter(
                    line for lines in on_server_files for line in lines)
                trial_lost = sum((expected - on_server).values())
                trial_repeated = sum((on_server - expected).values())
                days = collections.Counter(
                    lines[0].split("\t")[1][:10] for lines in on_server_files if lines)
                trial_twice = sum(1 for count in days.values() if count > 1)
                leftovers = [name for name in os.listdir(instance.export)
                             if not (name.endswith(".csv") or name.endswith(".inf"))]
                lost += trial_lost
                repeated += trial_repeated
                twice += trial_twice
                bad = (final.returncode != 0 or trial_lost or trial_repeated or trial_twice
                       or leftovers)
                failed_trials += 1 if bad else 0
                if bad or trial % 25 == 0:
                    print("  packing %s, trial %d: killed at %s; final pass %d; lost %d, "
                          "repeated %d, days sent twice %d%s"
                          % ("on" if packing else "off", trial, aims or ["(ended first)"],
                             final.returncode, trial_lost, trial_repeated, trial_twice,
                             ", left in the export folder: %s" % leftovers if leftovers else ""),
                          flush=True)
            totals.append((packing, kills, lost, repeated, twice, failed_trials, pass_seconds))

        print()
        print("| packing | trials | kills during a pass | clean pass | lost lines "
              "| repeated lines | days sent twice | failed trials |")
        print("|---|---|---|---|---|---|---|---|")
        for packing, kills, lost, repeated, twice, failed_trials, pass_seconds in totals:
            print("| %s | %d | %d | %.2f s | %d | %d | %d | %d |"
                  % ("on" if packing else "off", args.trials, kills, pass_seconds, lost,
                     repeated, twice, failed_trials))
        return 0 if all(t[2] == t[3] == t[4] == t[5] == 0 for t in totals) else 1
    finally:
        for server in servers:
            server.stop()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
