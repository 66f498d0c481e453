#!/usr/bin/env python3
"""The Debian packages as a distribution would judge them.

  debian_packages.py make OUT --cpack CPACK --build BUILD
      builds the packages twice, a second apart, into OUT/first and OUT/second, without a
      SOURCE_DATE_EPOCH of its own, and fails unless they are the same bytes
  debian_packages.py lintian OUT      lintian -EviIL +pedantic: no error, no warning
  debian_packages.py hardening OUT    hardening-check on every binary the packages hold

Exit status 77 (skipped) says why on standard output: a tool is missing, or the build is not
one whose packages a distribution ships (no distribution flags, e.g. the sanitizer build).
"""
import argparse
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PACKAGES = ("lumetta-sendora", "lumetta-sendora-gui", "lumetta-sendora-sample-driver")
# What lintian also leaves out of its fortify check: their checked forms are only used where
# the compiler knows the size, and most calls have nothing to check.
UNCHECKED_FUNCTIONS = {"memcpy", "memmove", "memset", "wmemcpy", "wmemmove", "wmemset"}
# Functions whose checked form the compiler calls only where it knows a buffer's size and
# cannot prove the call safe: a small library whose every such call reads into a buffer its
# caller hands it (the port library) or into an array of a size the compiler checks itself
# shows none checked, although built with the same flags as the rest. Such a binary passes
# only beside binaries of the same packages that do show checked calls.
SIZE_CHECKED_FUNCTIONS = {"poll", "read", "recv", "gethostname", "realpath"}


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def debs(folder):
    found = sorted(glob.glob(os.path.join(folder, "*.deb")))
    names = sorted(os.path.basename(path).split("_")[0] for path in found)
    if names != sorted(PACKAGES):
        sys.exit("%s holds %s, not one package each of %s" % (folder, names, PACKAGES))
    return found


def make(out, cpack, build):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)  # the build must find its own
    shutil.rmtree(out, ignore_errors=True)
    checksums = []
    for run in ("first", "second"):
        if run == "second":
            time.sleep(1.1)  # every file the install copies has another time now
        folder = os.path.join(out, run)
        made = subprocess.run([cpack, "-G", "DEB", "-B", folder], cwd=build, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if made.returncode != 0:
            sys.exit("cpack failed:\n" + made.stdout)
        shutil.rmtree(os.path.join(folder, "_CPack_Packages"), ignore_errors=True)
        checksums.append({os.path.basename(p): hashlib.sha256(open(p, "rb").read()).hexdigest()
                          for p in debs(folder)})
    for name, digest in sorted(checksums[0].items()):
        print("%s  %s" % (digest, name))
    if checksums[0] != checksums[1]:
        for name in sorted(checksums[0]):
            if checksums[0][name] != checksums[1].get(name):
                print("differs: %s (%s, then %s)" % (name, checksums[0][name],
                                                     checksums[1].get(name)))
        sys.exit("two builds of one commit gave different packages")


def lintian(out):
    if not shutil.which("lintian"):
        skip("lintian is not installed (scripts/setup.sh installs it)")
    checked = subprocess.run(["lintian", "-EviIL", "+pedantic"] + debs(os.path.join(out, "first")),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(checked.stdout)
    tags = [line for line in checked.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    if tags or checked.returncode not in (0,):
        sys.exit("lintian: %d errors and warnings (status %d)" % (len(tags), checked.returncode))


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def hardening(out):
    if not shutil.which("hardening-check"):
        skip("hardening-check is not installed (devscripts; scripts/setup.sh installs it)")
    tree = tempfile.mkdtemp(prefix="sendora-debs-")
    try:
        for deb in debs(os.path.join(out, "first")):
            subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        binaries = sorted(os.path.join(root, name) for root, _, names in os.walk(tree)
                          for name in names
                          if not os.path.islink(os.path.join(root, name))
                          and is_elf(os.path.join(root, name)))
        if len(binaries) < 6:
            sys.exit("only %d binaries in the packages" % len(binaries))
        failed, unproven, fortified = [], [], False
        for binary in binaries:
            # The distribution's flags of this release give no control-flow protection.
            checked = subprocess.run(["hardening-check", "--verbose", "--nocfprotection", binary],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            print(checked.stdout, end="")
            missing = [line.strip() for line in checked.stdout.splitlines()
                       if re.search(r": no\b", line) and "(ignored)" not in line]
            unprotected = set(re.findall(r"unprotected: (\w+)", checked.stdout))
            fortified = fortified or "Fortify Source functions: yes" in checked.stdout
            if missing == ["Fortify Source functions: no, only unprotected functions found!"] \
                    and unprotected <= UNCHECKED_FUNCTIONS:
                continue  # nothing that the fortified functions could have checked
            if missing == ["Fortify Source functions: no, only unprotected functions found!"] \
                    and unprotected <= UNCHECKED_FUNCTIONS | SIZE_CHECKED_FUNCTIONS:
                unproven.append("%s: %s" % (os.path.relpath(binary, tree), missing[0]))
                continue
            if checked.returncode != 0 or missing:
                failed.append("%s: %s" % (os.path.relpath(binary, tree), "; ".join(missing)))
        if not fortified:
            failed += unproven  # no binary shows the build's flags fortified anything
        if failed:
            sys.exit("not hardened:\n  " + "\n  ".join(failed))
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("step", choices=("make", "lintian", "hardening"))
    parser.add_argument("out")
    parser.add_argument("--cpack")
    parser.add_argument("--build")
    parser.add_argument("--distribution-flags", default="ON")
    args = parser.parse_args()
    if args.distribution_flags.upper() not in ("ON", "1", "TRUE", "YES"):
        skip("this build does not use the distribution's flags (SENDORA_DISTRIBUTION_FLAGS is "
             "off, as in the sanitizer build): its packages are not what a distribution ships")
    if args.step == "make":
        make(args.out, args.cpack, args.build)
    elif args.step == "lintian":
        lintian(args.out)
    else:
        hardening(args.out)


if __name__ == "__main__":
    main()
