#!/usr/bin/env python3
"""The real program as a screen reader meets it: tolvik --job under Xvfb, its accessibility
over AT-SPI on a D-Bus session of the test's own (run under dbus-run-session), against
tolvik-emu. Start is pressed three times through AT-SPI's own action, and what the
production window says is read back through AT-SPI: the result, the serial number, the
counters. The image view opened from its menu item is a window (a frame) whose values are
readable, and the main window's boxes carry names.

AT-SPI is spoken through gdbus (libglib2.0-bin), which needs no Python binding.

    atspi_production_test.py TOLVIK TOLVIK_EMU
Exit status 77 (skipped) when Xvfb, the AT-SPI bus launcher or gdbus is missing.
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# A bound on every wait, so that a program that never answers fails the test instead of
# hanging it: no figure is asserted.
WAIT_S = 120

FIRMWARE = (":10000000020030C2AF758160120040D2AF80FE00A6\r\n"
            ":1000100012345678ABCDEF01020304050607080A37\r\n"
            ":00000001FF\r\n")


class Atspi:
    def __init__(self, address):
        self.address = address

    def call(self, dest, path, method, *args):
        run = subprocess.run(["gdbus", "call", "--address", self.address, "--dest", dest, "--object-path", path,
                              "--timeout", str(WAIT_S), "--method", method, *args],
                             capture_output=True, text=True, timeout=WAIT_S + 10)
        if run.returncode != 0:
            raise RuntimeError(f"{method} on {path}: {run.stderr.strip()}")
        return run.stdout.strip()

    def children(self, node):
        out = self.call(*node, "org.a11y.atspi.Accessible.GetChildren")
        return re.findall(r"\('([^']*)', (?:objectpath )?'([^']*)'\)", out)

    def text(self, node, name):
        out = self.call(*node, "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible", name)
        # gdbus quotes a text with ' in it by ".
        match = re.search(r"<(['\"])(.*)\1>", out, re.S)
        return match.group(2) if match else ""

    def role(self, node):
        return re.search(r"'(.*)'", self.call(*node, "org.a11y.atspi.Accessible.GetRoleName")).group(1)

    def act(self, node):
        self.call(*node, "org.a11y.atspi.Action.DoAction", "0")

    def applications(self):
        return self.children(("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))

    def find(self, node, role, name, depth=8):
        """The first node of `role` named `name` under `node`, depth first."""
        if self.role(node) == role and self.text(node, "Name") == name:
            return node
        if depth == 0:
            return None
        for child in self.children(node):
            found = self.find(child, role, name, depth - 1)
            if found:
                return found
        return None


def wait_for(what, check):
    end = time.monotonic() + WAIT_S
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"never came: {what}")


failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, wanted {wanted!r}")


def main():
    tolvik, emu = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "gdbus"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            return 77
    if not os.access(LAUNCHER, os.X_OK) or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skipped: no AT-SPI bus launcher, or no D-Bus session (run under dbus-run-session)")
        return 77

    work = tempfile.mkdtemp(prefix="tolvik-atspi-")
    processes = []
    try:
        # The server picks a free display and says which: another test's server, starting at
        # the same moment, cannot be taken for this one's.
        read_end, write_end = os.pipe()
        processes.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                           "-nolisten", "tcp"], pass_fds=[write_end],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as said:
            number = said.readline().strip()
        if not number.isdigit():
            raise AssertionError("Xvfb named no display")
        display = int(number)
        env = dict(os.environ, DISPLAY=f":{display}")
        processes.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def bus_address():
            run = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                  "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                                 capture_output=True, text=True)
            match = re.search(r"'(.*)'", run.stdout)
            return match.group(1) if run.returncode == 0 and match else None
        atspi = Atspi(wait_for("the AT-SPI bus", bus_address))

        link = os.path.join(work, "com1")
        processes.append(subprocess.Popen([emu, "--chip", "AT89C2051", "--no-pace", "--link", link],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("the virtual programmer's link", lambda: os.path.islink(link))
        with open(os.path.join(work, "fw.hex"), "w", newline="") as f:
            f.write(FIRMWARE)
        sha = hashlib.sha256(FIRMWARE.encode()).hexdigest()
        job = os.path.join(work, "job.toml")
        with open(job, "w") as f:
            f.write('chip = "AT89C2051"\ncommand = "write"\nstore = "parts.db"\n'
                    f'[firmware]\nfile = "fw.hex"\nsha256 = "{sha}"\n'
                    '[serial]\naddress = 0x7F0\nlength = 4\nformat = "le"\nstart = 500\n')
        window_env = dict(env, QT_QPA_PLATFORM="xcb", TOLVIK_COM1=link, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Under AddressSanitizer: xkbcommon's X11 keymap reading, in the system's library,
        # trips strict_string_checks in strndup; the README test leaves it out the same way.
        if "ASAN_OPTIONS" in window_env:
            window_env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        processes.append(subprocess.Popen([tolvik, "--job", job],
                                          env=window_env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def application():
            for app in atspi.applications():
                if atspi.text(app, "Name") == "TOLVIK" and len(atspi.children(app)) >= 2:
                    return app
            return None
        app = wait_for("the program on the AT-SPI bus, with its two windows", application)
        production = wait_for("the production window", lambda: atspi.find(app, "frame", "Production", 1))
        start = atspi.find(production, "push button", "Start")
        stop = atspi.find(production, "push button", "Stop")
        result = atspi.find(production, "label", "Result")
        serial = atspi.find(production, "label", "Serial")
        counters = {name: atspi.find(production, "label", name) for name in ("Passed", "Failed", "Voided")}
        for name, node in [("Start", start), ("Stop", stop), ("Result", result), ("Serial", serial), *counters.items()]:
            if not node:
                failures.append(f"no part named {name} in the production window")
        if failures:
            return 1
        wait_for("the job read", lambda: atspi.text(result, "Description") == "READY")

        for part in range(3):
            atspi.act(start)
            wait_for(f"part {part + 1} over",
                     lambda: atspi.text(serial, "Description") == str(500 + part)
                     and atspi.text(result, "Description") in ("PASS", "FAIL", "FAIL: verify"))
            expect(f"part {part + 1}'s result", atspi.text(result, "Description"), "PASS")
        expect("Passed", atspi.text(counters["Passed"], "Description"), "3")
        expect("Failed", atspi.text(counters["Failed"], "Description"), "0")
        expect("Voided", atspi.text(counters["Voided"], "Description"), "0")

        main_window = atspi.find(app, "frame", "TOLVIK  V3.4  ", 1)
        for box in ("CPU", "Comport", "Algorithm"):
            if not atspi.find(main_window, "combo box", box):
                failures.append(f"no combo box named {box} in the main window")

        image_item = atspi.find(main_window, "menu item", "Image")
        atspi.act(image_item)
        view = wait_for("the image view", lambda: atspi.find(app, "frame", "Image view", 1))
        note = atspi.find(view, "label", "What the chip's check found")
        summary = atspi.find(view, "label", "File image summary")
        expect("the image view's note", atspi.text(note, "Description") if note else None,
               "Load a file to see its image; read the chip to see the chip's.")
        expect("the file image summary", atspi.text(summary, "Description") if summary else None, "no file loaded")
    finally:
        for process in reversed(processes):
            process.send_signal(signal.SIGTERM)
        for process in reversed(processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
