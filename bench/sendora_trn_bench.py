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
4. A small run: one printer file of 20 KiB. The time from starting the process to the first
   byte on the printer's connection (a listener of the bench's own that takes that byte and
   hangs up), and the whole run against a fresh simulator, sendora over tessaly_send for
   each, the pairs' order alternating. Goals: first byte <= 1.10, whole run <= 1.25.

    bench/sendora_trn_bench.py [--bin BUILD/bin] [--runs N] [--only 1,2,3,4]
"""

import argparse
import os
import pwd
import select
import shutil
import socket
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
        for name in os.listdir(self.bin):
            if name.endswith(".so") and name.startswith("lib"):
                shutil.copy2(os.path.join(self.bin, name), self.program)
        for name in ("sendora", "tessaly_send"):
            shutil.copy2(os.path.join(self.bin, name), self.program)
        os.chmod(work, 0o755)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chmod(path, 0o700)
        if self.user:
            os.chown(path, *self.user)
        return path

    def make_root(self, ports, name="root"):
        """A fresh system root `name` naming the printers on `ports` LS 1..n. Returns it."""
        queues = ["LS %d=%s@socket://127.0.0.1:%d" % (i + 1, DRIVER, port)
                  for i, port in enumerate(ports)]
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        command = [os.path.join(self.bin, "sendora-demo-root"), root, "--library-dir", self.bin,
                   "--model", "%s=0x%x" % (DRIVER, MODEL)]
        for queue in queues:
            command += ["--queue", queue]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        os.chmod(root, 0o755)
        return root

    def start_printers(self, count, link_bps=None):
        """`count` simulators; a fresh system root naming them LS 1..count. Returns the root."""
        self.stop_printers()
        ports = []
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
                ports.append(int(f.read().strip()))
        return self.make_root(ports)

    def stop_printers(self):
        for sim in self.sims:
            sim.kill()
            sim.wait()
        self.sims = []

    def env(self, root):
        return {"PATH": "/usr/bin:/bin", "HOME": self.work, "LANG": "C.UTF-8",
                "SENDORA_SYSTEM_ROOT": root, "XDG_CONFIG_HOME": self.folder("config"),
                "XDG_RUNTIME_DIR": self.folder("run"), "TMPDIR": self.folder("tmp")}

    def run_as(self, command):
        if not self.user:
            return command
        return ["setpriv", "--reuid=%d" % self.user[0], "--regid=%d" % self.user[1],
                "--clear-groups", "--"] + command

    def first_byte(self, command, root, listener):
        """Seconds from starting `command` to the first byte on a connection to `listener`,
        which then hangs up; the process is ended there and what it left in the temporary
        folder removed, so the next run finds it as a finished run would leave it."""
        start = time.monotonic()
        process = subprocess.Popen(self.run_as(command), env=self.env(root),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        connections, arrived = [], None
        try:
            while arrived is None and time.monotonic() - start < 10:
                readable, _, _ = select.select([listener] + connections, [], [], 0.5)
                for ready in readable:
                    if ready is listener:
                        connections.append(listener.accept()[0])
                    elif ready.recv(1):
                        arrived = time.monotonic() - start
                        break
                    else:
                        connections.remove(ready)
                        ready.close()
        finally:
            for connection in connections:
                connection.close()
            process.kill()
            process.wait()
        if arrived is None:
            sys.exit("%s sent no byte within 10 s" % " ".join(command)[:200])
        tmp = self.folder("tmp")
        for name in os.listdir(tmp):
            path = os.path.join(tmp, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
        return arrived

    def timed(self, command, root):
        """(wall seconds, peak resident MiB) of one run; fails on a non-zero exit."""
        # The peak is the program's own, taken by time(1) around it: a child forked from this
        # interpreter would count the interpreter's pages until it execs.
        peak_file = os.path.join(self.folder("tmp"), "peak")
        command = self.run_as(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command)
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


def small_run(bench, runs, size=20 << 10):
    """First byte on the wire and the whole run of one small file, sendora over Tessaly alone."""
    package, loose = bench.package("small.vpk", [("Small.vx3", printer_file(size, 3))])
    sendora = [os.path.join(bench.program, "sendora"), "--transfer", package]
    yardstick = [os.path.join(bench.program, "tessaly_send"), "LS 1"] + loose
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listen_root = bench.make_root([listener.getsockname()[1]], "listen-root")
    try:
        # Warm the page cache and the loader once for each side.
        for command in (sendora, yardstick):
            bench.first_byte(command, listen_root, listener)
            bench.timed(command, bench.start_printers(1))
        first, whole, t_first, t_whole, base_first, base_whole = [], [], [], [], [], []
        for i in range(runs):
            # Alternating which side goes first, so neither always meets the warmer machine.
            order = (sendora, yardstick) if i % 2 == 0 else (yardstick, sendora)
            bytes_at = {id(c): bench.first_byte(c, listen_root, listener) for c in order}
            walls = {id(c): bench.timed(c, bench.start_printers(1))[0] for c in order}
            first.append(bytes_at[id(sendora)] / bytes_at[id(yardstick)])
            whole.append(walls[id(sendora)] / walls[id(yardstick)])
            t_first.append(bytes_at[id(sendora)] * 1000)
            t_whole.append(walls[id(sendora)] * 1000)
            base_first.append(bytes_at[id(yardstick)] * 1000)
            base_whole.append(walls[id(yardstick)] * 1000)
    finally:
        listener.close()
        bench.stop_printers()
    print("one file of %d KiB: sendora's first byte %s ms, whole run %s ms"
          % (size >> 10, spread(t_first), spread(t_whole)))
    print("  Tessaly alone: first byte %s ms, whole run %s ms"
          % (spread(base_first), spread(base_whole)))
    report("first byte: sendora / Tessaly alone", first, 1.10)
    report("whole run: sendora / Tessaly alone", whole, 1.25)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(top, "build", "bin"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="1,2,3,4")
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
        if "4" in sections:
            # Small runs are short and swayed by the load: four times the pairs.
            small_run(bench, args.runs * 4)
    finally:
        bench.stop_printers()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
