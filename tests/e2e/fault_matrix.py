#!/usr/bin/env python3
"""The fault matrix: every fault the printer simulator can inject, at every step an
unattended `sendora /trn` run meets, each with the exit status the run must give.

Every row runs the real program against its own simulator (a driver that asks for the mode
change, so the run meets status, mode, header, windows, final reply and restart) and checks:
the exit status, the time the run took against the row's budget, that the temporary folder
is gone, that the printer holds only whole files (and all of them when the run says it
succeeded), and that the next run against the same printer, now healthy (each fault strikes
once), succeeds. Rows run in parallel.

    fault_matrix.py --bin BUILD/bin --source REPO [--only KIND@STEP]
"""

import argparse
import concurrent.futures
import os
import sys
import time

import sendora_e2e as e2e

# Exit statuses of the unattended run.
OK, UNREACHABLE, FAILED = 0, 1, 7

# The simulator's window: two files of 40000 data bytes take three windows each.
WINDOW = 16384
FILE_BYTES = 40000
# A stalled reply comes this late: past a single read's 2000 ms and the probe's 1000 ms, well
# inside the budget of a transfer, whose reply wait goes on reading.
STALL_MS = 2500

# (fault, step, exit status, budget in seconds). The budgets follow the time-outs the run
# itself uses (status probe 1000 ms per call, mode change 5000 ms, a transfer read 2000 ms)
# with room for a busy machine. A budget above SLOW_S is the whole transfer budget of the
# program (20 minutes): such a row is run only with --slow.
SLOW_S = 120
MATRIX = [
    # Status: the first probe of the run (whose result does not count) meets the fault; the
    # second finds the printer well, so the run goes on. A printer that answers that first
    # probe 2.5 s late answers the second one after it, too late as well: unreachable.
    ("refuse", "status", OK, 15),
    ("stall", "status", UNREACHABLE, 15),
    ("zero-window", "status", OK, 15),
    ("short", "status", OK, 15),
    ("garble", "status", OK, 15),
    ("drop", "status", OK, 15),
    # Mode change: a printer that does not take the mode change still gets its files, but is
    # not restarted.
    ("refuse", "mode", OK, 15),
    ("stall", "mode", OK, 15),
    ("zero-window", "mode", OK, 15),
    ("short", "mode", OK, 20),
    ("garble", "mode", OK, 15),
    ("drop", "mode", OK, 15),
    # The reply to a file's header.
    ("refuse", "header", FAILED, 15),
    ("stall", "header", FAILED, 15),
    ("zero-window", "header", FAILED, 15),
    ("short", "header", FAILED, 15),
    ("garble", "header", FAILED, 15),
    ("drop", "header", FAILED, 15),
    # The reply after a window in the middle of a file.
    ("refuse", "window:1", FAILED, 15),
    ("stall", "window:1", OK, 20),
    ("zero-window", "window:1", FAILED, 15),
    # Half a reply and then silence is a printer still answering: the reply wait goes on
    # until the transfer budget is spent.
    ("short", "window:1", FAILED, 1230),
    ("garble", "window:1", FAILED, 15),
    ("drop", "window:1", FAILED, 15),
    # The reply after a file's last window, sent once the printer has stored it.
    ("refuse", "final", FAILED, 15),
    ("stall", "final", OK, 20),
    ("zero-window", "final", OK, 15),
    ("short", "final", FAILED, 1230),
    ("garble", "final", FAILED, 15),
    ("drop", "final", FAILED, 15),
    # The restart after the run: it has no reply, and the files are stored by then.
    ("refuse", "restart", OK, 15),
    ("stall", "restart", OK, 15),
    ("zero-window", "restart", OK, 15),
    ("short", "restart", OK, 15),
    ("garble", "restart", OK, 15),
    ("drop", "restart", OK, 15),
]


# A printer that cannot be reached at each position of a list of three of one model: the other
# two receive both files each, over their own connections, and the run says 6.
PARTIAL = 6
POSITIONS = [("refused", 0), ("refused", 1), ("refused", 2), ("ipp", 0), ("ipp", 2)]


class Row(e2e.Scenario):
    """One row's folder, system root and simulator (a Scenario driven by hand)."""

    def runTest(self):  # pragma: no cover - rows are run by run_row, not by unittest
        pass


def run_row(kind, step, expected, budget):
    """Runs one row; returns a list of the problems found (empty when it held)."""
    row = Row()
    row.setUp()
    e2e.RUN_TIMEOUT_S = max(e2e.RUN_TIMEOUT_S, budget + 30)
    problems = []
    try:
        sim = row.printer("LS Office", "Velmora LS-820", e2e.MODEL_A, "--window", str(WINDOW),
                          "--fault", "%s@%s" % (kind, step), "--stall-ms", str(STALL_MS))
        row.driver_values.append("Velmora LS-820:TransferChangeCmd=1")
        files = [e2e.printer_file(e2e.MODEL_A, 0, FILE_BYTES, n) for n in (1, 2)]
        package = row.package([("%d.vx3" % n, f) for n, f in enumerate(files)])

        start = time.monotonic()
        status, stderr = row.sendora("/trn", package)
        took = time.monotonic() - start
        if status != expected:
            problems.append("exit status %d, expected %d: %s" % (status, expected,
                                                                 stderr.strip()))
        if took > budget:
            problems.append("took %.1f s, budget %d s" % (took, budget))
        if os.listdir(row.tmp):
            problems.append("temporary folder left behind: %s" % os.listdir(row.tmp))
        stored = sim.stored()
        if any(f not in files for f in stored):
            problems.append("the printer holds a file that is not one that was sent whole")
        if status == OK and sorted(stored) != sorted(files):
            problems.append("success reported, but the printer holds %d of %d files"
                            % (len(stored), len(files)))

        status, stderr = row.sendora("/trn", package)
        if status != OK:
            problems.append("the next run against the healthy printer gave %d: %s"
                            % (status, stderr.strip()))
        elif stored + files != sim.stored():
            problems.append("the next run did not store both files after the earlier ones")
    except Exception as error:  # a row that breaks reports why, the others go on
        problems.append("%s: %s" % (type(error).__name__, error))
    finally:
        row.tearDown()
    return problems


def run_position_row(kind, position):
    """Three printers of one model, the one at `position` unreachable; returns the problems."""
    row = Row()
    row.setUp()
    problems = []
    try:
        files = [e2e.printer_file(e2e.MODEL_A, 0, FILE_BYTES, n) for n in (1, 2)]
        package = row.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
        live = []
        for i in range(3):
            queue = "LS %d" % i
            if i == position:
                port = ("socket://127.0.0.1:%d" % e2e.refused_port() if kind == "refused"
                        else "ipp://127.0.0.1/ipp/print")
                row.queues.append("%s=Velmora LS-820@%s" % (queue, port))
                dead = queue
            else:
                live.append(row.printer(queue, "Velmora LS-820", e2e.MODEL_A))
        status, stderr = row.sendora("/trn", package)
        if status != PARTIAL:
            problems.append("exit status %d, expected %d: %s" % (status, PARTIAL, stderr.strip()))
        for sim in live:
            if sim.stored() != files:
                problems.append("a live printer holds %d of %d files" % (len(sim.stored()),
                                                                       len(files)))
            if sim.wire().count("command S") != 2:
                problems.append("a live printer was probed %d times"
                                % sim.wire().count("command S"))
        if ('"%s" ' % dead) not in stderr:
            problems.append("the unreachable queue is not named: %s" % stderr.strip())
        if os.listdir(row.tmp):
            problems.append("temporary folder left behind: %s" % os.listdir(row.tmp))
    except Exception as error:
        problems.append("%s: %s" % (type(error).__name__, error))
    finally:
        row.tearDown()
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--slow", action="store_true", help="also the rows that take minutes")
    args = parser.parse_args()
    e2e.BIN = os.path.abspath(args.bin)
    e2e.SOURCE = os.path.abspath(args.source)
    rows = [r for r in MATRIX if not args.only or "%s@%s" % (r[0], r[1]) == args.only]
    skipped = [r for r in rows if r[3] > SLOW_S and not args.slow and not args.only]
    rows = [r for r in rows if r not in skipped]
    if not rows and not any(args.only == "%s@printer:%d" % p for p in POSITIONS):
        print("no such row: %s" % args.only)
        return 2
    start = time.monotonic()
    failed = 0
    positions = [p for p in POSITIONS
                 if not args.only or "%s@printer:%d" % p == args.only]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_row, *row): ("%s@%s" % row[:2], row[2]) for row in rows}
        futures.update({pool.submit(run_position_row, *p): ("%s@printer:%d" % p, PARTIAL)
                        for p in positions})
        for future in concurrent.futures.as_completed(futures):
            name, expected = futures[future]
            problems = future.result()
            failed += bool(problems)
            print("%-22s exit %d  %s" % (name, expected, "ok" if not problems else "FAILED"))
            for problem in problems:
                print("    " + problem)
    for kind, step, expected, budget in skipped:
        print("%-22s exit %d  not run: takes %d s (--slow)" % ("%s@%s" % (kind, step), expected,
                                                                budget))
    print("%d of %d rows held, %.1f s" % (len(rows) + len(positions) - failed,
                                           len(rows) + len(positions),
                                           time.monotonic() - start))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
