#!/usr/bin/env python3
"""Program, verify and read of a chip through the reference host (bench/host), tolvik-cli
and the window, one after the other against one virtual programmer at line pace, so that
all three meet the same line in the same run. Each transfer is timed on the programmer's
side, from its transcript: from the first character heard to the last one heard or sent,
the same span for every host. Reports each against the line floor (the characters
exchanged times 0.5208 ms) and the program's transfers as ratios to the reference host's.

    bench/host_ratios.py BUILD_DIR [--chip NAME]... [--rounds N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

LINE_CHAR_S = 10 / 19200  # 0.5208 ms: ten bits per character at 19200 baud 8N1
QUIET_S = 0.15             # a longer silence in the transcript ends a transfer

# name: (position in the chip list, algorithm digit of the family, last address)
CHIPS = {
    "AT89C1051": (0, "1", 0x03FF),
    "AT89C2051": (1, "1", 0x07FF),
    "AT89C4051": (2, "1", 0x0FFF),
    "AT89C52": (4, "2", 0x1FFF),
    "AT89C55": (5, "2", 0x4FFF),
}
TRANSFERS = ("program", "verify", "read")


def hex_file(path, size):
    with open(path, "w", newline="") as f:
        for start in range(0, size, 16):
            data = [(start + k) * 13 % 251 for k in range(16)]
            total = 0x10 + (start >> 8) + (start & 0xFF) + sum(data)
            f.write(":10%04X00%s%02X\r\n" % (start, "".join("%02X" % b for b in data), (256 - total % 256) % 256))
        f.write(":00000001FF\r\n")


def transfers_in(transcript):
    """The transcript's runs of characters, each as (seconds, characters)."""
    lines = []
    with open(transcript) as f:
        for line in f:
            if line.startswith("#") or "|" not in line:
                continue
            head = line.split("|", 1)[0].split()
            lines.append((float(head[0]), len(head) - 2))
    runs, first, last, count = [], None, None, 0
    for at, n in lines:
        if last is not None and at - last > QUIET_S:
            runs.append((last - first, count))
            first, count = None, 0
        if first is None:
            first = at
        last, count = at, count + n
    if first is not None:
        runs.append((last - first, count))
    return runs


def run_timed(command):
    """Runs a command; returns (its stdout, its processor seconds), failing on a bad exit."""
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        err = child.stderr.read().decode(errors="replace")
        child.stderr.close()
        out.seek(0)
        text = out.read().decode()
    if child.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({child.returncode}): {err.strip()}")
    return text, usage.ru_utime + usage.ru_stime


def one_round(build, chip, folder, image):
    """Every transfer by every host once; returns {(host, transfer): (seconds, characters, cpu)}."""
    index, digit, end = CHIPS[chip]
    transcript = os.path.join(folder, f"transcript-{chip}.txt")
    if os.path.exists(transcript):
        os.unlink(transcript)
    emu = subprocess.Popen([os.path.join(build, "emulator/tolvik-emu"), "--chip", chip, "--transcript", transcript],
                           stdout=subprocess.PIPE, text=True)
    device = emu.stdout.readline().strip()
    cpu = {}
    try:
        host = os.path.join(build, "bench/host/reference_host")
        for what in TRANSFERS:
            time.sleep(0.3)
            out, _ = run_timed([host, device, digit, what, image if what != "read" else "%X" % end])
            cpu[("host", what)] = float(out.split()[1])
        cli = os.path.join(build, "src/cli/tolvik-cli")
        for what in TRANSFERS:
            time.sleep(0.3)
            target = os.path.join(folder, "read.hex") if what == "read" else image
            extra = ["--force"] if what == "read" else []
            _, seconds = run_timed([cli, "--port", device, "--chip", chip, what, target, *extra])
            cpu[("cli", what)] = seconds
        time.sleep(0.3)
        out, _ = run_timed([os.path.join(build, "bench/operations/transfer_bench"), "--device", device,
                            "--chip-index", str(index), "--file", image])
        for line in out.splitlines():
            name, _, processor, result = line.split()
            if result != "ok":
                raise RuntimeError(f"the window's {name} failed")
            cpu[("window", name)] = float(processor)
        time.sleep(0.5)
    finally:
        emu.terminate()
        emu.wait()
    runs = transfers_in(transcript)
    order = [(h, t) for h in ("host", "cli", "window") for t in TRANSFERS]
    if len(runs) != len(order):
        raise RuntimeError(f"{len(runs)} transfers in the transcript, {len(order)} expected")
    return {key: (seconds, chars, cpu[key]) for key, (seconds, chars) in zip(order, runs)}


def measure(build, chip, rounds):
    """Medians over `rounds` rounds: {(host, transfer): (seconds, characters, cpu, ratio to host)}."""
    size = CHIPS[chip][2] + 1
    with tempfile.TemporaryDirectory(prefix="tolvik-host-ratios-") as folder:
        image = os.path.join(folder, "image.hex")
        hex_file(image, size)
        all_rounds = [one_round(build, chip, folder, image) for _ in range(rounds)]
    result = {}
    for key in all_rounds[0]:
        seconds = statistics.median(r[key][0] for r in all_rounds)
        ratio = statistics.median(r[key][0] / r[("host", key[1])][0] for r in all_rounds)
        cpu = statistics.median(r[key][2] for r in all_rounds)
        result[key] = (seconds, all_rounds[0][key][1], cpu, ratio)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--chip", action="append", choices=sorted(CHIPS))
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    print(f"{'chip':10} {'transfer':8} {'host':7} {'seconds':>8} {'chars':>7} {'/line':>7} {'/host':>7} {'cpu s':>7} {'cpu/host':>8}")
    for chip in args.chip or ["AT89C2051"]:
        found = measure(args.build, chip, args.rounds)
        for (host, what), (seconds, chars, cpu, ratio) in found.items():
            host_cpu = found[("host", what)][2]
            print(f"{chip:10} {what:8} {host:7} {seconds:8.3f} {chars:7d} {seconds / (chars * LINE_CHAR_S):7.4f} "
                  f"{ratio:7.4f} {cpu:7.3f} {cpu / host_cpu if host_cpu else float('nan'):8.2f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
