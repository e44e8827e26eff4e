#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs every shell block of README.md as written, against a build, so that the README
cannot drift from what the programs, the build and the checkout offer.

    run_readme_blocks.py SOURCE_DIR BUILD_DIR

Each ```sh block runs from a clean copy of the checkout (its tracked files and the new ones
git does not ignore), with `build` there standing for BUILD_DIR, the build's programs on
PATH as the installed ones, and a home and a /tmp of its own, so that runs at the same time
on one machine share nothing. ```text blocks are synopses and are not run; any other
code block, an unfenced one included, is an error, so that a new block is always decided.

What a block needs that its reader brings is said in an HTML comment on the line before
it, which the page does not show:

    <!-- readme-test: emulator AT89C52 as /dev/ttyUSB0, COM1; copy A to B; window -->

  emulator CHIP as PORT, ...  a tolvik-emu (without the line's pace: the blocks are not
                              timed) holds CHIP where the block names PORT: a device path
                              in the block is replaced by the emulator's link, COM1 or COM2
                              is pointed at it with TOLVIK_COM1 or TOLVIK_COM2
  copy A to B                 the checkout's file A is there as B, under the name the
                              block gives the reader's own file
  window                      the block opens the window: it runs under Xvfb, and once the
                              window is shown the test closes it by ending the block
  file PATH                   (before a ```text block) the block is the checkout's file PATH
                              as it stands, so that a file the page shows and the one the
                              blocks run are one

A block that starts tolvik-emu with --link under /tmp and waits for the link is run a second
time with that folder missing, so that tolvik-emu cannot make its link and stops: the block
must then fail by itself, its wait being bounded. `# prints "TEXT"` promises the line TEXT,
`# makes PATH` the file PATH.
"""

import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

# Blocks the test does not run, by a line they hold, and why.
NOT_RUN = {
    "dpkg-buildpackage -us -uc -b": "debian_package_build runs this very command in a clean copy of the tree, "
    "and lintian on what it makes; a second build here would only take as long again",
    "apt install ./build/release/tolvik_3.4_amd64.deb": "installs the package onto this machine, as root",
    "sudo apt install ./build/release/tolvik_3.4_amd64.deb": "installs the package onto this machine, through sudo",
    "cp /usr/share/doc/tolvik/examples/59-tolvik-adapter.rules /etc/udev/rules.d/": "changes this machine's udev rules, as root",
    "cp packaging/tolvik.rules /etc/udev/rules.d/60-tolvik.rules": "changes this machine's udev rules, as root",
}

# In the checkout's own build folder a block's build steps meet the configured build: these
# stand in for the commands that would configure it again or run the suite this test is
# part of, and are put before each block run by bash.
PROLOGUE = r'''
cmake() {
  if [[ ${1:-} == -S && ${3:-} == -B && ${4:-} == build ]]; then
    [[ -f build/CMakeCache.txt ]] || { echo "no configured build in $PWD/build" >&2; return 1; }
    echo "(README test: cmake $*: the build is configured already)"
    return 0
  fi
  if [[ ${1:-} == --build && ${2:-} == build ]]; then
    # Other tests run the build's programs as this one runs: rebuilding them after a change
    # to the sources would swap a program under a test that is starting it.
    echo "(README test: cmake $*: the build under test is not built again)"
    return 0
  fi
  if [[ ${1:-} == -S && ${3:-} == -B && ${4:-} == build/* ]]; then
    # A build of its own inside `build`, which is a link here: CMake is given the folder
    # the link leads to, as the relative paths it writes are taken from there.
    local inside
    inside="$(cd -P build && pwd)/${4#build/}"
    echo "(README test: cmake $*: $4 is $inside)"
    # Left by a run of this test that was killed before it cleaned up: configured from that
    # run's copy of the tree, which CMake refuses to mix with this one.
    if [[ -f $inside/CMakeCache.txt ]] &&
       ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd -P)" "$inside/CMakeCache.txt"; then
      rm -rf "$inside"
    fi
    command cmake "$1" "$2" "$3" "$inside" "${@:5}"
    return
  fi
  command cmake "$@"
}
ctest() {
  echo "(README test: ctest $*: the suite this test is part of is not run again)"
}
scripts/install-deps() {
  echo "(README test: scripts/install-deps only checks that nothing is missing)"
  command scripts/install-deps --check
}
'''

GUARD_SECONDS = 600          # a block that has not ended by then hangs
WINDOW_GUARD_SECONDS = 60    # for a window to be shown
EMULATOR_GUARD_SECONDS = 10  # for a stand-in emulator to print its device
WINDOW_TITLE = re.compile(r'"TOLVIK  V[0-9.]+  "')


class Block:
    def __init__(self, line, language, text, setup):
        self.line = line          # of its opening fence, counted from 1
        self.language = language
        self.text = text
        self.setup = setup        # the readme-test comment's directives, or ""

    def name(self):
        return f"README.md:{self.line}"


def read_blocks(readme):
    """The fenced code blocks of `readme`; unfenced ones are refused."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    blocks, errors = [], []
    i = 0
    while i < len(lines):
        fence = re.fullmatch(r"```(\S*)\s*", lines[i])
        if fence:
            start = i
            i += 1
            body = []
            while i < len(lines) and lines[i].rstrip() != "```":
                body.append(lines[i])
                i += 1
            setup = ""
            before = start - 1
            if before >= 0:
                marker = re.fullmatch(r"<!-- readme-test: (.*) -->\s*", lines[before])
                if marker:
                    setup = marker.group(1)
            blocks.append(Block(start + 1, fence.group(1), "\n".join(body) + "\n", setup))
        elif lines[i].startswith("    ") and i > 0 and lines[i - 1].strip() == "":
            errors.append(f"README.md:{i + 1}: an indented code block; fence it as ```sh or ```text")
        i += 1
    return blocks, errors


def parse_setup(setup):
    emulators, copies, window = [], [], False
    for directive in filter(None, (part.strip() for part in setup.split(";"))):
        emulator = re.fullmatch(r"emulator (\S+) as (.+)", directive)
        copy = re.fullmatch(r"copy (\S+) to (\S+)", directive)
        if emulator:
            for port in emulator.group(2).split(","):
                emulators.append((emulator.group(1), port.strip()))
        elif copy:
            copies.append((copy.group(1), copy.group(2)))
        elif directive == "window":
            window = True
        else:
            raise ValueError(f'unknown readme-test directive "{directive}"')
    return emulators, copies, window


def clean_copy(source_dir, destination):
    """What a clone of the checkout holds: the tracked files and the new ones git does not
    ignore; without git, everything but build folders."""
    listing = subprocess.run(["git", "-C", source_dir, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             capture_output=True)
    if listing.returncode == 0:
        files = [f for f in listing.stdout.decode().split("\0") if f]
    else:
        files = []
        for folder, subfolders, names in os.walk(source_dir):
            relative = os.path.relpath(folder, source_dir)
            subfolders[:] = [d for d in subfolders
                             if not (relative == "." and (d.startswith("build") or d.startswith(".git")))]
            files += [os.path.normpath(os.path.join(relative, name)) for name in names]
    for name in files:
        path = os.path.join(source_dir, name)
        if not os.path.lexists(path):
            continue  # deleted in the working tree
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(path):
            os.symlink(os.readlink(path), target)
        else:
            shutil.copy2(path, target)


class Emulator:
    """A tolvik-emu standing in for the programmer at a port."""

    def __init__(self, program, chip, link):
        self.process = subprocess.Popen([program, "--chip", chip, "--no-pace", "--link", link],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        ready, _, _ = select.select([self.process.stdout], [], [], EMULATOR_GUARD_SECONDS)
        self.device = self.process.stdout.readline().decode().strip() if ready else ""
        if not self.device:
            self.stop()
            raise RuntimeError(f"tolvik-emu --chip {chip} did not start: {self.process.stderr.read().decode()}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def end_group(group):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not group_alive(group):
            return
        try:
            os.killpg(group, sig)
        except ProcessLookupError:
            return
        for _ in range(30):
            if not group_alive(group):
                return
            time.sleep(0.1)


def window_shown(display):
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True)
    return tree.returncode == 0 and WINDOW_TITLE.search(tree.stdout) is not None


class Xvfb:
    """A virtual display of the test's own. It is asked for at each window block, and one that
    went away or stopped answering is replaced, so that a block is never run against a display
    nobody serves."""

    ARGUMENTS = ["-nolisten", "tcp", "-ac", "-screen", "0", "1024x768x24"]

    def __init__(self, log_path):
        self.log_path = log_path
        self.process = None
        self.display = None
        # Xvfb picks a free display and names it (-displayfd). Under a loaded machine that
        # has been seen to fail now and then ("Cannot write display number to fd 7"), so a
        # display number of our own is tried after it, one that no socket names yet.
        if self.start_named_by_server():
            return
        first = 100 + os.getpid() % 400
        for number in range(first, first + 20):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            if self.start_on(number):
                return
        raise RuntimeError("Xvfb did not start: " + self.log_tail())

    def start_named_by_server(self):
        read_end, write_end = os.pipe()
        with open(self.log_path, "a") as log:
            self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), *self.ARGUMENTS],
                                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 30)
        number = os.read(read_end, 64).decode().strip() if ready else ""
        os.close(read_end)
        self.display = ":" + number if number else None
        if self.display and self.answers():
            return True
        self.stop()
        return False

    def start_on(self, number):
        with open(self.log_path, "a") as log:
            self.process = subprocess.Popen(["Xvfb", f":{number}", *self.ARGUMENTS],
                                            stdout=subprocess.DEVNULL, stderr=log)
        self.display = f":{number}"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.process.poll() is None:
            if self.answers():
                return True
            time.sleep(0.1)
        self.stop()
        return False

    def answers(self):
        if self.process is None or self.process.poll() is not None:
            return False
        root = subprocess.run(["xwininfo", "-display", self.display, "-root"], capture_output=True, text=True)
        return root.returncode == 0

    def log_tail(self):
        try:
            with open(self.log_path) as log:
                return " ".join(log.read().split()[-60:]) or "it said nothing"
        except OSError:
            return "it said nothing"

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class Runner:
    def __init__(self, source_dir, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.scratch = tempfile.mkdtemp(prefix="tolvik-readme-")
        self.run_dir = os.path.join(self.scratch, "run")
        os.makedirs(self.run_dir)
        clean_copy(source_dir, self.run_dir)
        os.symlink(self.build_dir, os.path.join(self.run_dir, "build"))
        self.bin = os.path.join(self.scratch, "bin")
        os.makedirs(self.bin)
        self.programs = {"tolvik": "src/tolvik", "tolvik-cli": "src/cli/tolvik-cli", "tolvik-emu": "emulator/tolvik-emu"}
        for name, path in self.programs.items():
            os.symlink(os.path.join(self.build_dir, path), os.path.join(self.bin, name))
        self.xvfb = None
        self.count = 0

    def close(self):
        if self.xvfb:
            self.xvfb.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def display(self):
        if self.xvfb is not None and not self.xvfb.answers():
            print(f"(README test: the display {self.xvfb.display} no longer answers: a new one is started)")
            self.xvfb.stop()
            self.xvfb = None
        if self.xvfb is None and shutil.which("Xvfb") and shutil.which("xwininfo"):
            self.xvfb = Xvfb(os.path.join(self.scratch, "xvfb.log"))
        return self.xvfb.display if self.xvfb else None

    def run(self, block, no_tmp=False):
        """Runs `block`; None when it did as written, else why not. With `no_tmp`, its /tmp
        is a folder that is not there."""
        self.count += 1
        home = os.path.join(self.scratch, f"home-{self.count}")
        tmp = os.path.join(self.scratch, f"tmp-{self.count}")
        devices = os.path.join(self.scratch, f"dev-{self.count}")
        for folder in (home, tmp, devices):
            os.makedirs(folder)
        emulators_wanted, copies, window = parse_setup(block.setup)

        text = block.text.replace("/tmp/", (tmp + "-missing" if no_tmp else tmp) + "/")
        env = dict(os.environ, HOME=home, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                   QT_QPA_PLATFORM="offscreen")
        # The block's configuration files are in its own home, as a new user's are.
        env.pop("XDG_CONFIG_HOME", None)
        emulators, copied = [], []
        try:
            for chip, port in emulators_wanted:
                link = os.path.join(devices, os.path.basename(port))
                emulators.append(Emulator(os.path.join(self.build_dir, self.programs["tolvik-emu"]), chip, link))
                if re.fullmatch(r"COM[12]", port):
                    env["TOLVIK_" + port] = link
                else:
                    text = re.sub(re.escape(port) + r"(?![0-9A-Za-z])", link, text)
            for source, destination in copies:
                target = os.path.join(self.run_dir, destination)
                shutil.copyfile(os.path.join(self.run_dir, source), target)
                copied.append(target)
            if window:
                display = self.display()
                if display is None:
                    print("not run: it opens the window, and Xvfb or xwininfo (x11-utils) is missing")
                    return None
                env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
                # Under AddressSanitizer's strict string checks, libxkbcommon-x11 (which Qt's
                # X platform loads the keymap with) is reported for a strndup past the end of
                # a name it knows the length of; that library is not this program's.
                if "ASAN_OPTIONS" in env:
                    env["ASAN_OPTIONS"] += ":strict_string_checks=0"
            print(f"--- as run ({block.setup or 'no setup'}):\n{text}---")
            return self.execute(text, env, window)
        finally:
            for emulator in emulators:
                emulator.stop()
            for target in copied:
                if os.path.exists(target):
                    os.remove(target)

    def execute(self, text, env, window):
        if text.startswith("#!"):
            script = os.path.join(self.scratch, f"block-{self.count}")
            with open(script, "w") as file:
                file.write(text)
            os.chmod(script, stat.S_IRWXU)
            command = [script]
        else:
            command = ["bash", "-euo", "pipefail", "-c", PROLOGUE + text]
        log_path = os.path.join(self.scratch, f"block-{self.count}.log")
        with open(log_path, "w") as log:
            process = subprocess.Popen(command, cwd=self.run_dir, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        group = process.pid
        problem = None
        try:
            if window:
                deadline = time.monotonic() + WINDOW_GUARD_SECONDS
                while not window_shown(env["DISPLAY"]):
                    if process.poll() is not None:
                        problem = f"it ended ({process.returncode}) without showing the window"
                        break
                    if time.monotonic() > deadline:
                        problem = f"the window was not shown within {WINDOW_GUARD_SECONDS} s"
                        break
                    time.sleep(0.1)
                else:
                    print("the window is shown: the test closes it")
                end_group(group)
                process.wait()
            else:
                try:
                    process.wait(GUARD_SECONDS)
                except subprocess.TimeoutExpired:
                    problem = f"it did not end within {GUARD_SECONDS} s"
                if problem is None and process.returncode != 0:
                    problem = f"it failed with exit status {process.returncode}"
                # What it started it stops too, given a moment.
                for _ in range(30):
                    if not group_alive(group):
                        break
                    time.sleep(0.1)
                if problem is None and group_alive(group):
                    problem = "it left a process running"
                end_group(group)
        finally:
            output = open(log_path, encoding="utf-8", errors="replace").read()
            print(output, end="" if output.endswith("\n") or not output else "\n")
        if problem:
            return problem
        for promise in re.findall(r'# prints "([^"]*)"', text):
            if promise not in output.split("\n"):
                return f'it did not print "{promise}"'
        for made in re.findall(r"# makes (\S+)", text):
            if not os.path.exists(os.path.join(self.run_dir, made)):
                return f"it did not make {made}"
        return None


def shows_file(source_dir, block, path):
    """The errors of a ```text block that says it is the checkout's file `path`."""
    try:
        with open(os.path.join(source_dir, path), encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        return [f"{block.name()}: it shows {path}, which cannot be read: {error.strerror}"]
    if text != block.text:
        return [f"{block.name()}: it shows {path}, which says otherwise: copy the file into the block"]
    return []


def configured_from(folder, source):
    """Whether `folder` is a CMake build configured from the tree at `source`."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="replace") as cache:
            home = "CMAKE_HOME_DIRECTORY:INTERNAL=" + os.path.realpath(source)
            return any(line.rstrip("\n") == home for line in cache)
    except OSError:
        return False


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    blocks, errors = read_blocks(os.path.join(source_dir, "README.md"))
    used_reasons = set()
    runner = Runner(source_dir, build_dir)
    built_before = set(os.listdir(runner.build_dir))
    ran = failed = not_run = 0
    try:
        for block in blocks:
            if block.language == "text":
                shown = re.fullmatch(r"file (\S+)", block.setup.strip())
                if shown:
                    errors += shows_file(source_dir, block, shown.group(1))
                elif block.setup:
                    errors.append(f"{block.name()}: a ```text block takes only \"file PATH\", not \"{block.setup}\"")
                continue
            if block.language != "sh":
                errors.append(f"{block.name()}: a ```{block.language} block; a block is ```sh (run) or ```text")
                continue
            print(f"\n=== {block.name()}")
            held = [l.strip() for l in block.text.split("\n")]
            reasons = [(line, why) for line, why in NOT_RUN.items()
                       if any(h == line or h.startswith(line + " ") for h in held)]
            if reasons:
                used_reasons.update(line for line, _ in reasons)
                print(block.text, end="")
                print(f"--- not run: {reasons[0][1]}")
                not_run += 1
                continue
            try:
                cases = [(block, None)]
                if re.search(r"--link /tmp/\S+ &", block.text) and "window" not in block.setup:
                    cases.append((block, True))
                for case, refused in cases:
                    if refused:
                        print(f"=== {block.name()} again, with no /tmp for tolvik-emu's link: it cannot start")
                    problem = runner.run(case, refused)
                    if refused:
                        problem = (None if problem and problem.startswith("it failed with exit status") else
                                   problem or "it passed although tolvik-emu could not start")
                    ran += 1
                    if problem:
                        failed += 1
                        errors.append(f"{block.name()}{' (emulator refused)' if refused else ''}: {problem}")
                        print(f"--- FAILED: {problem}")
                    else:
                        print("--- ok")
            except (RuntimeError, ValueError) as error:
                failed += 1
                errors.append(f"{block.name()}: {error}")
                print(f"--- FAILED: {error}")
    finally:
        runner.close()
        # What the blocks built inside `build` beside the suite's own build (a release build),
        # a stale one of a killed run that a block made again included.
        for entry in os.listdir(build_dir):
            folder = os.path.join(build_dir, entry)
            if entry not in built_before or configured_from(folder, runner.run_dir):
                shutil.rmtree(folder, ignore_errors=True)
    for line in set(NOT_RUN) - used_reasons:
        errors.append(f'no README block holds "{line}", which the test says it does not run: drop it from NOT_RUN')
    print(f"\nREADME blocks: {ran} runs, {failed} failed, {not_run} blocks not run (named above, with why)")
    for error in errors:
        print("error: " + error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
