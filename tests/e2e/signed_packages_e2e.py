#!/usr/bin/env python3
"""Signed packages and lumetta-vpk, end to end: the real `minisign` signs (a signer that shares
no code with the program), the real `sendora /trn` checks, simulators on loopback receive.

    signed_packages_e2e.py --bin BUILD/bin --source REPO [unittest arguments]
"""

import base64
import json
import os
import shutil
import subprocess
import zipfile

import sendora_e2e
from sendora_e2e import MODEL_A, MODEL_B, Scenario, printer_file

REQUIRE_SIGNATURE = (
    "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Industries, Ltd.\\Lumetta Sendora]\r\n"
    "\"RequireSignature\"=dword:00000001\r\n")


def minisign(*args):
    subprocess.run(["minisign"] + list(args), check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Signed(Scenario):
    def setUp(self):
        super().setUp()
        if shutil.which("minisign") is None:
            self.skipTest("minisign is not installed (scripts/setup.sh installs it)")
        self.keys = self.path("keys")
        os.makedirs(self.keys)
        for name in ("maker", "stranger"):
            minisign("-G", "-W", "-p", self.key(name, "pub"), "-s", self.key(name, "key"))
        self.installed = []  # (name, mode[, (uid, gid)]) of key files put into trusted-keys.d
        self.folder_mode = 0o755
        self.require = False
        self.damage_root = self.install_policy
        self.office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        self.a = printer_file(MODEL_A, 0, 3000, 1)

    def key(self, name, kind):
        return os.path.join(self.keys, name + "." + kind)

    def install_policy(self):
        folder = os.path.join(self.root, "trusted-keys.d")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, self.folder_mode)
        for name, mode, *owner in self.installed:
            target = os.path.join(folder, name + ".pub")
            shutil.copy(self.key(name, "pub"), target)
            os.chmod(target, mode)
            if owner:
                os.chown(target, *owner[0])
        if self.require:
            with open(os.path.join(self.root, "registry", "machine.reg"), "a",
                      encoding="utf-8") as hive:
                hive.write(REQUIRE_SIGNATURE)

    def signed_package(self, signer="maker", name="labels.vpk", comment="LS-820 labels, v2",
                       legacy=False):
        package = self.package([("A.vx3", self.a)], name=name)
        minisign("-S", "-s", self.key(signer, "key"), "-m", package, "-t", comment,
                 *(["-l"] if legacy else []))
        return package

    def run_transfer(self, package, *extra):
        self.wire_mark = len(self.office.wire())  # the simulator's transcript of this run
        return self.sendora("/trn", package, *extra, stdout_expected=bool(extra))

    def assert_refused(self, status, stderr, reason_id):
        self.assertEqual(status, 12, stderr)
        text = self.en["20900"].replace("%s", "labels.vpk", 1).replace(
            "%s", self.en[str(reason_id)], 1)
        self.assertIn(text, stderr)
        # The console line naming the cause comes first.
        self.assertIn("sendora: labels.vpk was refused: ", stderr)
        self.assertLess(stderr.index("was refused: "), stderr.index(text))
        self.assertEqual(self.office.stored(), [])
        self.assertNotIn("command D", self.office.wire()[self.wire_mark:])
        self.assert_temp_folder_removed()

    def test_a_good_signature_by_a_trusted_key_is_sent_and_its_comment_shown(self):
        self.installed = [("maker", 0o644)]
        package = self.signed_package(comment="LS-820 labels, v2\tbuild 7")
        status, stderr = self.run_transfer(package, "--plan")
        self.assertEqual(status, 0, stderr)
        self.assertIn("Signature: good, key ", self.stdout)
        # Whole, its tab shown escaped as every control character from outside is.
        self.assertIn("Trusted comment: LS-820 labels, v2\\x09build 7\n", self.stdout)
        status, stderr = self.run_transfer(package, "--json")
        self.assertEqual(status, 0, stderr)
        signature = json.loads(self.stdout)["signature"]
        self.assertEqual((signature["state"], signature["required"], signature["trustedComment"]),
                         ("good", True, "LS-820 labels, v2\tbuild 7"))
        self.assertEqual(self.office.stored(), [self.a])

    def test_the_older_whole_file_form_is_checked_too(self):
        self.installed = [("maker", 0o644)]
        status, stderr = self.run_transfer(self.signed_package(legacy=True))
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.office.stored(), [self.a])

    def test_each_policy_row(self):
        def cut_short(package):
            with open(package + ".minisig", "rb+") as f:
                f.truncate(60)

        def wrong_algorithm(package):
            with open(package + ".minisig", encoding="ascii") as f:
                lines = f.read().split("\n")
            raw = bytearray(base64.b64decode(lines[1]))
            raw[0:2] = b"Eh"
            lines[1] = base64.b64encode(bytes(raw)).decode("ascii")
            with open(package + ".minisig", "w", encoding="ascii") as f:
                f.write("\n".join(lines))

        def changed_after_signing(package):
            # Still a good zip archive, with another printer file in it.
            with zipfile.ZipFile(package, "a") as archive:
                archive.writestr("B.vx3", printer_file(MODEL_A, 0, 10, 9))

        def unsigned(package):
            os.remove(package + ".minisig")

        maker = [("maker", 0o644)]
        rows = [
            # keys installed, RequireSignature, signer, change, status (or refusal reason id)
            ("no key, unsigned: sent as before", [], False, "maker", unsigned, 0),
            ("no key, signed by an unknown key: sent, said", [], False, "stranger", None, 0),
            ("no key, a damaged signature refuses", [], False, "maker", cut_short, 20904),
            ("RequireSignature, no key: unsigned refused", [], True, "maker", unsigned, 20901),
            ("RequireSignature, no key: nobody is trusted", [], True, "maker", None, 20902),
            ("a key: unsigned refused", maker, False, "maker", unsigned, 20901),
            ("a key: signed by an untrusted key", maker, False, "stranger", None, 20902),
            ("a key: changed after signing", maker, False, "maker", changed_after_signing, 20903),
            ("a key: signature cut short", maker, False, "maker", cut_short, 20904),
            ("a key: wrong algorithm field", maker, False, "maker", wrong_algorithm, 20904),
            ("a key writable by others does not count", [("maker", 0o666)], False, "maker", None,
             20902),
            ("a folder writable by others does not count", maker, False, "maker", None, 20902,
             0o777),
            ("a key: good", maker, False, "maker", None, 0),
        ]
        if self.user:  # root can give a key file to another user
            rows.insert(-1, ("a key owned by another user does not count",
                             [("maker", 0o644, self.user)], False, "maker", None, 20902))
        for what, installed, require, signer, change, expected, *folder_mode in rows:
            with self.subTest(what):
                self.folder_mode = folder_mode[0] if folder_mode else 0o755
                shutil.rmtree(self.root, ignore_errors=True)
                for name in os.listdir(self.office.store):
                    os.remove(os.path.join(self.office.store, name))
                self.installed, self.require = installed, require
                package = self.signed_package(signer)
                if change:
                    change(package)
                status, stderr = self.run_transfer(package)
                if expected == 0:
                    self.assertEqual(status, 0, stderr)
                    self.assertEqual(self.office.stored()[-1:], [self.a])
                    if signer == "stranger":
                        self.assertIn("the signature is not checked, since no trusted key is "
                                      "installed", stderr)
                else:
                    self.assert_refused(status, stderr, expected)

    def test_a_refusal_is_said_in_the_json_and_by_verify(self):
        self.installed = [("maker", 0o644)]
        package = self.signed_package("stranger")
        status, stderr = self.run_transfer(package, "--json")
        self.assert_refused(status, stderr, 20902)
        document = json.loads(self.stdout)
        self.assertEqual((document["exitStatus"], document["resultName"]),
                         (12, "JOB_SIGNATURE_REFUSED"))
        self.assertEqual(document["signature"]["state"], "unknownKey")
        self.assertIn("not a trusted key", document["signature"]["cause"])

        vpk = os.path.join(sendora_e2e.BIN, "lumetta-vpk")
        stranger = subprocess.run([vpk, "verify", "--key", self.key("stranger", "pub"), package],
                                  stdout=subprocess.PIPE, text=True)
        self.assertEqual(stranger.returncode, 0, stranger.stdout)
        maker = subprocess.run([vpk, "verify", "--key", self.key("maker", "pub"), package],
                               stdout=subprocess.PIPE, text=True)
        self.assertEqual(maker.returncode, 1, maker.stdout)
        self.assertIn("FAIL signature", maker.stdout)

        # verify reads the installed keys as the program does, and names one that does not count.
        installed = os.path.join(self.root, "trusted-keys.d", "maker.pub")
        os.chmod(installed, 0o666)
        env = dict(os.environ, SENDORA_SYSTEM_ROOT=self.root)
        loose = subprocess.run([vpk, "verify", self.signed_package("maker")], env=env,
                               stdout=subprocess.PIPE, text=True)
        self.assertEqual(loose.returncode, 1, loose.stdout)
        self.assertIn("note trusted key left out: " + installed + ": ", loose.stdout)
        os.chmod(installed, 0o644)
        good = subprocess.run([vpk, "verify", self.signed_package("maker")], env=env,
                              stdout=subprocess.PIPE, text=True)
        self.assertEqual(good.returncode, 0, good.stdout)


class PackageTool(Scenario):
    def vpk(self, *args):
        return subprocess.run([os.path.join(sendora_e2e.BIN, "lumetta-vpk")] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def write(self, name, content):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def test_create_is_read_back_by_inspect_zipfile_and_the_plan(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 5000, 1)
        b = printer_file(MODEL_A, 3, 300, 2)
        c = printer_file(MODEL_B, 0, 70, 3)
        os.makedirs(self.path("in"))
        files = [self.write("in/Zeta.VX3", a), self.write("in/Size{cl} A.vx3", b),
                 self.write("in/Other.VX3", c)]
        for store in (False, True):
            with self.subTest(store=store):
                first, second = self.path("first.vpk"), self.path("second.vpk")
                flags = ["--store"] if store else []
                self.assertEqual(self.vpk("create", *flags, first, *files).returncode, 0)
                os.utime(files[0], (1, 1))  # another time, the same bytes
                self.assertEqual(self.vpk("create", *flags, second, *files).returncode, 0)
                with open(first, "rb") as f1, open(second, "rb") as f2:
                    self.assertEqual(f1.read(), f2.read())

                with zipfile.ZipFile(first) as archive:
                    self.assertIsNone(archive.testzip())
                    infos = archive.infolist()
                    self.assertEqual([i.filename for i in infos],
                                     ["Zeta.VX3", "Size{cl} A.vx3", "Other.VX3"])
                    kind = zipfile.ZIP_STORED if store else zipfile.ZIP_DEFLATED
                    self.assertEqual({i.compress_type for i in infos}, {kind})
                    self.assertEqual({i.date_time for i in infos}, {(1980, 1, 1, 0, 0, 0)})
                    self.assertEqual(archive.read("Size{cl} A.vx3"), b)

                inspected = self.vpk("inspect", "--json", first)
                self.assertEqual(inspected.returncode, 0, inspected.stderr)
                members = json.loads(inspected.stdout)["members"]
                self.assertEqual([(m["name"], m["use"], m["displayName"], m["checksumHolds"],
                                   m["compression"], m["header"]["modelId"],
                                   m["header"]["kind"], m["header"]["dataLength"])
                                  for m in members],
                                 [("Zeta.VX3", "printerFile", "Zeta", True,
                                   "stored" if store else "deflated", MODEL_A, 0, 5000),
                                  ("Size{cl} A.vx3", "printerFile", "Size: A", True,
                                   "stored" if store else "deflated", MODEL_A, 3, 300),
                                  ("Other.VX3", "printerFile", "Other", True,
                                   "stored" if store else "deflated", MODEL_B, 0, 70)])
                verified = self.vpk("verify", first)
                self.assertEqual(verified.returncode, 0, verified.stdout)

                status, stderr = self.sendora("--transfer", first, "--plan",
                                              stdout_expected=True)
                self.assertEqual(status, 0, stderr)
                self.assertRegex(self.stdout, r"2 files\n  1\. Size\{cl\} A\.vx3 .*\n"
                                              r"  2\. Zeta\.VX3 ")
                self.assertIn("Files no usable printer takes:\n  Other.VX3", self.stdout)

    def test_create_refuses_what_sendora_would_not_send_and_names_file_and_reason(self):
        good = self.write("Good.VX3", printer_file(MODEL_A, 0, 100, 1))
        long_header = bytearray(printer_file(MODEL_A, 0, 100, 1))
        long_header[1] = 129
        short = printer_file(MODEL_A, 0, 100, 1)[:-1]
        rows = [
            ("Long.VX3", bytes(long_header), "header length 129 is outside 64..128"),
            ("Short.VX3", short, "the header announces 100 data bytes, the file holds 99"),
            ("Extra.VX3", printer_file(MODEL_A, 0, 100, 1) + b"x", "the file holds 101"),
            ("T820.bin", printer_file(MODEL_A, 0, 100, 1), "does not end in .VX3"),
        ]
        for name, content, reason in rows:
            with self.subTest(name):
                out = self.path("out.vpk")
                result = self.vpk("create", out, good, self.write(name, content))
                self.assertEqual(result.returncode, 65)
                self.assertIn(name + ": ", result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(out))
        self.assertEqual(self.vpk("create", self.path("dup.vpk"), good, good).returncode, 65)

    def test_plan_and_inspect_name_the_members_that_are_not_used(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 100, 1)
        bad = bytearray(a)
        bad[1] = 20
        package = self.package([("files/", b""), ("files/A.VX3", a), ("T820.bin", a),
                                ("Bad.vx3", bytes(bad)), ("Top.VX3", a)])
        status, stderr = self.sendora("--transfer", package, "--plan", stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        self.assertIn("Members not used:\n", self.stdout)
        for line in ("files/A.VX3: inside a folder", "T820.bin: its extension is not VX3",
                     "Bad.vx3: header length 20 outside 64..128"):
            self.assertIn("  " + line, self.stdout)
        status, _ = self.sendora("--transfer", package, "--plan", "--json", stdout_expected=True)
        unused = {m["name"]: m["reason"] for m in json.loads(self.stdout)["unusedMembers"]}
        self.assertEqual(unused, {"files/": "folder", "files/A.VX3": "inFolder",
                                  "T820.bin": "otherExtension", "Bad.vx3": "badHeader"})

        # What `zip -r` makes: the transfer's console says why nothing matched.
        folders = self.package([("files/", b""), ("files/A.VX3", a), ("files/B.VX3", a)],
                               "folders.vpk")
        status, stderr = self.sendora("/trn", folders)
        self.assertEqual(status, 1, stderr)
        self.assertIn("sendora: The package holds no printer file at its top level; not used: "
                      "files/A.VX3: inside a folder", stderr)
        self.assertIn("(2 in all; --plan lists them)", stderr)
        self.assert_message(stderr, 10027)

        inspected = json.loads(self.vpk("inspect", "--json", package).stdout)
        self.assertEqual({m["name"]: m["use"] for m in inspected["members"]},
                         dict(unused, **{"Top.VX3": "printerFile"}))
        verified = self.vpk("verify", package)
        self.assertEqual(verified.returncode, 1)
        self.assertIn("FAIL Bad.vx3: header length 20", verified.stdout)

        # A trusted comment that would drive the terminal makes the signature file damaged.
        with open(package + ".minisig", "w", encoding="ascii") as f:
            f.write("untrusted comment: x\n" + base64.b64encode(b"ED" + bytes(72)).decode() +
                    "\ntrusted comment: v2\x1b[2J\n" + base64.b64encode(bytes(64)).decode() + "\n")
        shown = self.vpk("inspect", package).stdout
        self.assertIn("is damaged: the trusted comment holds a control character", shown)
        self.assertNotIn("\x1b", shown)

    def test_verify_finds_a_damaged_checksum(self):
        a = printer_file(MODEL_A, 0, 4000, 1)
        package = self.path("stored.vpk")
        self.assertEqual(self.vpk("create", "--store", package,
                                  self.write("A.VX3", a)).returncode, 0)
        with open(package, "rb") as f:
            content = bytearray(f.read())
        at = content.find(a[100:120])
        content[at] ^= 0xFF
        with open(package, "wb") as f:
            f.write(content)
        result = self.vpk("verify", package)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("FAIL A.VX3: its data does not match its checksum", result.stdout)
        inspected = json.loads(self.vpk("inspect", "--json", package).stdout)
        self.assertFalse(inspected["members"][0]["checksumHolds"])


if __name__ == "__main__":
    sendora_e2e.run_script()
