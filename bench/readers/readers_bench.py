#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The readers of big files beside srec_cat: a 20 KiB image (an AT89C55 full) given again
and again, as a build that concatenates its outputs makes it, in files of 1 and 16 MiB, as
Intel HEX and as S-records. Each is checked by `tolvik-cli -n program` (the whole file read
and checked, the plan made; --no-signature-check, so that the line adds nothing) and read by
srec_cat into a binary; both as processes of their own, timed on the wall clock, with the
peak resident memory of each from wait4. Medians of five. Then the plan of the 16 MiB file,
with the signature check against a tolvik-emu, which shows what its dry run says the
program takes on the line.

    bench/readers/readers_bench.py CLI EMU
"""

import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CHIP = "AT89C55"
IMAGE = 20480
RUNS = 5


def hex_record(address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, 0]) + data
    return ":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF) + "\n"


def srec_record(address, data):
    body = bytes([len(data) + 3, address >> 8, address & 0xFF]) + data
    return "S1" + body.hex().upper() + "%02X" % (~sum(body) & 0xFF) + "\n"


def image_text(record):
    rng = random.Random(36)
    image = bytes(rng.randrange(256) for _ in range(IMAGE))
    return "".join(record(a, image[a:a + 16]) for a in range(0, IMAGE, 16))


def make(folder, kind, mib):
    """A file of about `mib` MiB: the image's records as many times as fit, and the end."""
    once = image_text(hex_record if kind == "hex" else srec_record)
    end = ":00000001FF\n" if kind == "hex" else "S9030000FC\n"
    copies = max(1, (mib << 20) // len(once))
    path = os.path.join(folder, f"{mib}mib.{'hex' if kind == 'hex' else 'srec'}")
    with open(path, "w") as f:
        for _ in range(copies):
            f.write(once)
        f.write(end)
    return path, copies


def run(command):
    """(wall seconds, peak resident KiB) of one run of `command` as a child of its own."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command} failed")
    return seconds, usage.ru_maxrss


def medians(command):
    run(command)  # the first run brings the programs and the file into the page cache
    runs = [run(command) for _ in range(RUNS)]
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def start_emulator(emu, folder):
    link = os.path.join(folder, "port")
    process = subprocess.Popen([emu, "--chip", CHIP, "--link", link], stdout=subprocess.PIPE, text=True)
    process.stdout.readline()
    return process, link


def measure(cli, emu):
    """{(kind, mib): (ours s, ours KiB, srec_cat s, srec_cat KiB, copies)}, the plan's seconds and
    characters of the 16 MiB Intel HEX file, and tolvik-cli's peak memory for a file of one copy."""
    srec_cat = shutil.which("srec_cat")
    folder = tempfile.mkdtemp(prefix="tolvik-readers-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    emulator, port = start_emulator(emu, folder)
    try:
        found = {}
        for kind in ("hex", "srec"):
            for mib in (1, 16):
                path, copies = make(folder, kind, mib)
                ours = medians([cli, "--no-config", "-P", port, "-c", CHIP, "--no-signature-check", "-n",
                                "program", path])
                theirs = (None, None)
                if srec_cat:
                    theirs = medians([srec_cat, path, "-intel" if kind == "hex" else "-motorola",
                                      "-redundant-bytes=ignore", "-o", os.path.join(folder, "out.bin"), "-binary"])
                found[(kind, mib)] = (*ours, *theirs, copies)
        one, _ = make(folder, "hex", 0)
        alone = medians([cli, "--no-config", "-P", port, "-c", CHIP, "--no-signature-check", "-n", "program", one])
        big = os.path.join(folder, "16mib.hex")
        make(folder, "hex", 16)
        out = subprocess.run([cli, "--no-config", "-P", port, "-c", CHIP, "-n", "program", big], check=True,
                             capture_output=True, text=True).stdout
        planned = re.search(r"program: (\d+) characters, ([\d.]+) s on the line", out)
        plan = (float(planned.group(2)), int(planned.group(1)))
        return found, plan, alone[1]
    finally:
        emulator.terminate()
        emulator.wait()
        shutil.rmtree(folder)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    found, plan, alone = measure(sys.argv[1], sys.argv[2])
    for (kind, mib), (ours, ours_kib, theirs, theirs_kib, copies) in found.items():
        line = f"{kind} {mib} MiB ({copies} copies): tolvik-cli {ours * 1000:.0f} ms, {ours_kib / 1024:.1f} MiB"
        if theirs is not None:
            line += f"; srec_cat {theirs * 1000:.0f} ms, {theirs_kib / 1024:.1f} MiB; time ratio {ours / theirs:.2f}"
        print(line)
    print(f"tolvik-cli with a file of one copy: {alone / 1024:.1f} MiB")
    print(f"plan of the 16 MiB Intel HEX file: {plan[0]:.2f} s, {plan[1]} characters")


if __name__ == "__main__":
    main()
