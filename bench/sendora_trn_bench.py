#!/usr/bin/env python3
"""Whole runs of `sendora --transfer PACKAGE` beside a yardstick, as ratios in one run.

Sections (each ratio is printed as the median with the lowest and highest run in brackets,
beside its goal; the two sides' runs alternate, so neither always meets the warmer machine):

1. One printer file of 64 MiB: sendora's wall time over tessaly_send's (a process that only
   loads Tessaly and sends the same loose file, had in memory with sendora's own FileData).
   Goal <= 1.10. Also sendora's peak resident memory against the largest file + 16 MiB, and
   the time of `sendora --plan` (start-up and unpacking, nothing sent) beside it.
2. 200 printer files of 20 KiB: the same ratio. Goal <= 1.3.
3. Eight printers on an emulated 100 Mbit/s link each (--link-bps), one 8 MiB file for each:
   `--parallel 8` over one printer's run of the same package. Goal <= 1.5.

    bench/sendora_trn_bench.py [--bin BUILD/bin] [--runs N] [--only 1,2,3]
"""

import argparse
import os
import pwd
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

MODEL = 0x1234
DRIVER = "Velmora LS-820"


def printer_file(size, fill):
    header = bytearray(64)
    header[0] = 0x90
    header[1] = 64
    header[2:4] = struct.pack("<H", MODEL)
    header[16:20] = struct.pack("<I", size)
    block = bytes((fill + i) & 0xFF for i in range(256))
    return bytes(header) + block * (size // 256) + block[: size % 256]


class Bench:
    def __init__(self, bin_dir, work):
        self.bin = bin_dir
        self.work = work
        self.sims = []
        self.user = None
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            self.user = (nobody.pw_uid, nobody.pw_gid)
        self.program = os.path.join(work, "program")
        os.makedirs(self.program)
        for name in ("sendora", "libtessaly.so", "libnavrelio.so", "tessaly_send"):
            shutil.copy2(os.path.join(self.bin, name), self.program)
        os.chmod(work, 0o755)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chmod(path, 0o700)
        if self.user:
            os.chown(path, *self.user)
        return path

    def start_printers(self, count, link_bps=None):
        """`count` simulators; a fresh system root naming them LS 1..count. Returns the root."""
        self.stop_printers()
        queues = []
        for i in range(count):
            port_file = os.path.join(self.work, "port%d" % i)
            if os.path.exists(port_file):
                os.remove(port_file)
            args = [os.path.join(self.bin, "lumetta-printer-sim"), "--listen", "127.0.0.1:0",
                    "--port-file", port_file, "--product-id", str(MODEL), "--window", "65536",
                    "--max-file-bytes", "4294967295", "--capacity", "255"]
            if link_bps:
                args += ["--link-bps", str(link_bps)]
            self.sims.append(subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            for _ in range(200):
                if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                    break
                time.sleep(0.02)
            with open(port_file) as f:
                port = int(f.read().strip())
            queues.append("LS %d=%s@socket://127.0.0.1:%d" % (i + 1, DRIVER, port))
        root = os.path.join(self.work, "root")
        shutil.rmtree(root, ignore_errors=True)
        command = [os.path.join(self.bin, "sendora-demo-root"), root, "--library-dir", self.bin,
                   "--model", "%s=0x%x" % (DRIVER, MODEL)]
        for queue in queues:
            command += ["--queue", queue]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        os.chmod(root, 0o755)
        return root

    def stop_printers(self):
        for sim in self.sims:
            sim.kill()
            sim.wait()
        self.sims = []

    def env(self, root):
        return {"PATH": "/usr/bin:/bin", "HOME": self.work, "LANG": "C.UTF-8",
                "SENDORA_SYSTEM_ROOT": root, "XDG_CONFIG_HOME": self.folder("config"),
                "XDG_RUNTIME_DIR": self.folder("run"), "TMPDIR": self.folder("tmp")}

    def timed(self, command, root):
        """(wall seconds, peak resident MiB) of one run; fails on a non-zero exit."""
        # The peak is the program's own, taken by time(1) around it: a child forked from this
        # interpreter would count the interpreter's pages until it execs.
        peak_file = os.path.join(self.folder("tmp"), "peak")
        command = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + command
        if self.user:
            command = ["setpriv", "--reuid=%d" % self.user[0], "--regid=%d" % self.user[1],
                       "--clear-groups", "--"] + command
        start = time.monotonic()
        process = subprocess.Popen(command, env=self.env(root), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, _ = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        stderr = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit("%s exited %d: %s" % (" ".join(command)[:200], code, stderr))
        with open(peak_file) as f:
            peak_kib = int(f.read().split()[-1])
        return wall, peak_kib / 1024.0

    def package(self, name, members):
        path = os.path.join(self.work, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as package:
            for member, data in members:
                package.writestr(member, data)
        os.chmod(path, 0o644)
        loose = os.path.join(self.work, name + ".files")
        os.makedirs(loose, exist_ok=True)
        paths = []
        for member, data in members:
            paths.append(os.path.join(loose, member))
            with open(paths[-1], "wb") as f:
                f.write(data)
        os.chmod(loose, 0o755)
        return path, paths


def spread(values):
    return "%.3f [%.3f .. %.3f]" % (statistics.median(values), min(values), max(values))


def report(label, ratios, goal):
    verdict = "met" if statistics.median(ratios) <= goal else "NOT met"
    print("  %-40s %s   goal <= %.2f  (%s)" % (label, spread(ratios), goal, verdict))


def disk_floor(folder, members):
    """Seconds to create, write and remove the package's files in `folder` with nothing else:
    what unpacking into a temporary folder and removing it costs the file system at least."""
    start = time.monotonic()
    paths = []
    for member, data in members:
        paths.append(os.path.join(folder, member))
        fd = os.open(paths[-1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.write(fd, data)
        os.close(fd)
    for path in paths:
        os.unlink(path)
    return time.monotonic() - start


def versus_tessaly(bench, label, members, runs, goal):
    package, loose = bench.package(label.replace(" ", "_") + ".vpk", members)
    sendora = [os.path.join(bench.program, "sendora"), "--transfer", package]
    yardstick = [os.path.join(bench.program, "tessaly_send"), "LS 1"] + loose
    plan = sendora + ["--plan"]
    ratios, walls, base, peaks, base_peaks, floors, plans = [], [], [], [], [], [], []
    floor_folder = os.path.join(bench.folder("tmp"), "floor")
    os.makedirs(floor_folder, exist_ok=True)
    bench.timed(sendora, bench.start_printers(1))  # warm the page cache and the loader once
    # A fresh printer for every run: a printer holds at most 255 files.
    for _ in range(runs):
        t_base, base_peak = bench.timed(yardstick, bench.start_printers(1))
        t_sendora, peak = bench.timed(sendora, bench.start_printers(1))
        ratios.append(t_sendora / t_base)
        base_peaks.append(base_peak)
        walls.append(t_sendora)
        base.append(t_base)
        peaks.append(peak)
        floors.append(disk_floor(floor_folder, members))
        plans.append(bench.timed(plan, bench.start_printers(1))[0])
    os.rmdir(floor_folder)
    print("%s: sendora %s s, Tessaly alone %s s" % (label, spread(walls), spread(base)))
    report("sendora / Tessaly alone", ratios, goal)
    # Not a goal: the part of the gap that writing every file to disk and removing it costs.
    print("  %-40s %s s, (Tessaly alone + it) / Tessaly alone %.3f" % (
        "disk floor: write + remove the files", spread(floors),
        (statistics.median(base) + statistics.median(floors)) / statistics.median(base)))
    # Not a goal: the program's run up to sending (start-up, unpacking into the temporary
    # folder with every entry's checksum, the headers read) with nothing sent; every byte must
    # be unpacked and checked before the first is sent.
    print("  %-40s %s s" % ("sendora --plan (no send)", spread(plans)))
    largest = max(len(data) for _, data in members) / 1048576.0
    print("  %-40s %.1f MiB max (median %.1f)   goal <= %.1f MiB (largest file + 16)  (%s)" % (
        "peak memory of sendora", max(peaks), statistics.median(peaks), largest + 16,
        "met" if max(peaks) <= largest + 16 else "NOT met"))
    print("  %-40s %.1f MiB max" % ("peak memory of Tessaly alone", max(base_peaks)))
    bench.stop_printers()


def parallel(bench, runs, printers=8, link_bps=100_000_000, size=8 << 20):
    root = bench.start_printers(printers, link_bps)
    package, _ = bench.package("fleet.vpk", [("Fleet.vx3", printer_file(size, 7))])
    all_printers = [os.path.join(bench.program, "sendora"), "--transfer", package,
                    "--parallel", str(printers)]
    ratios, fleet, single = [], [], []
    for _ in range(runs):
        one_root = bench.start_printers(1, link_bps)
        t_one, _ = bench.timed([os.path.join(bench.program, "sendora"), "--transfer", package],
                               one_root)
        root = bench.start_printers(printers, link_bps)
        t_all, _ = bench.timed(all_printers, root)
        ratios.append(t_all / t_one)
        fleet.append(t_all)
        single.append(t_one)
    print("%d printers at %d Mbit/s, one %d MiB file each: --parallel %d %s s, one printer %s s"
          % (printers, link_bps // 1_000_000, size >> 20, printers, spread(fleet), spread(single)))
    report("--parallel %d / one printer" % printers, ratios, 1.5)
    bench.stop_printers()


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(top, "build", "bin"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="1,2,3")
    args = parser.parse_args()
    sections = set(args.only.split(","))
    work = tempfile.mkdtemp(prefix="sendora-bench.")
    bench = Bench(os.path.abspath(args.bin), work)
    try:
        if "1" in sections:
            versus_tessaly(bench, "one file of 64 MiB", [("Big.vx3", printer_file(64 << 20, 1))],
                           args.runs, 1.10)
        if "2" in sections:
            versus_tessaly(bench, "200 files of 20 KiB",
                           [("F%03d.vx3" % i, printer_file(20 << 10, i)) for i in range(200)],
                           args.runs, 1.3)
        if "3" in sections:
            parallel(bench, args.runs)
    finally:
        bench.stop_printers()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
