#!/usr/bin/env python3
"""A till beside the service: writes one receipt into the back office every INTERVAL
seconds, each in a short BEGIN IMMEDIATE ... COMMIT of its own, until it is stopped
(SIGTERM) or the file STOP appears.

    backoffice_till.py DATABASE INTERVAL FIRST_PARID DAY [STOP]

The receipts get ids from FIRST_PARID up and the shift day DAY (YYYY-MM-DD). A write the
database refuses (it waits 5 s for a lock, as sqlite3 does by default) is rolled back and
counted. At the end it prints "written N failed M".
"""
import signal
import sqlite3
import sys
import time
import os

database, interval, par_id, day = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
stop_file = sys.argv[5] if len(sys.argv) > 5 else None
running = True


def stop(_signum, _frame):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)
connection = sqlite3.connect(database, timeout=5.0, isolation_level=None)
written = failed = 0
print("started", flush=True)
while running and not (stop_file and os.path.exists(stop_file)):
    try:
        connection.execute("begin immediate")
        connection.execute(
            "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Brutto, Gotowka) "
            "values (?, 1, ? || ' 12:00:00', ?, 1, 1)", (par_id, day, day))
        connection.execute(
            "insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto) "
            "values (?, 1, 1, 2300, 1, 1)", (par_id,))
        connection.execute("commit")
        written += 1
        par_id += 1
    except sqlite3.OperationalError as error:
        failed += 1
        print("refused:", error, flush=True)
        try:
            connection.execute("rollback")
        except sqlite3.Error:
            pass
    time.sleep(interval)
print("written", written, "failed", failed, flush=True)
