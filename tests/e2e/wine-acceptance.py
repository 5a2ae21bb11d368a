#!/usr/bin/python3
"""The acceptance run of the setup a customer receives, under Wine, from outside the program.

The maker's side: the test SFTP and SMTP servers start on loopback ports and the served folder is
prepared (wine_servers.py); throwaway settings pointing at them are embedded into the exe by
scripts/release, which signs it with a throwaway certificate whose key lies on a SoftHSM token,
timestamps it at the local timestamp server and verifies it.

The customer's side: the released exe alone goes into the Downloads folder of a freshly booted Wine
prefix and is started the way Explorer starts it, with an environment holding only what Wine and X
need (no ZELVOR_* variable) and nothing beside the exe. A whole Arabic sign-up and installation is
driven with the keyboard alone, by xdotool on this private X display; the one-time code is read
from the mail the SMTP server caught. Then the uninstall command read from the prefix's registry
(UninstallString) is run as a command, again with no variable; its action question must come with
"Uninstall" chosen, and Enter must remove the installation, the entry and the kept setup program.

  wine-acceptance.py --source REPO --tool ZELVOR_SERVER --work DIR --build-dir DIR [--codesign DIR]

Runs on an X display of its own (DISPLAY, as xvfb-run gives it). On failure a screenshot of the
display and the program's log are left in the work folder. Exit status 0 when every check passed.
"""
import argparse
import email
import email.policy
import glob
import os
import re
import shutil
import subprocess
import sys
import time

from wine_servers import SALES, TestServers, first_line, start, stop, wine_path

CUSTOMER = {"mail": "dana@zelvor.test", "password": "Dana2026x", "phone": "0551239876", "contact": "Dana Dale",
            "company": "متجر دانة", "registration": "5050505051", "vat": "300999999800003",
            "address": "King Road", "database": "DanaShop", "control_user": "DanaAdmin"}
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZelvorCloud"
ARABIC_SUBJECT = "تم إضافة نظام زلفور السحابي على جهازك"
WIZARD = "تحميل نظام زلفور السحابي"
LANGUAGE_QUESTION = "اختر لغة التحميل / Select setup language"
CLIENT_FILES = ["BKOFF_A.EXE", "BKOFF_E.EXE", "Help/README.TXT", "TILL_A.EXE", "TILL_E.EXE", "USERINFO.CFG"]


class Failure(Exception):
    pass


def log(text):
    print("wine-acceptance: " + text, flush=True)


def wait_for(what, probe, seconds):
    """Polls `probe` until it gives something true, for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("waited %d s for %s" % (seconds, what))
        time.sleep(0.3)


class Customer:
    """The Wine prefix of the customer's PC, the program's processes in it and the keyboard."""

    def __init__(self, work):
        self.root = os.path.join(work, "wine")
        self.prefix = os.path.join(self.root, "prefix")
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        # What Wine and X need and nothing else: no variable of the program's own reaches it. Wine
        # writes file names in the Unix locale's encoding; in the C locale an Arabic name cannot be.
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": home, "WINEPREFIX": self.prefix,
                    "LANG": "C.UTF-8", "DISPLAY": os.environ["DISPLAY"], "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d"}
        if os.environ.get("XAUTHORITY"):
            self.env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        self.work = work
        self.processes = []

    def boot(self):
        began = time.monotonic()
        subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=500, check=True)
        self.wait_idle(120)
        # Arabic text needs a font with Arabic glyphs inside the prefix.
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        for font in ("NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf"):
            path = os.path.join("/usr/share/fonts/truetype/noto", font)
            if os.path.exists(path):
                shutil.copy(path, fonts)
        users = [u for u in os.listdir(os.path.join(self.prefix, "drive_c", "users")) if u != "Public"]
        if len(users) != 1:
            raise Failure("the prefix has these user profiles: %s" % users)
        self.profile = os.path.join(self.prefix, "drive_c", "users", users[0])
        # Wine links the profile's Desktop, Downloads, Documents and the like to the Unix home
        # folder; on Windows each is a folder of its own.
        for name in os.listdir(self.profile):
            path = os.path.join(self.profile, name)
            if os.path.islink(path):
                os.unlink(path)
                os.mkdir(path)
        self.downloads = os.path.join(self.profile, "Downloads")
        self.downloads_win = "C:\\users\\%s\\Downloads" % users[0]
        os.makedirs(self.downloads, exist_ok=True)
        log("fresh Wine prefix booted in %.0f s" % (time.monotonic() - began))

    def wait_idle(self, seconds):
        """Waits for every process of the prefix to end (Wine's server with them)."""
        status = subprocess.run(["wineserver", "-w"], env=self.env, timeout=seconds + 5,
                                stdin=subprocess.DEVNULL).returncode
        if status != 0:
            raise Failure("wineserver -w ended with %d" % status)

    def run(self, command, name):
        """A process in the prefix, output into the work folder."""
        process = start(command, self.work, name, env=self.env)
        self.processes.append(process)
        return process

    def wine(self, *args, **kwargs):
        return subprocess.run(["wine"] + list(args), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120, **kwargs)

    def drive_c(self, windows_path):
        """The Unix path of a path on drive C: of the prefix."""
        if not re.match(r"^[Cc]:\\", windows_path):
            raise Failure("not a path on drive C: %s" % windows_path)
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, timeout=60)

    # The program's log, which says which page is shown.
    def log_text(self):
        logs = sorted(glob.glob(os.path.join(self.profile, "AppData", "Local", "Morvane", "ZelvorCloud", "Logs",
                                             "setup-*.log")), key=os.path.getmtime)
        if not logs:
            return ""
        with open(logs[-1], encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_log(self, line, seconds=60):
        wait_for("the program's log to say \"%s\"" % line, lambda: line in self.log_text(), seconds)
        # A page is logged as it is shown, a little before the step that showed it ends; keys that
        # come while a step runs are not taken.
        time.sleep(1)

    # The keyboard, through the X server.
    @staticmethod
    def xdotool(*args):
        result = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=30)
        return result.stdout if result.returncode == 0 else None

    def windows(self):
        """The visible top-level windows, as (id, name)."""
        found = []
        for wid in (self.xdotool("search", "--onlyvisible", "--name", "") or "").split():
            name = self.xdotool("getwindowname", wid)
            if name is not None:
                found.append((wid, name.rstrip("\n")))
        return found

    def window(self, name, seconds=90):
        """Waits for the window whose title is `name`, and gives it the keyboard."""
        wid = wait_for("the window \"%s\"" % name, lambda: [w for w, t in self.windows() if t == name], seconds)[0]
        self.xdotool("windowfocus", "--sync", wid)
        time.sleep(0.5)
        return wid

    def dialog(self, what, seconds=90, besides=(WIZARD,)):
        """Waits for a window with a title other than `besides` (the question or message the
        program shows over the wizard), gives it the keyboard and gives its title."""
        found = wait_for(what, lambda: [(w, t) for w, t in self.windows() if t and t not in besides], seconds)[0]
        self.xdotool("windowfocus", "--sync", found[0])
        time.sleep(0.5)
        log("%s: \"%s\"" % (what, found[1]))
        return found[1]

    def keys(self, *keys):
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.25)

    def type(self, text):
        """Types `text`; Arabic text on the Arabic keyboard layout, as its writer switches to it.
        (Without it xdotool binds each letter to one spare key in turn, which Wine reads once.)"""
        arabic = any(ord(c) > 127 for c in text)
        if arabic:
            self.layout("ara")
        self.xdotool("type", "--delay", "80", text)
        time.sleep(0.3)
        if arabic:
            self.layout("us")

    @staticmethod
    def layout(name):
        subprocess.run(["setxkbmap", "-layout", name], check=True, timeout=30)
        time.sleep(1)  # Wine reads the new keyboard map

    def screenshot(self, name):
        path = os.path.join(self.work, name + ".png")
        xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=30)
        subprocess.run(["convert", "xwd:-", path], input=xwd.stdout, timeout=30)
        log("screenshot: %s" % path)


def release(args, servers, work):
    """The customer's exe, made by scripts/release with throwaway settings and certificate."""
    source = os.path.abspath(args.source)
    codesign = os.path.abspath(args.codesign)
    subprocess.run([os.path.join(source, "tests", "fixtures", "codesign_cert.sh"), codesign, "token"], check=True)
    settings = os.path.join(work, "maker-settings.ini")
    # Windows paths as the maker writes them, backslashes and all.
    servers.write_settings(settings, wine_path(servers.ca))
    stamps = start([sys.executable, os.path.join(source, "tests", "fixtures", "timestamp_server.py"), codesign],
                   work, "timestamp")
    servers.processes.append(stamps)
    port = first_line(stamps, os.path.join(work, "timestamp.out")).split()[-1]
    env = dict(os.environ, SOFTHSM2_CONF=os.path.join(codesign, "token", "softhsm2.conf"),
               ZELVOR_SIGN_CERT=os.path.join(codesign, "cert.pem"),
               ZELVOR_SIGN_KEY="pkcs11:token=Zelvor%20Test%20Token;object=Morvane%20Test%20Publisher;type=private",
               ZELVOR_SIGN_PKCS11_MODULE=args.pkcs11_module,
               ZELVOR_SIGN_KEY_PASSWORD_FILE=os.path.join(codesign, "token-pin.txt"),
               ZELVOR_SIGN_TIMESTAMP_URL="http://127.0.0.1:%s/" % port,
               ZELVOR_SIGN_VERIFY_CAFILE=os.path.join(codesign, "ca.pem"))
    # The second Windows build reuses the first one's objects when ccache is there.
    if shutil.which("ccache"):
        env.update(CMAKE_C_COMPILER_LAUNCHER="ccache", CMAKE_CXX_COMPILER_LAUNCHER="ccache", CCACHE_BASEDIR=source)
    for name in list(env):
        if name.startswith("ZELVOR_") and not name.startswith("ZELVOR_SIGN_"):
            del env[name]
    out = os.path.join(work, "release")
    began = time.monotonic()
    with open(os.path.join(work, "release.log"), "wb") as output:
        status = subprocess.run([os.path.join(source, "scripts", "release"), "--settings", settings, "--out", out,
                                 "--build-dir", os.path.abspath(args.build_dir)], env=env, stdout=output,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=1500).returncode
    if status != 0:
        raise Failure("scripts/release failed (%d); see %s" % (status, os.path.join(work, "release.log")))
    log("scripts/release made, signed and verified the exe in %.0f s" % (time.monotonic() - began))
    exe = os.path.join(out, "ZelvorCloudSetup.exe")
    digest = subprocess.run(["sha256sum", "ZelvorCloudSetup.exe"], cwd=out, capture_output=True, text=True).stdout
    with open(exe + ".sha256") as f:
        if f.read() != digest:
            raise Failure("the SHA-256 beside the exe is not the exe's")
    return exe


def sign_up_and_install(pc, servers):
    """The whole Arabic sign-up and installation, keys only. Each page's arrival is read from the
    program's log before the next keys go."""
    customer = CUSTOMER
    pc.window(LANGUAGE_QUESTION)
    pc.keys("Return")  # "عربي" is proposed
    pc.wait_log("start: language Arabic")
    pc.wait_log("page 1 shown")
    # Page 1: the focus is in the e-mail field; Enter is Next wherever the focus is but on a button.
    pc.window(WIZARD)
    for i, text in enumerate((customer["mail"], customer["mail"], customer["password"], customer["password"])):
        if i:
            pc.keys("Tab")
        pc.type(text)
    mails = len(servers.mails())
    pc.keys("Return")
    # The one-time code, from the mail the server caught.
    wait_for("the code mail", lambda: len(servers.mails()) > mails, 90)
    with open(os.path.join(servers.mail, servers.mails()[-1]), "rb") as f:
        body = email.message_from_binary_file(f, policy=email.policy.default).get_content()
    code = re.search(r"(\d+)\s*$", body).group(1)
    pc.dialog("the code question", 60)
    pc.type(code)
    pc.keys("Return")
    pc.wait_log("page 2 shown", 90)
    # Page 2: the focus is in the phone field; the country keeps its proposal.
    for i, text in enumerate((customer["phone"], customer["contact"], customer["company"], customer["registration"],
                              customer["vat"], None, customer["address"])):
        if i:
            pc.keys("Tab")
        if text:
            pc.type(text)
    pc.keys("Return")
    # The new database's name.
    pc.dialog("the database name question", 90)
    pc.type(customer["database"])
    pc.keys("Return")
    pc.wait_log("page 3 shown", 90)
    # Page 3: the focus is in the module list: the first module, then two point-of-sale users.
    pc.keys("Home", "space", "Tab", "Tab", "Up", "Up", "Return")
    pc.wait_log("page 4 shown")
    # Page 4 (the offer): the focus went to Previous with page 3; Next is one Tab on.
    pc.keys("Tab", "Return")
    pc.wait_log("page 5 shown")
    # Page 5: Next is hidden until the agreement is accepted, the focus is on Cancel; round to the
    # agreement's text, then its first choice.
    pc.keys("Tab", "Tab", "space", "Return")
    pc.wait_log("page 6 shown")
    # Page 6: Load, one Tab on from Previous; then the control user's name and the final message.
    pc.keys("Tab", "Return")
    pc.dialog("the control user question", 90)
    pc.type(customer["control_user"])
    pc.keys("Return")
    # The final message, for a subscription that waits for its database.
    pc.wait_log("message (Information): تم تحميل النظام بنجاح.", 240)
    pc.dialog("the final message", 60)
    pc.keys("Return")
    pc.wait_log("install: complete", 60)


def uninstall_string(pc):
    """The entry's UninstallString as the registry holds it (None when the entry is gone)."""
    result = pc.wine("reg", "query", UNINSTALL_KEY, "/v", "UninstallString")
    if result.returncode != 0:
        return None
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[0] == "UninstallString" and parts[1] == "REG_SZ":
            return parts[2]
    raise Failure("no UninstallString in: %s" % result.stdout)


def program_folder(pc):
    return pc.drive_c(r"C:\Program Files\Morvane\ZelvorCloud")


def files_below(folder):
    found = []
    for base, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, n), folder).replace(os.sep, "/") for n in names]
    return sorted(found)


def check_mails(servers):
    """The code mail, then the completion mail in Arabic to the customer with the sales copy, holding
    what was typed on the pages (the Arabic name as it was typed)."""
    names = servers.mails()
    if len(names) != 2:
        return ["mails received: %s" % names]
    with open(os.path.join(servers.mail, names[1]), "rb") as f:
        done = email.message_from_binary_file(f, policy=email.policy.default)
    failures = []
    if str(done["subject"]) != ARABIC_SUBJECT:
        failures.append("completion mail subject %r" % str(done["subject"]))
    if str(done["to"]) != CUSTOMER["mail"] or SALES not in str(done["cc"] or ""):
        failures.append("completion mail to %r, cc %r" % (str(done["to"]), str(done["cc"])))
    body = done.get_content()
    for field in ("database", "company", "contact", "phone", "registration", "vat", "control_user"):
        if CUSTOMER[field] not in body:
            failures.append("the completion mail lacks the %s %s" % (field, CUSTOMER[field]))
    if CUSTOMER["password"] in body:
        failures.append("the completion mail holds the password")
    return failures


def check_installed(pc, servers, exe):
    """What the installation left: the client's files, four desktop shortcuts, the mails, the entry
    in the list of installed programs with its kept copy of the exe. Gives the uninstall command."""
    failures = []
    if files_below(program_folder(pc)) != CLIENT_FILES:
        failures.append("installed files: %s" % files_below(program_folder(pc)))
    links = glob.glob(os.path.join(pc.profile, "Desktop", "*.lnk"))
    if len(links) != 4:
        failures.append("desktop shortcuts: %s" % links)
    text = pc.log_text()
    if not re.search(r"^\S+ \S+ start: .*, settings embedded$", text, re.M):
        failures.append("the program did not run with its embedded settings alone")
    if "install: database %s" % CUSTOMER["database"] not in text:
        failures.append("the log names no installation of %s" % CUSTOMER["database"])
    failures += check_mails(servers)
    command = uninstall_string(pc)
    match = re.match(r'^"([^"]+)" (/uninstall)$', command or "")
    if not match:
        failures.append("UninstallString %r" % command)
    else:
        kept = pc.drive_c(match.group(1))
        if not match.group(1).lower().startswith("c:\\program files\\morvane\\"):
            failures.append("the kept copy is outside Program Files: %s" % match.group(1))
        elif not os.path.isfile(kept):
            failures.append("no kept copy at %s" % match.group(1))
        elif open(kept, "rb").read() != open(exe, "rb").read():
            failures.append("the kept copy is not the signed exe")
        elif os.listdir(os.path.dirname(kept)) != [os.path.basename(kept)]:
            failures.append("beside the kept copy: %s" % os.listdir(os.path.dirname(kept)))
    if failures:
        raise Failure("; ".join(failures))
    log("installed: files, shortcuts, mails, entry %s" % command)
    return command


def uninstall(pc, command):
    """Runs the entry's command as the list of installed programs does, and answers with keys: the
    language question in English, then Enter on the action question as it comes."""
    match = re.match(r'^"([^"]+)" (.*)$', command)
    pc.run(["wine", match.group(1)] + match.group(2).split(), "uninstall")
    pc.window(LANGUAGE_QUESTION)
    pc.keys("Down", "Return")
    pc.wait_log("start: language English")
    pc.window("Action")
    pc.keys("Return")
    pc.wait_log("start: action uninstall", 30)
    pc.dialog("the closing message", 90, besides=("Action",))
    pc.keys("Return")


def check_uninstalled(pc, command):
    """Nothing of the installation is left: the client's files, the entry, the kept copy and its
    folder. A kept copy that could only be scheduled for removal goes with the next start of Windows,
    which `wineboot -r` is."""
    failures = []
    if files_below(program_folder(pc)):
        failures.append("files left: %s" % files_below(program_folder(pc)))
    links = glob.glob(os.path.join(pc.profile, "Desktop", "*.lnk"))
    if links:
        failures.append("desktop shortcuts left: %s" % links)
    if uninstall_string(pc) is not None:
        failures.append("the entry is still in the registry")
    kept = pc.drive_c(re.match(r'^"([^"]+)"', command).group(1))
    if os.path.exists(os.path.dirname(kept)):
        log("the kept copy waits for a restart: %s" % os.listdir(os.path.dirname(kept)))
        subprocess.run(["wineboot", "-r"], env=pc.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        pc.wait_idle(120)
        if os.path.exists(os.path.dirname(kept)):
            failures.append("the kept copy's folder is still there after a restart: %s"
                            % os.listdir(os.path.dirname(kept)))
    if "message (Information): Zelvor Cloud uninstalled" not in pc.log_text():
        failures.append("the uninstall did not say it was done")
    if failures:
        raise Failure("; ".join(failures))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--source", "--tool", "--work", "--build-dir"):
        parser.add_argument(name, required=True)
    parser.add_argument("--codesign")
    parser.add_argument("--pkcs11-module", default="/usr/lib/softhsm/libsofthsm2.so")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        log("no X display (run under xvfb-run)")
        return 2
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if not args.codesign:
        args.codesign = os.path.join(os.path.dirname(work), "acceptance-codesign")
    began = time.monotonic()
    servers = TestServers(os.path.abspath(args.source), args.tool, work)
    pc = None
    try:
        servers.start()
        servers.prepare_served()
        exe = release(args, servers, work)

        pc = Customer(work)
        pc.boot()
        # Downloaded: the exe alone in the user's Downloads folder.
        shutil.copy(exe, pc.downloads)
        if os.listdir(pc.downloads) != ["ZelvorCloudSetup.exe"]:
            raise Failure("the Downloads folder holds %s" % os.listdir(pc.downloads))
        # Started as Explorer starts it: the shell's open verb, in the exe's folder, no argument.
        pc.run(["wine", "start", "/d", pc.downloads_win, pc.downloads_win + "\\ZelvorCloudSetup.exe"], "setup")
        sign_up_and_install(pc, servers)
        pc.wait_idle(120)
        log("signed up and installed in %.0f s" % (time.monotonic() - began))
        command = check_installed(pc, servers, exe)

        uninstall(pc, command)
        pc.wait_idle(120)
        check_uninstalled(pc, command)
        log("uninstalled from the registry's command; whole run %.0f s" % (time.monotonic() - began))
        return 0
    except Exception as failure:  # noqa: BLE001 - every failure is reported with what was on screen
        log("FAILED: %s" % failure)
        if pc:
            pc.screenshot("failure")
            with open(os.path.join(work, "program.log"), "w", encoding="utf-8") as f:
                f.write(pc.log_text())
            log("the program's log: %s" % os.path.join(work, "program.log"))
        return 1
    finally:
        if pc:
            pc.kill()
        stop(servers.processes)


if __name__ == "__main__":
    sys.exit(main())
