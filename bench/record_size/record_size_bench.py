#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fewer characters on the line: a full AT89C55 (20 KiB) programmed by tolvik-cli from an
Intel HEX file of 16-byte records, at --record-size 16, at the default (the file's own
records), and at 32, 64 and 122, each against a tolvik-emu of its own at the line's pace,
all at once so that each meets the same load of the machine. Each transfer is timed on
the programmer's side, from its transcript: from the first record's frame to the ENQ after
the last record's ACK. Then the signature check before a command (one exchange under the
chip's own algorithm) against its line floor, and against the four exchanges of the
search it replaced. A signature exchange's floor is its four fixed pauses of 10 ms: its
characters (17 out, 4 back) travel within them.

    bench/record_size/record_size_bench.py CLI EMU [--rounds N]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import host_ratios  # noqa: E402  (its Intel HEX maker: records of 16 bytes)

CHIP = "AT89C55"
SIZE = 20480
LINE_CHAR_S = 10 / 19200
SIZES = ("16", "default", "32", "64", "122")
SIGNATURE_PAUSES_S = 4 * 0.010  # the four fixed pauses of a signature exchange


def transcript_lines(path):
    """(seconds, direction, bytes) of every line of a tolvik-emu transcript; its events (the
    port opened or closed) as direction "event"."""
    lines = []
    with open(path) as f:
        for line in f:
            if line.startswith("# "):
                lines.append((float(line.split()[1]), "event", b""))
                continue
            if "|" not in line:
                continue
            head = line.split("|")[0].split()
            lines.append((float(head[0]), head[1], bytes(int(h, 16) for h in head[2:])))
    return lines


def frames(lines, code):
    """Indexes of the lines that begin a frame of `code` (CAN STX code ...)."""
    found = []
    for i, (_, direction, data) in enumerate(lines):
        if direction == "in" and data.startswith(b"\x18\x02" + code):
            found.append(i)
        elif direction == "in" and data.startswith(b"\x02" + code) and i and lines[i - 1][2] == b"\x18":
            found.append(i - 1)
    return found


def transfer(path):
    """Seconds and characters from the first program frame to the ENQ that ends it."""
    lines = transcript_lines(path)
    first = frames(lines, b"01")[0]
    last = next(i for i in range(len(lines) - 1, first, -1) if lines[i][1] == "in" and lines[i][2] == b"\x05")
    chars = sum(len(data) for _, _, data in lines[first:last + 1])
    return lines[last][0] - lines[first][0], chars


def signature_exchanges(path):
    """Seconds and characters of each run of signature exchanges: from its first frame to
    the end of the pause after its last XOFF (the next frame, or 10 ms after the XOFF)."""
    lines = transcript_lines(path)
    runs, i = [], 0
    while i < len(lines):
        if not (lines[i][1] == "in" and lines[i][2].startswith(b"\x18\x02" + b"0B")):
            i += 1
            continue
        start, chars, j = lines[i][0], 0, i
        while j < len(lines) and lines[j][1] != "event" and \
                not (j > i and lines[j][1] == "in" and lines[j][2][:1] in (b"\x18", b"\x05") and
                     not lines[j][2].startswith(b"\x18\x02" + b"0B")):
            chars += len(lines[j][2])
            j += 1
        last_xoff = max(k for k in range(i, j) if lines[k][2] == b"\x13")
        # The pause after the last XOFF ends at the next frame; before a close, 10 ms after it.
        end = lines[j][0] if j < len(lines) and lines[j][1] != "event" else lines[last_xoff][0] + 0.010
        runs.append((end - start, chars, len(frames(lines[i:j], b"0B"))))
        i = j
    return runs


def start_emulator(emu, transcript, *extra):
    process = subprocess.Popen([emu, "--chip", CHIP, "--transcript", transcript, *extra],
                               stdout=subprocess.PIPE, text=True)
    return process, process.stdout.readline().strip()


def stop(processes):
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait()


def record_sizes(cli, emu, folder, image):
    """{size: (seconds, characters)} of one round, every size at once."""
    emulators, runs, transcripts = [], [], {}
    try:
        for size in SIZES:
            transcripts[size] = os.path.join(folder, f"transfer-{size}.txt")
            process, device = start_emulator(emu, transcripts[size])
            emulators.append(process)
            command = [cli, "--no-config", "--port", device, "--chip", CHIP, "--no-signature-check", "-q"]
            if size != "default":
                command += ["--record-size", size]
            runs.append(subprocess.Popen(command + ["program", image], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, text=True))
        for run in runs:
            _, err = run.communicate()
            if run.returncode != 0:
                raise RuntimeError(f"program failed: {err.strip()}")
    finally:
        stop(emulators)
    return {size: transfer(transcripts[size]) for size in SIZES}


def signature_check(cli, emu, folder, rounds):
    """What the check costs a command: the median wall time of `lock 1` with it less that
    of `lock 1` without it, taken in turns; and the median of the search's four exchanges
    from the programmer's transcript. (The check's own exchange is not timed from the
    transcript: the programmer hears a frame sent just after the port opened a little late,
    which would make it look shorter than its pauses.)"""
    transcript = os.path.join(folder, "signature.txt")
    process, device = start_emulator(emu, transcript)
    with_check, without = [], []
    try:
        for _ in range(rounds):
            for times, extra in ((with_check, []), (without, ["--no-signature-check"])):
                start = time.monotonic()
                subprocess.run([cli, "--no-config", "--port", device, "--chip", CHIP, *extra, "lock", "1"], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times.append(time.monotonic() - start)
            subprocess.run([cli, "--no-config", "--port", device, "search"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        stop([process])
    search = [r for r in signature_exchanges(transcript) if r[2] == 4]
    return (statistics.median(with_check) - statistics.median(without),
            statistics.median(r[0] for r in search), statistics.median(with_check), statistics.median(without))


def measure(cli, emu, rounds=1):
    """{size: (median seconds, characters)}, and the signature check's cost, the search's
    four exchanges, and `lock 1` with and without the check (seconds)."""
    with tempfile.TemporaryDirectory(prefix="tolvik-records-") as folder:
        image = os.path.join(folder, "full.hex")
        host_ratios.hex_file(image, SIZE)
        results = [record_sizes(cli, emu, folder, image) for _ in range(rounds)]
        sizes = {size: (statistics.median(r[size][0] for r in results), results[0][size][1]) for size in SIZES}
        return sizes, signature_check(cli, emu, folder, 20)


def line_floor(chars, pauses_s=0.0):
    return chars * LINE_CHAR_S + pauses_s


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 1
    sizes, (check, search, with_check, without) = measure(sys.argv[1], sys.argv[2], rounds)
    base = sizes["16"][0]
    for size, (seconds, chars) in sizes.items():
        print(f"--record-size {size:>7}: {seconds:6.2f} s, {chars} characters "
              f"({seconds / line_floor(chars):.3f} of the line), {seconds / base:.3f} of 16")
    print(f"signature check: {check * 1000:.1f} ms a command against its floor of {SIGNATURE_PAUSES_S * 1000:.0f} ms "
          f"(lock 1: {with_check:.3f} s with it, {without:.3f} s without)")
    print(f"the search's four exchanges: {search * 1000:.1f} ms against {4 * SIGNATURE_PAUSES_S * 1000:.0f} ms")


if __name__ == "__main__":
    main()
