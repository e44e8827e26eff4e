#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The dry run against the run: program, verify and read of a full chip by tolvik-cli
against a tolvik-emu at the line's pace, each transfer timed on the programmer's side from
its transcript (as bench/host_ratios.py times them, the signature check left out), against
the seconds the dry run of the same command expects (--json: expected_seconds of its pass,
the line's time and the cost of each reply). Also what the line's time alone would say,
which is what the dry run used to tell.

    bench/dry_run/dry_run_bench.py CLI EMU [--chip NAME]...
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import host_ratios  # noqa: E402  (its Intel HEX maker and its transcript's transfers)

CHIPS = ("AT89C2051", "AT89C55")
SIZES = {"AT89C2051": 0x800, "AT89C55": 0x5000}
COMMANDS = ("program", "verify", "read", "verify by read")


def arguments(command, image, folder):
    if command == "read":
        return ["--force", "read", os.path.join(folder, "out.hex")]
    if command == "verify by read":
        return ["--verify-by", "read", "verify", image]
    return [command, image]


def plan_of(cli, device, chip, args):
    out = subprocess.run([cli, "--no-config", "--port", device, "--chip", chip, "--json", "-n", *args],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        found = json.loads(line)
        if found.get("type") == "plan":
            passes = found["passes"]
            return passes[0]["expected_seconds"], passes[0]["seconds"]
    raise RuntimeError("no plan")


def measure_chip(cli, emu, chip, folder):
    """{command: (measured s, expected s, line s)} for one chip."""
    image = os.path.join(folder, f"{chip}.hex")
    host_ratios.hex_file(image, SIZES[chip])
    transcript = os.path.join(folder, f"{chip}.txt")
    process = subprocess.Popen([emu, "--chip", chip, "--transcript", transcript], stdout=subprocess.PIPE, text=True)
    device = process.stdout.readline().strip()
    try:
        planned = {}
        for command in COMMANDS:
            planned[command] = plan_of(cli, device, chip, arguments(command, image, folder))
        # The dry runs' signature checks stand apart in the transcript.
        time.sleep(0.5)
        for command in COMMANDS:
            subprocess.run([cli, "--no-config", "--port", device, "--chip", chip, "-q",
                            *arguments(command, image, folder)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)  # a silence that ends the transfer in the transcript
    finally:
        process.terminate()
        process.wait()
    runs = host_ratios.transfers_in(transcript)
    # The dry runs' signature checks are runs of their own, of a few characters each.
    runs = [r for r in runs if r[1] > 1000]
    if len(runs) != len(COMMANDS):
        raise RuntimeError(f"{chip}: {len(runs)} transfers in the transcript")
    return {command: (runs[i][0], *planned[command]) for i, command in enumerate(COMMANDS)}


def measure(cli, emu, chips=CHIPS):
    with tempfile.TemporaryDirectory(prefix="tolvik-dry-run-") as folder:
        return {chip: measure_chip(cli, emu, chip, folder) for chip in chips}


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    chips = [args[i + 1] for i, a in enumerate(args) if a == "--chip"] or list(CHIPS)
    for chip, found in measure(args[0], args[1], chips).items():
        for command, (measured, expected, line) in found.items():
            print(f"{command} {chip}: {measured:.2f} s; the dry run expects {expected:.2f} s "
                  f"(run/expected {measured / expected:.4f}); the line alone {line:.2f} s ({measured / line:.4f})")
        print(f"verify by read {chip} against verify: {found['verify by read'][0] / found['verify'][0]:.3f}")


if __name__ == "__main__":
    main()
