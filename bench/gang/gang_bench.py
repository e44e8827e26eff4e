#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Several programmers at once: a full AT89C52 (8 KiB) programmed through tolvik-cli on 1,
2 and 4 ports against as many tolvik-emu at the line's pace. The wall time of the gang
against one port's, and the processor time of tolvik-cli and its runs per port against
one port's.

    bench/gang/gang_bench.py CLI EMU [--ports 1,2,4] [--repeat N]
"""

import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

CHIP = "AT89C52"
SIZE = 8192


def hex_file(path, size=SIZE):
    with open(path, "w", newline="") as f:
        for address in range(0, size, 16):
            data = [(address * 7 + i * 13 + 0x5A) & 0xFF for i in range(16)]
            record = [16, address >> 8, address & 0xFF, 0] + data
            f.write(":" + "".join(f"{b:02X}" for b in record) + f"{-sum(record) & 0xFF:02X}\r\n")
        f.write(":00000001FF\r\n")


def start_emulators(emu, count):
    emulators, devices = [], []
    for _ in range(count):
        process = subprocess.Popen([emu, "--chip", CHIP], stdout=subprocess.PIPE, text=True)
        emulators.append(process)
        devices.append(process.stdout.readline().strip())
    return emulators, devices


def stop(emulators):
    for process in emulators:
        process.terminate()
    for process in emulators:
        process.wait()


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(cli, devices, image):
    """Wall and processor seconds of one `program` on every device (one port: a plain run)."""
    command = [cli, "--no-config"]
    for device in devices:
        command += ["--port", device]
    command += ["--chip", CHIP, "program", image]
    cpu = children_cpu()
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {done.stderr.strip()}")
    return wall, children_cpu() - cpu


def process_start_ms(cli, runs=20):
    """What a port's own process costs to start and end, without a programmer."""
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([cli, "-q", "chips"], stdout=subprocess.DEVNULL, check=True)
        times.append((time.monotonic() - start) * 1000)
    return statistics.median(times)


def measure(cli, emu, counts=(1, 2, 4), repeat=1):
    """{ports: (median wall s, median cpu s)} and a port process's start in ms."""
    results = {}
    with tempfile.TemporaryDirectory(prefix="tolvik-gang-") as folder:
        image = os.path.join(folder, "full.hex")
        hex_file(image)
        for count in counts:
            emulators, devices = start_emulators(emu, count)
            try:
                runs = [run_once(cli, devices, image) for _ in range(repeat)]
            finally:
                stop(emulators)
            results[count] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
    return results, process_start_ms(cli)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    counts, repeat = (1, 2, 4), 1
    args = sys.argv[3:]
    if "--ports" in args:
        counts = tuple(int(n) for n in args[args.index("--ports") + 1].split(","))
    if "--repeat" in args:
        repeat = int(args[args.index("--repeat") + 1])
    results, start_ms = measure(sys.argv[1], sys.argv[2], counts, repeat)
    one_wall, one_cpu = results[counts[0]]
    for count, (wall, cpu) in results.items():
        print(f"{count} ports: {wall:.2f} s wall (ratio {wall / one_wall:.3f}), {cpu:.3f} s processor "
              f"(per port {cpu / count / one_cpu:.2f} of one port's)")
    print(f"a port's own process starts and ends in {start_ms:.1f} ms")


if __name__ == "__main__":
    main()
