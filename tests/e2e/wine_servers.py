"""What the Wine runs of the whole program share on the Linux side: the test SFTP and SMTP servers on
loopback ports, the served folder prepared the way the maker does it (zelvor-server: empty table,
the demo's sample customers, today's signature, the offer, the signed demo package) and the
settings that point at them, for the maker's tool on Linux and for the program under Wine.
"""
import json
import os
import secrets
import subprocess
import sys
import time

SALES = "sales@zelvor.test"
SENDER = "setup@zelvor.test"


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


def start(command, work, name, stdin=subprocess.DEVNULL, env=None):
    """A process whose output goes to work/name.out and work/name.err."""
    out = open(os.path.join(work, name + ".out"), "wb")
    err = open(os.path.join(work, name + ".err"), "wb")
    return subprocess.Popen(command, stdin=stdin, stdout=out, stderr=err, env=env)


def stop(processes):
    """Ends the servers: input closed (the SMTP server serves until then), then asked, then killed."""
    for process in processes:
        if process.stdin:
            process.stdin.close()
        process.terminate()
    for process in processes:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()


class TestServers:
    """The SFTP and SMTP test servers below `work` (served/, smtp/, keys/), with fresh passwords and
    keys. Every process started is in `processes`, for stop()."""

    def __init__(self, source, tool, work):
        self.source = source
        self.tool = tool
        self.work = work
        self.fixtures = os.path.join(source, "tests", "fixtures")
        self.served = os.path.join(work, "served")
        self.mail = os.path.join(work, "smtp", "mail")
        self.served_log = os.path.join(work, "served.json")
        self.processes = []
        for sub in ("served", "keys", "smtp"):
            os.makedirs(os.path.join(work, sub), exist_ok=True)
        os.chmod(os.path.join(work, "keys"), 0o700)
        self.sftp_password = secrets.token_urlsafe(18)
        self.mail_password = secrets.token_urlsafe(18)
        self.signature_key = secrets.token_urlsafe(18)

    def start(self):
        python = sys.executable
        sftp = start([python, os.path.join(self.fixtures, "sftp_server.py"), "--root", self.served,
                      "--user", "zelvor", "--password=" + self.sftp_password, "--served-log", self.served_log],
                     self.work, "sftp")
        self.processes.append(sftp)
        self.sftp = json.loads(first_line(sftp, os.path.join(self.work, "sftp.out")))
        smtp = start([python, os.path.join(self.fixtures, "smtp_server.py"), "--dir",
                      os.path.join(self.work, "smtp"), "--user", SENDER, "--password=" + self.mail_password],
                     self.work, "smtp", stdin=subprocess.PIPE)
        self.processes.append(smtp)
        self.smtp_port = int(first_line(smtp, os.path.join(self.work, "smtp.out")))
        self.ca = os.path.join(self.work, "smtp", "ca.pem")
        self.key_file = os.path.join(self.work, "keys", "package.pem")
        keygen = subprocess.run([self.tool, "keygen", "--key", self.key_file], check=True, capture_output=True,
                                text=True)
        self.public_key = [l.split("=", 1)[1] for l in keygen.stdout.splitlines() if l.startswith("publicKey=")][0]

    def write_settings(self, path, ca_file, folder=None):
        """The settings file for these servers; `ca_file` as the reader sees it (a Windows path under
        Wine), `folder` the maker's tool's served folder, when given."""
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write('[server]\nhost=127.0.0.1\nport=%d\nuser=zelvor\npassword="%s"\nhostKeySha256="%s"\n\n'
                    % (self.sftp["port"], self.sftp_password, self.sftp["fingerprint"]))
            f.write('[signature]\nkey="%s"\n\n[package]\npublicKey="%s"\n\n' % (self.signature_key, self.public_key))
            f.write('[mail]\nhost=127.0.0.1\nport=%d\nsender=%s\npassword="%s"\nsalesMailbox=%s\ncaFile=%s\n'
                    % (self.smtp_port, SENDER, self.mail_password, SALES, ca_file))
            if folder:
                f.write("\n[tool]\nfolder=%s\n" % folder)

    def prepare_served(self):
        """The served folder as the maker leaves it for customers."""
        linux_ini = os.path.join(self.work, "tool.ini")
        self.write_settings(linux_ini, self.ca, self.served)
        tool_env = dict(os.environ, ZELVOR_SETUP_SETTINGS=linux_ini)
        offer = os.path.join(self.work, "offer.txt")
        with open(offer, "w", encoding="utf-8") as f:
            f.write("عرض الإطلاق~Launch offer\n")
        package = os.path.join(self.work, "ZelvorCloudX.zip")
        subprocess.run([sys.executable, os.path.join(self.source, "scripts", "demo-package.py"), package],
                       check=True, stdout=subprocess.DEVNULL)
        for command in (["init"], ["sign"], ["offer", offer], ["publish-package", package, "--key", self.key_file]):
            subprocess.run([self.tool] + command, env=tool_env, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, os.path.join(self.source, "scripts", "demo-customers.py"),
                        os.path.join(self.served, "DBsT.CDS")], check=True, stdout=subprocess.DEVNULL)

    def mails(self):
        """The names of the mails received so far, oldest first."""
        if not os.path.isdir(self.mail):
            return []
        return sorted(n for n in os.listdir(self.mail) if n.endswith(".eml"))
