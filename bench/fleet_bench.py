#!/usr/bin/env python3
"""A site's fleet behind a large CUPS server.

Each figure compares a transfer to F family printers on a CUPS server of N queues (F of the
family, each on a simulated printer of its own, the rest queues of another maker's driver)
with the same transfer on a server that holds only the F queues, in the same run:

  - 8 printers served one after another (`sendora /trn PACKAGE`), 1,000 queues against 8:
    goal within 1.3x;
  - `--parallel 64`, 1,000 queues against 64: goal within 1.10x;
  - 32 printers at an emulated 100 Mbit/s, 8 of which drop once mid-file, with `--parallel 32
    --retry 2 --retry-wait 0.2`, against the same fleet with none dropping: goal within 1.3x,
    every file stored byte for byte and none the printer had stored sent again.

Every case (a system root and a private cupsd) is set up first; after one warm-up run each,
the runs of the two sides of a figure alternate, and the ratio is taken per pair. Each run
must end with status 0 and leave the file on every family printer. The figure is the median
ratio with the lowest and highest pair in brackets. Needs root (a private cupsd), like
bench/startup_bench.py, whose set-up it shares. Beside the first two figures it prints how
much longer cupsd worked for the large server's run, per pair (its processor time, from
/proc), against what the goal leaves. Usage:
bench/fleet_bench.py [--runs R] [--queues N] [--file-size BYTES] [--no-drops]
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_bench import (BIN, BUILD, CUPSD, PPD, copy_program, program_env,  # noqa: E402
                           run_as, user_folders, write_queues)

MODEL = 0x1234


def start_simulator(folder, index, port=0, extra=()):
    store = os.path.join(folder, "store-%d" % index)
    os.makedirs(store, exist_ok=True)
    port_file = os.path.join(folder, "sim-%d.port" % index)
    if os.path.exists(port_file):
        os.remove(port_file)
    process = subprocess.Popen([os.path.join(BIN, "lumetta-printer-sim"), "--listen",
                                "127.0.0.1:%d" % port, "--port-file", port_file, "--product-id",
                                "0x%x" % MODEL, "--store", store,
                                "--transcript", os.path.join(folder, "wire-%d.txt" % index)]
                               + list(extra),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
            with open(port_file) as f:
                return process, int(f.read()), store
        time.sleep(0.01)
    raise RuntimeError("the printer simulator did not start")


class Case:
    """A system root and a private cupsd with the family queues of `ports` and `others`
    queues of another maker's driver."""

    def __init__(self, work, name, ports, others, other_ppd):
        self.folder = os.path.join(work, name)
        root = os.path.join(self.folder, "root")
        os.makedirs(self.folder)
        user_folders(self.folder)
        subprocess.run([os.path.join(BIN, "sendora-demo-root"), root, "--library-dir", BIN,
                        "--model", "Velmora LS-820=0x%x" % MODEL], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(os.path.join(root, "spooler.json"))
        self.cupsd = os.path.join(self.folder, "cupsd")
        queues = [("LS820-%02d" % i, "Velmora LS-820", "socket://127.0.0.1:%d" % port, PPD)
                  for i, port in enumerate(ports)]
        queues += [("OTHER-%04d" % i, "Acme Label 4", "socket://127.0.0.1:9", other_ppd)
                   for i in range(others)]
        self.env = program_env(self.folder, root, write_queues(self.cupsd, queues))

    def stop(self):
        subprocess.run(["bash", CUPSD, "stop", self.cupsd])

    def cupsd_cpu(self):
        """The seconds cupsd has run on a processor so far (it answers one request at a
        time, so a run waits at least this long for its answers)."""
        with open(os.path.join(self.cupsd, "cupsd.pid")) as f:
            pid = int(f.read())
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9

    def transfer(self, program, package, switches, stores, expected, before_run=None):
        for store in stores:
            for name in os.listdir(store):
                os.remove(os.path.join(store, name))
        if before_run:
            before_run()
        start = time.monotonic()
        done = subprocess.run(run_as() + [program, "/trn", package] + list(switches),
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        elapsed = time.monotonic() - start
        if done.returncode != 0:
            raise RuntimeError("status %d: %s" % (done.returncode, done.stderr))
        # Every family printer stored every file, byte for byte, once.
        for store in stores:
            files = sorted(n for n in os.listdir(store) if n.endswith(".vx3"))
            held = []
            for name in files:
                with open(os.path.join(store, name), "rb") as f:
                    held.append(f.read())
            if sorted(held) != sorted(expected):
                raise RuntimeError("%s holds %d files, not the %d sent" %
                                   (store, len(held), len(expected)))
        return elapsed


def drops(work, program, sims, cases, args):
    """32 printers at an emulated 100 Mbit/s, 8 of which drop their connection once in the
    middle of their second file, against the same fleet with none dropping."""
    size = args.drop_file_mib << 20
    files = []
    for n in range(4):
        header = bytearray(64)
        header[0] = 0x01
        header[1] = 64
        header[2:4] = struct.pack("<H", MODEL)
        header[16:20] = struct.pack("<I", size)
        files.append(bytes(header) + bytes((n + i) % 251 for i in range(4096)) * (size // 4096))
    package = os.path.join(work, "four-files.vpk")
    with zipfile.ZipFile(package, "w") as archive:
        for n, data in enumerate(files):
            archive.writestr("%d.vx3" % n, data)
    link = ("--link-bps", "100000000")
    base = len(sims) + 100
    # The steady printers keep every run's four files (they are not restarted): room for 63
    # runs rather than the default 16.
    steady = [start_simulator(work, base + i, 0, link + ("--capacity", "255")) for i in range(24)]
    sims += [p for p, _, _ in steady]
    droppers = [start_simulator(work, base + 24 + i, 0, link) for i in range(8)]
    ports = [port for _, port, _ in steady] + [port for _, port, _ in droppers]
    stores = [store for _, _, store in steady] + [store for _, _, store in droppers]
    case = Case(work, "drops-32", ports, 0, None)
    cases.append(case)
    running = [p for p, _, _ in droppers]

    def restart(drop):
        # Each run meets printers whose one drop is still to come.
        for process in running:
            process.terminate()
            process.wait()
        running.clear()
        extra = link + (("--drop-after-bytes", str(size + size // 2)) if drop else ())
        for i, (_, port, _) in enumerate(droppers):
            running.append(start_simulator(work, base + 24 + i, port, extra)[0])

    def sends(i):
        with open(os.path.join(work, "wire-%d.txt" % (base + 24 + i)), errors="replace") as f:
            return f.read().count("command D")

    switches = ("--parallel", "32", "--retry", "2", "--retry-wait", "0.2")
    try:
        for drop in (True, False):
            case.transfer(program, package, switches, stores, files, lambda: restart(drop))
        ratios, times = [], {True: [], False: []}
        for run in range(args.runs):
            for drop in ((True, False) if run % 2 == 0 else (False, True)):
                times[drop].append(case.transfer(program, package, switches, stores, files,
                                                 lambda: restart(drop)))
                # The file cut off is sent again; no file the printer stored is.
                if drop and any(sends(i) != len(files) + 1 for i in range(8)):
                    raise RuntimeError("a dropping printer was sent a stored file again")
            ratios.append(times[True][-1] / times[False][-1])
        for label, drop in (("8 of 32 dropping once", True), ("clean fleet of 32", False)):
            values = sorted(times[drop])
            print("  %-30s median %7.1f ms   (%.1f .. %.1f)" % (
                label, statistics.median(values) * 1000, values[0] * 1000, values[-1] * 1000))
        ratios.sort()
        print("  drops, --retry 2: %.2fx the clean fleet (%.2f .. %.2f)   (goal: within 1.30x)"
              % (statistics.median(ratios), ratios[0], ratios[-1]), flush=True)
    finally:
        for process in running:
            process.terminate()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--queues", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--file-size", type=int, default=20000)
    parser.add_argument("--drop-file-mib", type=int, default=4)
    parser.add_argument("--no-drops", action="store_true", help="leave the drops figure out")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("fleet_bench: needs root for a private cupsd", file=sys.stderr)
        return 77
    subprocess.run(["cmake", "--build", BUILD, "--target", "sendora", "tessaly", "navrelio",
                    "lumetta-printer-sim", "sendora-demo-root", "-j2"], check=True,
                   stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="sendora-fleet-bench-")
    os.chmod(work, 0o755)
    sims = []
    cases = []
    try:
        program = copy_program(work)
        package = os.path.join(work, "one-file.vpk")
        header = bytearray(64)
        header[0] = 0x01
        header[1] = 64
        header[2:4] = struct.pack("<H", MODEL)
        header[16:20] = struct.pack("<I", args.file_size)
        expected = [bytes(header) + bytes(i % 251 for i in range(args.file_size))]
        with zipfile.ZipFile(package, "w") as archive:
            archive.writestr("a.vx3", expected[0])
        other_ppd = os.path.join(work, "acme.ppd")
        with open(PPD, encoding="latin-1") as source:
            text = source.read().replace('*NickName: "Velmora LS-820"',
                                         '*NickName: "Acme Label 4"')
        with open(other_ppd, "w", encoding="latin-1") as target:
            target.write(text)

        figures = [("8 printers one after another", 8, (), 1.3),
                   ("--parallel 64", 64, ("--parallel", "64"), 1.10)]
        print("fleet (`sendora /trn PACKAGE`, one file of %d bytes), %d alternating pairs each:"
              % (args.file_size, args.runs))
        for label, count, switches, goal in figures:
            started = [start_simulator(work, len(sims) + i) for i in range(count)]
            sims += [p for p, _, _ in started]
            ports = [port for _, port, _ in started]
            stores = [store for _, _, store in started]
            large = Case(work, "large-%d" % count, ports, args.queues - count, other_ppd)
            small = Case(work, "small-%d" % count, ports, 0, other_ppd)
            cases += [large, small]
            for case in (large, small):
                case.transfer(program, package, switches, stores, expected)  # warm-up
            ratios, large_times, small_times, served = [], [], [], []
            for run in range(args.runs):
                order = (large, small) if run % 2 == 0 else (small, large)
                times, cpu = {}, {}
                for case in order:
                    before = case.cupsd_cpu()
                    times[id(case)] = case.transfer(program, package, switches, stores, expected)
                    cpu[id(case)] = case.cupsd_cpu() - before
                large_times.append(times[id(large)])
                small_times.append(times[id(small)])
                ratios.append(times[id(large)] / times[id(small)])
                # What cupsd itself worked for the large server's run beyond the small one's:
                # its answers to the run's requests (two listings and start-up's one question).
                served.append(cpu[id(large)] - cpu[id(small)])
            for name, values in (("%d queues" % args.queues, large_times),
                                 ("%d queues" % count, small_times)):
                values = sorted(values)
                print("  %-30s median %7.1f ms   (%.1f .. %.1f)" % (
                    "%s, %s" % (label, name), statistics.median(values) * 1000,
                    values[0] * 1000, values[-1] * 1000))
            ratios.sort()
            print("  %s: %d / %d queues %.2fx (%.2f .. %.2f)   (goal: within %.2fx)" % (
                label, args.queues, count, statistics.median(ratios), ratios[0], ratios[-1],
                goal), flush=True)
            # The goal leaves (goal - 1) x the small run for the large server's extra; cupsd's
            # own work for the same run takes this much of it.
            served.sort()
            print("  %s: the goal leaves %.1f ms over the %d-queue run; the run takes %.1f ms "
                  "more, of which cupsd works %.1f ms (%.1f .. %.1f) more" % (
                      label, (goal - 1) * statistics.median(small_times) * 1000, count,
                      (statistics.median(large_times) - statistics.median(small_times)) * 1000,
                      statistics.median(served) * 1000, served[0] * 1000, served[-1] * 1000),
                  flush=True)
        if not args.no_drops:
            drops(work, program, sims, cases, args)
    finally:
        for case in cases:
            case.stop()
        for sim in sims:
            sim.terminate()
            sim.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
