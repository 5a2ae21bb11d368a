#!/usr/bin/python3
"""The whole-wizard run of the Windows program under Wine, driven from the Linux side.

Starts the test SFTP and SMTP servers on loopback ports, prepares the served folder the way the
maker does (zelvor-server: empty table, the demo's sample customers, today's signature, the offer,
the signed demo package), runs the Windows test program (tst_wizardrun_win.exe) under Wine on a
private X display against them, then reads the mails it made the wizard send and stops the servers.

  wine-wizardrun.py --wine-root DIR --test EXE --tool ZELVOR_SERVER --source REPO --work DIR

Exit status 0 when the Windows test and the mail checks passed.
"""
import argparse
import email
import email.policy
import json
import os
import shutil
import subprocess
import sys

from wine_servers import SALES, TestServers, stop, wine_path

CUSTOMER = {"mail": "carol@zelvor.test", "password": "Carol2026", "database": "CarolShop",
            "control_user": "CarolAdmin"}
ARABIC_SUBJECT = "تم إضافة نظام زلفور السحابي على جهازك"


def check_mails(folder):
    """The code mail, then the Arabic completion mail with the sales copy; no password in either."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
    failures = []
    if len(names) != 2:
        return ["expected 2 mails, got %d: %s" % (len(names), names)]
    mails = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        mails.append(message)
        if message.defects:
            failures.append("%s: defects %s" % (name, message.defects))
    code, done = mails
    if not code.get_content().strip().split()[-1].isdigit():
        failures.append("the first mail does not end in the code")
    if str(done["subject"]) != ARABIC_SUBJECT:
        failures.append("completion mail subject %r" % str(done["subject"]))
    if SALES not in str(done["cc"] or ""):
        failures.append("no sales copy: cc %r" % str(done["cc"]))
    if CUSTOMER["mail"] not in str(done["to"]):
        failures.append("completion mail to %r" % str(done["to"]))
    body = done.get_content()
    for wanted in (CUSTOMER["database"], CUSTOMER["control_user"]):
        if wanted not in body:
            failures.append("completion mail body lacks %s" % wanted)
    for message in mails:
        if CUSTOMER["password"] in message.get_content():
            failures.append("a mail holds the password")
    for line in open(os.path.join(folder, names[1]), "rb").read().split(b"\r\n"):
        if b"\n" in line or b"\r" in line:
            failures.append("a line of the completion mail does not end in CR LF")
            break
    return failures


def check_compression(served_log):
    """The table went up over the compressed session, the package came down uncompressed."""
    with open(served_log, encoding="utf-8") as f:
        opened = json.load(f).get("compression", {})
    failures = []
    table = [algorithm for name, algorithm in opened.items() if name.startswith("DBsT.CDS.part-")]
    if not table or "none" in table:
        failures.append("the table was not uploaded over a compressed session: %s" % table)
    if opened.get("ZelvorCloudX.zip") != "none":
        failures.append("the package came over compression %s" % opened.get("ZelvorCloudX.zip"))
    return failures


def left_after_uninstall(wine_root):
    """What the uninstall should have removed, read from the prefix once Wine has ended: the entry in
    the list of installed programs (Wine keeps HKEY_LOCAL_MACHINE in system.reg) and the folder of
    the kept setup program."""
    left = []
    prefix = os.path.join(os.path.abspath(wine_root), "prefix")
    with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
        # Key names as the file writes them, with each backslash doubled.
        if r"\\Windows\\CurrentVersion\\Uninstall\\ZelvorCloud]" in f.read():
            left.append(r"the entry Uninstall\ZelvorCloud is still in the registry")
    kept = os.path.join(prefix, "drive_c", "Program Files", "Morvane", "ZelvorCloudSetup")
    if os.path.exists(kept):
        left.append("the kept setup program's folder is still there: %s" % kept)
    return left


def main():
    parser = argparse.ArgumentParser()
    for name in ("--wine-root", "--test", "--tool", "--source", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    here = os.path.join(source, "tests", "platform", "win")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    servers = TestServers(source, args.tool, work)
    try:
        servers.start()
        servers.prepare_served()
        # The wizard under Wine: the same settings with Windows paths.
        wine_ini = os.path.join(work, "ZelvorCloudSetup.ini")
        servers.write_settings(wine_ini, wine_path(servers.ca).replace("\\", "/"),
                               wine_path(servers.served).replace("\\", "/"))
        served = servers.served
        served_log = servers.served_log

        # The Windows test on a private X display with the windows platform plugin.
        run_env = dict(os.environ, ZELVOR_SETUP_SETTINGS=wine_path(wine_ini), ZELVOR_E2E_SERVED=wine_path(served),
                       ZELVOR_E2E_MAIL=wine_path(os.path.join(work, "smtp", "mail")),
                       ZELVOR_WINE_KEEP_DISPLAY="1")
        run_env.pop("QT_QPA_PLATFORM", None)
        status = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x900x24",
                                 os.path.join(here, "wine-qtest.sh"), args.wine_root, args.test],
                                env=run_env, stdin=subprocess.DEVNULL).returncode
        if status != 0:
            print("wine-wizardrun: the Windows test failed (%d)" % status)
            return 1

        failures = (check_mails(os.path.join(work, "smtp", "mail")) + left_after_uninstall(args.wine_root) +
                    check_compression(served_log))
        for failure in failures:
            print("wine-wizardrun: " + failure)
        if failures:
            return 1
        print("wine-wizardrun: the Windows run and the mails it sent passed their checks")
        return 0
    finally:
        stop(servers.processes)


if __name__ == "__main__":
    sys.exit(main())
