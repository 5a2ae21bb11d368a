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
import secrets
import shutil
import subprocess
import sys
import time

SALES = "sales@zelvor.test"
SENDER = "setup@zelvor.test"
CUSTOMER = {"mail": "carol@zelvor.test", "password": "Carol2026", "database": "CarolShop",
            "control_user": "CarolAdmin"}
ARABIC_SUBJECT = "تم إضافة نظام زلفور السحابي على جهازك"


def wine_path(path):
    """Wine shows the Unix root as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def first_line(process, log, seconds=20):
    """The first line a server prints once it listens (bounded wait)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            break
        with open(log, "rb") as f:
            data = f.read()
        if b"\n" in data:
            return data.split(b"\n", 1)[0].decode()
        time.sleep(0.1)
    raise RuntimeError("a test server did not start; see %s" % log.replace(".out", ".err"))


def start(command, work, name, stdin=subprocess.DEVNULL):
    out = open(os.path.join(work, name + ".out"), "wb")
    err = open(os.path.join(work, name + ".err"), "wb")
    return subprocess.Popen(command, stdin=stdin, stdout=out, stderr=err)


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
    fixtures = os.path.join(source, "tests", "fixtures")
    here = os.path.join(source, "tests", "platform", "win")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("served", "keys", "smtp"):
        os.makedirs(os.path.join(work, sub))
    os.chmod(os.path.join(work, "keys"), 0o700)
    served = os.path.join(work, "served")

    sftp_password = secrets.token_urlsafe(18)
    mail_password = secrets.token_urlsafe(18)
    signature_key = secrets.token_urlsafe(18)
    servers = []
    try:
        served_log = os.path.join(work, "served.json")
        sftp = start([sys.executable, os.path.join(fixtures, "sftp_server.py"), "--root", served,
                      "--user", "zelvor", "--password=" + sftp_password, "--served-log", served_log], work, "sftp")
        servers.append(sftp)
        sftp_info = json.loads(first_line(sftp, os.path.join(work, "sftp.out")))
        # The SMTP server serves until its input closes.
        smtp = start([sys.executable, os.path.join(fixtures, "smtp_server.py"), "--dir",
                      os.path.join(work, "smtp"), "--user", SENDER, "--password=" + mail_password], work,
                     "smtp", stdin=subprocess.PIPE)
        servers.append(smtp)
        smtp_port = int(first_line(smtp, os.path.join(work, "smtp.out")))

        key_file = os.path.join(work, "keys", "package.pem")
        keygen = subprocess.run([args.tool, "keygen", "--key", key_file], check=True, capture_output=True,
                                text=True)
        public_key = [l.split("=", 1)[1] for l in keygen.stdout.splitlines() if l.startswith("publicKey=")][0]

        def settings(path, ca_file, folder):
            with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
                f.write('[server]\nhost=127.0.0.1\nport=%d\nuser=zelvor\npassword="%s"\nhostKeySha256="%s"\n\n'
                        % (sftp_info["port"], sftp_password, sftp_info["fingerprint"]))
                f.write('[signature]\nkey="%s"\n\n[package]\npublicKey="%s"\n\n' % (signature_key, public_key))
                f.write('[mail]\nhost=127.0.0.1\nport=%d\nsender=%s\npassword="%s"\nsalesMailbox=%s\ncaFile=%s\n\n'
                        % (smtp_port, SENDER, mail_password, SALES, ca_file.replace("\\", "/")))
                f.write("[tool]\nfolder=%s\n" % folder)

        # The maker's tool on Linux, the wizard under Wine: the same settings with Windows paths.
        ca = os.path.join(work, "smtp", "ca.pem")
        linux_ini = os.path.join(work, "tool.ini")
        wine_ini = os.path.join(work, "ZelvorCloudSetup.ini")
        settings(linux_ini, ca, served)
        settings(wine_ini, wine_path(ca), wine_path(served).replace("\\", "/"))

        tool_env = dict(os.environ, ZELVOR_SETUP_SETTINGS=linux_ini)
        offer = os.path.join(work, "offer.txt")
        with open(offer, "w", encoding="utf-8") as f:
            f.write("عرض الإطلاق~Launch offer\n")
        package = os.path.join(work, "ZelvorCloudX.zip")
        subprocess.run([sys.executable, os.path.join(source, "scripts", "demo-package.py"), package], check=True,
                       stdout=subprocess.DEVNULL)
        for command in (["init"], ["sign"], ["offer", offer], ["publish-package", package, "--key", key_file]):
            subprocess.run([args.tool] + command, env=tool_env, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, os.path.join(source, "scripts", "demo-customers.py"),
                        os.path.join(served, "DBsT.CDS")], check=True, stdout=subprocess.DEVNULL)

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
        for server in servers:
            if server.stdin:
                server.stdin.close()
            server.terminate()
        for server in servers:
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()


if __name__ == "__main__":
    sys.exit(main())
