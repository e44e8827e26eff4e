#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Program, verify and read of a chip through the reference host (bench/host), tolvik-cli
and the window, all at the same time, each against a virtual programmer of its own at line
pace, so that they meet the same machine in the same run. The reference host runs twice:
the second one ("again") shows how far the machine alone moves a ratio in that run. Each
transfer is timed on the programmer's side, from its transcript: from the first character
heard to the last one heard or sent, the same span for every host. Reports each against
the line floor (the characters exchanged times 0.5208 ms), the other hosts' transfers as
ratios to the reference host's, processor times, and the median time from a reply's last
character to the host's next one (which a loaded machine disturbs far less than the
totals).

    bench/host_ratios.py BUILD_DIR [--chip NAME]... [--rounds N]

Without --rounds, a chip of at most 4 KiB is measured in five rounds and the medians are
reported: its transfers last a few seconds, so that one burst of load on the machine moves
a single round's ratio by more than the targets allow. Larger chips take one round.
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
TRANSFERS = ["program", "verify", "read"]
SHORT_CHIP_BYTES = 0x1000  # up to this size a transfer takes a dozen seconds or less
SHORT_CHIP_ROUNDS = 5
# "again" is the reference host a second time, on a programmer of its own: how far it
# strays from the first in the same run is how far the machine alone moves a ratio.
HOSTS = ("host", "again", "cli", "window")
REFERENCES = ("host", "again")


def hex_file(path, size):
    with open(path, "w", newline="") as f:
        for start in range(0, size, 16):
            data = [(start + k) * 13 % 251 for k in range(16)]
            total = 0x10 + (start >> 8) + (start & 0xFF) + sum(data)
            f.write(":10%04X00%s%02X\r\n" % (start, "".join("%02X" % b for b in data), (256 - total % 256) % 256))
        f.write(":00000001FF\r\n")


def without_chip_check(run):
    """The run from its first frame that is not a signature read: tolvik-cli reads the
    chip's signature before a transfer, close enough to be in the same run, and the other
    hosts do not, so those exchanges are left out to time the same characters for all."""
    for i, entry in enumerate(run):
        if entry[1] == "in" and entry[3][:2] == ["18", "02"]:
            if entry[3][2:4] == ["30", "42"]:  # code 0B, the signature read
                continue
            return run[i:]
    return run


def transfers_in(transcript):
    """The transcript's runs of characters, each as (seconds, characters, reactions): the
    reactions are the host's, in microseconds, from the last character of each reply
    leaving the programmer to the host's next character heard."""
    lines = []
    with open(transcript) as f:
        for line in f:
            if line.startswith("#") or "|" not in line:
                continue
            head = line.split("|", 1)[0].split()
            lines.append((float(head[0]), head[1], len(head) - 2, head[2:]))
    runs, run = [], []

    def close():
        nonlocal run
        run = without_chip_check(run)
        if len(run) == 1 and run[0][1] == "in" and run[0][3] == ["05"] and runs:
            # The ENQ of a read whose save took longer than the quiet spell.
            seconds, chars, reactions = runs[-1]
            runs[-1] = (seconds, chars + 1, reactions)
        elif run:
            reactions = [(b[0] - a[0]) * 1e6 - (a[2] - 1) * LINE_CHAR_S * 1e6
                         for a, b in zip(run, run[1:]) if a[1] == "out" and b[1] == "in"]
            # A closing ENQ on its own comes after the read's save: the file system's
            # time, not the line's, and the reference host saves nothing.
            end = run[-2][0] if len(run) > 1 and run[-1][1] == "in" and run[-1][3] == ["05"] else run[-1][0]
            runs.append((end - run[0][0], sum(r[2] for r in run), reactions))

    for entry in lines:
        if run and entry[0] - run[-1][0] > QUIET_S:
            close()
            run = []
        run.append(entry)
    close()
    return runs


def start_timed(command):
    """Starts a command whose exit finish_timed() waits for."""
    out = tempfile.TemporaryFile()
    return subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE), out


def finish_timed(started):
    """Waits for a command of start_timed(); returns (its stdout, its processor seconds),
    failing on a bad exit."""
    child, out = started
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    out.seek(0)
    text = out.read().decode()
    out.close()
    if child.returncode != 0:
        raise RuntimeError(f"{' '.join(child.args)} failed ({child.returncode}): {err.strip()}")
    return text, usage.ru_utime + usage.ru_stime


def one_round(build, chip, folder, image):
    """Every transfer by every host once. The three hosts run at the same time, each on a
    virtual programmer of its own, so that they meet the same load of the machine;
    returns {(host, transfer): (seconds, characters, cpu, reactions)}."""
    index, digit, end = CHIPS[chip]
    emulators, devices, transcripts = {}, {}, {}
    for host in HOSTS:
        transcripts[host] = os.path.join(folder, f"transcript-{chip}-{host}.txt")
        if os.path.exists(transcripts[host]):
            os.unlink(transcripts[host])
        emulators[host] = subprocess.Popen(
            [os.path.join(build, "emulator/tolvik-emu"), "--chip", chip, "--transcript", transcripts[host]],
            stdout=subprocess.PIPE, text=True)
        devices[host] = emulators[host].stdout.readline().strip()
    reference = os.path.join(build, "bench/host/reference_host")
    cli = os.path.join(build, "src/cli/tolvik-cli")
    window = os.path.join(build, "bench/operations/transfer_bench")

    def command(host, what):
        device = devices[host]
        if host in REFERENCES:
            return [reference, device, digit, what, image if what != "read" else "%X" % end]
        if host == "cli":
            target = os.path.join(folder, "read.hex") if what == "read" else image
            return [cli, "--no-config", "--port", device, "--chip", chip, what, target, *(["--force"] if what == "read" else [])]
        return [window, "--device", device, "--chip-index", str(index), "--file", image, what]

    cpu = {}
    try:
        for what in TRANSFERS:
            time.sleep(0.3)
            started = {host: start_timed(command(host, what)) for host in HOSTS}
            for host in HOSTS:
                out, seconds = finish_timed(started[host])
                if host in REFERENCES:
                    seconds = float(out.split()[1])
                elif host == "window":
                    name, _, processor, result = out.split()
                    if result != "ok":
                        raise RuntimeError(f"the window's {name} failed")
                    seconds = float(processor)
                cpu[(host, what)] = seconds
        time.sleep(0.5)
    finally:
        for emu in emulators.values():
            emu.terminate()
            emu.wait()
    result = {}
    for host in HOSTS:
        runs = transfers_in(transcripts[host])
        if len(runs) != len(TRANSFERS):
            raise RuntimeError(f"{len(runs)} transfers in the transcript of {host}, {len(TRANSFERS)} expected")
        for what, (seconds, chars, reactions) in zip(TRANSFERS, runs):
            result[(host, what)] = (seconds, chars, cpu[(host, what)], reactions)
    return result


def default_rounds(chip):
    """Rounds for a chip when none are asked for: several for the short transfers."""
    return SHORT_CHIP_ROUNDS if CHIPS[chip][2] + 1 <= SHORT_CHIP_BYTES else 1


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
        reaction = statistics.median(x for r in all_rounds for x in r[key][3])
        result[key] = (seconds, all_rounds[0][key][1], cpu, ratio, reaction)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--chip", action="append", choices=sorted(CHIPS))
    parser.add_argument("--rounds", type=int, default=None,
                        help=f"rounds per chip, medians reported (default {SHORT_CHIP_ROUNDS} for chips of "
                             f"{SHORT_CHIP_BYTES} bytes or less, 1 for larger ones)")
    parser.add_argument("--transfer", action="append", choices=TRANSFERS,
                        help="only these transfers (each needs the ones before it on a fresh chip: "
                             "verify and read find what a program left)")
    args = parser.parse_args()
    if args.transfer:
        TRANSFERS[:] = [t for t in TRANSFERS if t in args.transfer]
    print(f"{'chip':10} {'transfer':8} {'host':7} {'seconds':>8} {'chars':>7} {'/line':>7} {'/host':>7} "
          f"{'cpu s':>7} {'cpu/host':>8} {'react us':>8}")
    for chip in args.chip or ["AT89C2051"]:
        found = measure(args.build, chip, args.rounds or default_rounds(chip))
        for (host, what), (seconds, chars, cpu, ratio, reaction) in sorted(found.items(), key=lambda kv: HOSTS.index(kv[0][0])):
            host_cpu = found[("host", what)][2]
            print(f"{chip:10} {what:8} {host:7} {seconds:8.3f} {chars:7d} {seconds / (chars * LINE_CHAR_S):7.4f} "
                  f"{ratio:7.4f} {cpu:7.3f} {cpu / host_cpu if host_cpu else float('nan'):8.2f} {reaction:8.0f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
