#!/usr/bin/env python3
"""End-to-end runs of the real `sendora /trn` with CUPS as the spooler.

Each case starts a private cupsd on loopback (testsupport/private-cupsd.sh), adds its queues
with lpadmin and the sample driver's PPDs, registers the sample driver in a fresh system root
without a spooler.json (so the program chooses CUPS by itself) and runs sendora as an
unprivileged user, as sendora_e2e.py does. Without root no private cupsd can run: the cases
are skipped with that reason.

    sendora_cups_e2e.py --bin BUILD/bin --source REPO [unittest arguments]
"""

import json
import os
import shlex
import socket
import subprocess
import sys
import time

import sendora_e2e as e2e
from sendora_e2e import MODEL_A, MODEL_B, printer_file


class CupsScenario(e2e.Scenario):
    """A Scenario whose queues live in a private cupsd."""

    def setUp(self):
        super().setUp()
        self.cupsd = self.path("cupsd")
        os.makedirs(self.cupsd)
        script = os.path.join(e2e.SOURCE, "testsupport", "private-cupsd.sh")
        started = subprocess.run(["bash", script, "start", self.cupsd], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        if started.returncode == 77:
            self.skipTest(started.stderr.strip())
        self.assertEqual(started.returncode, 0, started.stderr)
        self.stop_cupsd = ["bash", script, "stop", self.cupsd]
        self.server = started.stdout.strip()
        self.home = self.user_folder("home")
        self.extra_env = {"CUPS_SERVER": self.server, "HOME": self.home, "SENDORA_DEBUG": "1"}

    def tearDown(self):
        # Before the folder (and the server's pid file in it) goes.
        if hasattr(self, "stop_cupsd"):
            subprocess.run(self.stop_cupsd)
        super().tearDown()

    def lpadmin(self, *args):
        done = subprocess.run(["lpadmin"] + list(args), env=dict(os.environ, CUPS_SERVER=self.server),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)

    def ppd(self, model):
        return os.path.join(e2e.SOURCE, "tools", "sample-driver", "ppd", "Velmora-%s.ppd" % model)

    def cups_printer(self, queue, model_name, product_id, ppd=None):
        """A simulator behind a CUPS queue made with `ppd` (the model's own PPD by default;
        "" for a raw queue); the sample driver registers the model's driver name."""
        sim = e2e.Simulator(self.folder, "p%d" % (len(self.sims) + 1), product_id, ())
        self.sims.append(sim)
        self.models["Velmora " + model_name] = product_id
        ppd = self.ppd(model_name) if ppd is None else ppd
        self.lpadmin("-p", queue, "-v", "socket://127.0.0.1:%d" % sim.port,
                     *(["-P", ppd] if ppd else []), "-E")
        return sim

    def write_root(self):
        super().write_root()
        os.remove(os.path.join(self.root, "spooler.json"))  # CUPS is chosen by itself


class CupsTransfer(CupsScenario):
    def test_family_queues_receive_exactly_their_files_and_the_others_nothing(self):
        office = self.cups_printer("LS820", "LS-820", MODEL_A)
        store = self.cups_printer("LS1100", "LS-1100", MODEL_B)
        acme_ppd = self.path("acme.ppd")
        with open(self.ppd("LS-820"), encoding="latin-1") as source:
            text = source.read().replace('*NickName: "Velmora LS-820"', '*NickName: "Acme Label 4"')
        with open(acme_ppd, "w", encoding="latin-1") as target:
            target.write(text)
        acme = self.cups_printer("Acme", "LS-820", MODEL_A, ppd=acme_ppd)
        stopped = self.cups_printer("Stopped", "LS-820", MODEL_A)
        subprocess.run(["cupsdisable", "Stopped"], env=dict(os.environ, CUPS_SERVER=self.server),
                       check=True)
        raw = self.cups_printer("Raw", "LS-820", MODEL_A, ppd="")

        a1 = printer_file(MODEL_A, 0, 5000, 1)
        a2 = printer_file(MODEL_A, 3, 70000, 2)
        b1 = printer_file(MODEL_B, 0, 9000, 3)
        status, stderr = self.sendora("/trn", self.package([("a1.vx3", a1), ("b1.vx3", b1),
                                                            ("a2.vx3", a2)]))
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a2, a1])  # kind 3 first
        self.assertEqual(store.stored(), [b1])
        for other in (acme, stopped, raw):
            self.assertEqual(other.stored(), [])
        self.assert_temp_folder_removed()

    def test_the_paper_repair_writes_only_the_users_own_options(self):
        office = self.cups_printer("LS820", "LS-820", MODEL_A)
        # The user's default is a size the printer does not offer, so the repair runs.
        cups_folder = os.path.join(self.home, ".cups")
        os.makedirs(cups_folder)
        with open(os.path.join(cups_folder, "lpoptions"), "w") as options:
            options.write("Dest LS820 media=iso_a4_210x297mm copies=2\n")
        if self.user:
            for path in (cups_folder, os.path.join(cups_folder, "lpoptions")):
                os.chown(path, *self.user)
        a = printer_file(MODEL_A, 0, 3000, 4)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]))
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])
        with open(os.path.join(cups_folder, "lpoptions")) as options:
            line = options.read()
        self.assertIn("media=custom_62x100mm_62x100mm", line)  # the driver's first paper
        self.assertIn("orientation-requested=4", line)  # landscape
        self.assertIn("copies=2", line)
        self.assertFalse(os.path.exists(os.path.join(self.cupsd, "conf", "lpoptions")))


    def test_the_paper_repair_keeps_every_other_option_as_cups_reads_them(self):
        # The user wrote the media in capitals on one line and, on a second line, a value CUPS
        # reads to the line's end; CUPS itself (lpoptions) must read every other option as
        # before, and the repair's choice.
        self.cups_printer("LS820", "LS-820", MODEL_A)
        cups_folder = os.path.join(self.home, ".cups")
        os.makedirs(cups_folder)
        lpoptions = os.path.join(cups_folder, "lpoptions")
        with open(lpoptions, "w") as options:
            options.write("Dest LS820 Media=iso_a4_210x297mm\n"
                          "dest ls820 copies=2 note='a b' j={ media=na_letter_8.5x11in # x\n")
        if self.user:
            for path in (cups_folder, lpoptions):
                os.chown(path, *self.user)

        def as_cups_reads_them():
            shown = subprocess.run(["lpoptions", "-p", "LS820"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, check=True,
                                   env=dict(os.environ, CUPS_SERVER=self.server, HOME=self.home))
            # Names count without regard to case; CUPS shows them as first written.
            pairs = (word.partition("=")[::2] for word in shlex.split(shown.stdout))
            return {name.lower(): value for name, value in pairs}

        before = as_cups_reads_them()
        self.assertEqual(before["media"], "iso_a4_210x297mm")
        self.assertEqual(before["j"], "{ media=na_letter_8.5x11in")
        a = printer_file(MODEL_A, 0, 3000, 4)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]))
        self.assertEqual(status, 0, stderr)
        after = as_cups_reads_them()
        self.assertEqual(after.pop("media"), "custom_62x100mm_62x100mm")
        self.assertEqual(after.pop("orientation-requested"), "4")
        before.pop("media")
        self.assertEqual(after, before)


class CupsStartUp(CupsScenario):
    def list_requests(self, at_least=0, operation="CUPS-Get-Printers"):
        """`operation` requests in the server's access log; cupsd writes it when it gets round
        to it, so wait a moment for `at_least` and for nothing more to come."""
        log = os.path.join(self.cupsd, "log", "access_log")

        def count():
            if not os.path.exists(log):
                return 0
            with open(log) as lines:
                return sum(" %s " % operation in line for line in lines)
        for _ in range(40):
            if count() >= at_least:
                break
            time.sleep(0.05)
        time.sleep(0.3)
        return count()

    def all_requests(self, at_least=0):
        """(queue lists, questions about one queue) in the server's access log."""
        return (self.list_requests(at_least),
                self.list_requests(operation="Get-Printer-Attributes"))

    def test_one_start_up_asks_for_the_queue_list_once_and_plans_from_it_in_full(self):
        office = self.cups_printer("LS820", "LS-820", MODEL_A)
        store = self.cups_printer("LS1100", "LS-1100", MODEL_B)
        self.cups_printer("Stopped", "LS-820", MODEL_A)
        subprocess.run(["cupsdisable", "Stopped"], env=dict(os.environ, CUPS_SERVER=self.server),
                       check=True)
        self.lpadmin("-p", "Laser", "-v", "socket://127.0.0.1:9", "-E")
        a = printer_file(MODEL_A, 0, 1000, 1)
        b = printer_file(MODEL_B, 0, 2000, 2)
        package = self.package([("a.vx3", a), ("b.vx3", b)])
        before = self.list_requests()
        status, stderr = self.sendora("--transfer", package, "--plan", "--json",
                                      stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.list_requests(before + 1) - before, 1)
        document = json.loads(self.stdout)
        planned = {p["queue"]: (p["port"], [f["name"] for f in p["files"]])
                   for p in document["printers"]}
        self.assertEqual(planned, {
            "LS820": ("socket://127.0.0.1:%d" % office.port, ["a.vx3"]),
            "LS1100": ("socket://127.0.0.1:%d" % store.port, ["b.vx3"])})
        left_out = {entry["queue"]: (entry["code"], entry["reason"])
                    for entry in document["leftOut"]}
        self.assertEqual(left_out["Stopped"], ("offline", self.en["20202"]))
        self.assertEqual(left_out["Laser"][0], "driver-not-registered")
        self.assertIn(self.en["20205"].split('"')[0], left_out["Laser"][1])
        self.assertEqual((office.stored(), store.stored()), ([], []))


    def test_a_run_asks_the_server_as_often_for_many_printers_as_for_one(self):
        # Every printer's connection, probe and send take its queue from the job's listing:
        # however many printers a run serves, one after another or side by side (a worker
        # receives its queue with its request), it asks the server as often as a run to one
        # printer.
        a = printer_file(MODEL_A, 0, 1000, 1)
        package = self.package([("a.vx3", a)])
        sims = [self.cups_printer("LS1", "LS-820", MODEL_A)]
        counts = {}
        for printers in (1, 4):
            while len(sims) < printers:
                sims.append(self.cups_printer("LS%d" % (len(sims) + 1), "LS-820", MODEL_A))
            for switches in ((), ("--parallel", "4")):
                before = self.all_requests()
                status, stderr = self.sendora("/trn", package, *switches)
                self.assertEqual(status, 0, stderr)
                after = self.all_requests(before[0] + 1)
                counts[(printers, switches)] = (after[0] - before[0], after[1] - before[1])
                for sim in sims:
                    self.assertEqual(sim.stored()[-1:], [a])
        print("(CUPS-Get-Printers, Get-Printer-Attributes) per run:", counts, file=sys.stderr)
        self.assertEqual(set(counts.values()), {counts[(1, ())]}, counts)
        # The queues listed at start-up and once more after unpacking; start-up's own
        # connection looks its one printer up, as it is no job's.
        self.assertLessEqual(counts[(1, ())][0], 2, counts)
        self.assertLessEqual(counts[(1, ())][1], 1, counts)


class CupsFailures(CupsScenario):
    def test_a_queue_changed_after_the_listing_is_served_as_the_server_says_now(self):
        # While two slow printers take their file, the third printer is switched off and its
        # queue removed, or moved to a printer on another port. The job serves it from its
        # listing (in a worker of its own with --parallel 2, started once a slow one is done),
        # whose port no longer answers; only then is the server asked, and what it says now
        # decides: no such queue, or the queue's new printer.
        self.models["Velmora LS-820"] = MODEL_A
        slow = []
        for queue in ("LS1", "LS1B"):
            slow.append(e2e.Simulator(self.folder, queue, MODEL_A, ("--link-bps", "1000000")))
            self.sims.append(slow[-1])
            self.lpadmin("-p", queue, "-v", "socket://127.0.0.1:%d" % slow[-1].port, "-P",
                         self.ppd("LS-820"), "-E")
        a = printer_file(MODEL_A, 0, 100000, 1)
        package = self.package([("a.vx3", a)])
        for switches in ((), ("--parallel", "2")):
            for change in ("removed", "moved"):
                with self.subTest(switches=switches, change=change):
                    old = self.cups_printer("LS2", "LS-820", MODEL_A)
                    new = e2e.Simulator(self.folder, "new%d" % len(self.sims), MODEL_A, ())
                    self.sims.append(new)
                    sends = slow[0].wire().count("command D")
                    process = self.launch("/trn", package, "--json", *switches)
                    deadline = time.monotonic() + 30
                    while slow[0].wire().count("command D") == sends and \
                            time.monotonic() < deadline:
                        time.sleep(0.02)
                    old.stop()
                    if change == "removed":
                        self.lpadmin("-x", "LS2")
                    else:
                        self.lpadmin("-p", "LS2", "-v", "socket://127.0.0.1:%d" % new.port)
                    status, stderr = self.finish(process, stdout_expected=True)
                    printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
                    for queue, sim in zip(("LS1", "LS1B"), slow):
                        self.assertEqual(printers[queue]["outcome"], "delivered", stderr)
                        self.assertEqual(sim.stored()[-1:], [a])
                    # The report names the port the job listed.
                    self.assertEqual(printers["LS2"]["port"], "socket://127.0.0.1:%d" % old.port)
                    self.assertEqual(old.stored(), [])
                    if change == "removed":
                        self.assertEqual(status, 6, stderr)
                        self.assertEqual((printers["LS2"]["outcome"], printers["LS2"]["cause"]),
                                         ("not reached", "no-queue"))
                        self.assertIn(e2e.undelivered_line(self.en, "LS2", self.en["20107"]),
                                      stderr)
                        self.assertEqual(new.stored(), [])
                    else:
                        self.assertEqual(status, 0, stderr)
                        self.assertEqual(printers["LS2"]["outcome"], "delivered")
                        self.assertEqual(new.stored(), [a])
                        self.lpadmin("-x", "LS2")

    def test_an_ipp_queue_is_not_sent_to_and_the_trace_says_why(self):
        self.cups_printer("Office", "LS-820", MODEL_A)
        self.lpadmin("-p", "Office", "-v", "ipp://127.0.0.1:9/ipp/print")
        a = printer_file(MODEL_A, 0, 3000, 5)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]))
        self.assertNotEqual(status, 0, stderr)
        self.assertEqual(self.sims[0].stored(), [])
        self.assertIn("ipp://", stderr, stderr)
        self.assertIn("not a raw printer port", stderr, stderr)

    def test_a_plan_leaves_out_an_ipp_queue_and_a_stopped_one_and_opens_no_port(self):
        office = self.cups_printer("LS820", "LS-820", MODEL_A)
        ipp = self.cups_printer("IPP820", "LS-820", MODEL_A)
        ipp_uri = "ipp://127.0.0.1:%d/ipp/print" % ipp.port
        self.lpadmin("-p", "IPP820", "-v", ipp_uri)
        stopped = self.cups_printer("Stopped", "LS-820", MODEL_A)
        subprocess.run(["cupsdisable", "Stopped"], env=dict(os.environ, CUPS_SERVER=self.server),
                       check=True)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 1000, 1))])
        status, stderr = self.sendora("--transfer", package, "--plan", "--json",
                                      stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        document = json.loads(self.stdout)
        self.assertEqual([(p["queue"], [f["name"] for f in p["files"]])
                          for p in document["printers"]], [("LS820", ["a.vx3"])])
        left_out = {q["queue"]: (q["code"], q["reason"]) for q in document["leftOut"]}
        self.assertEqual(left_out["IPP820"],
                         ("not-raw-port", self.en["20208"].replace("%s", ipp_uri)))
        self.assertEqual(left_out["Stopped"][0], "offline")
        self.assertIn('sendora: debug: queue "IPP820" (port %s): left out: not-raw-port' % ipp_uri,
                      stderr)
        for sim in (office, ipp, stopped):
            self.assertNotIn("-- connection from", sim.wire())

    def test_an_unreachable_server_ends_with_no_printer_within_5_seconds(self):
        self.cups_printer("LS820", "LS-820", MODEL_A)
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        self.extra_env["CUPS_SERVER"] = "127.0.0.1:%d" % silent.getsockname()[1]
        start = time.monotonic()
        status, stderr = self.sendora("/trn", self.package([("a.vx3", printer_file(MODEL_A, 0, 10, 6))]))
        elapsed = time.monotonic() - start
        self.assertEqual(status, 1, stderr)
        self.assert_message(stderr, 10027)
        # The server's cause once, before the message (the lines after it do not repeat it).
        cause = "the CUPS server %s did not answer" % self.extra_env["CUPS_SERVER"]
        said = [l for l in stderr.splitlines() if cause in l]
        self.assertEqual([l for l in said if not l.startswith("sendora: debug: ")],
                         ["sendora: %s a moment ago" % cause], stderr)
        self.assertEqual(len(said), len(set(said)), stderr)  # the trace says it once too
        self.assertLess(stderr.find("sendora: " + cause), stderr.find(self.en["10027"]))
        self.assertLess(elapsed, 5.0)


if __name__ == "__main__":
    e2e.run_script()
