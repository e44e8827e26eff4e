#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A full AT89C2051 programmed and read by tolvik-cli over ser2net on this machine, raw TCP
and RFC 2217, against the same on the pseudo-terminal directly, side by side in one run:
three virtual programmers at the line's pace, one a way, and three tolvik-cli at the same
time. ser2net runs README's configuration. Each transfer is timed on the programmer's
side, from its transcript (bench/host_ratios.py), and so is what each round trip costs:
the median time from a reply's last character to the program's next one, whose difference
from the local port's is what the network adds to every byte.

    bench/network/network_bench.py BUILD_DIR [--rounds N]
"""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import host_ratios  # noqa: E402

CHIP = "AT89C2051"
SIZE = 0x800
TRANSFERS = ("program", "read")
WAYS = ("local", "raw", "rfc2217")


def documented_configuration():
    """README's ser2net block: its RFC 2217 entry and its raw entry."""
    with open(os.path.join(HERE, "..", "..", "README.md")) as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("A ser2net configuration"))
    # The fenced block that follows that line.
    block, entries, current, fenced = [], {}, [], False
    for line in lines[start + 1:]:
        if line.startswith("```"):
            if fenced:
                break
            fenced = True
        elif fenced:
            block.append(line)
    for line in block:
        if line.startswith("connection:"):
            current = []
        current.append(line)
        if "accepter:" in line:
            entries["rfc2217" if "telnet(rfc2217)" in line else "raw"] = current
    return entries


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(pid, port):
    """Whether process `pid` itself listens on `port` of 127.0.0.1: a port found free may be
    taken before ser2net binds it, and ser2net then runs on without it."""
    local = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        inodes = {fields[9] for fields in (l.split() for l in f)
                  if len(fields) > 9 and fields[1] == local and fields[3] == "0A"}
    held = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            held.add(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return any("socket:[%s]" % inode in held for inode in inodes)


def start_ser2net(folder, devices):
    """ser2net in front of `devices` {way: device}; returns (process, {way: url})."""
    entries = documented_configuration()
    config, urls = [], {}
    for i, (way, device) in enumerate(devices.items()):
        port = free_port()
        text = "\n".join(entries[way])
        text = re.sub(r"&[A-Za-z0-9_]+", "&bench%d" % i, text)
        text = re.sub(r"tcp,[0-9]+", "tcp,127.0.0.1,%d" % port, text)
        text = re.sub(r"serialdev,[^,]+,", "serialdev,%s," % device, text)
        config.append(text)
        urls[way] = "%s://127.0.0.1:%d" % ("rfc2217" if way == "rfc2217" else "tcp", port)
    path = os.path.join(folder, "ser2net.yaml")
    with open(path, "w") as f:
        f.write("\n".join(config) + "\n")
    server = subprocess.Popen([shutil.which("ser2net") or "/usr/sbin/ser2net", "-n", "-d", "-c", path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while not all(listening(server.pid, int(u.rsplit(":", 1)[1])) for u in urls.values()):
        if time.time() > deadline or server.poll() is not None:
            server.kill()
            raise RuntimeError("ser2net did not listen on its ports")
        time.sleep(0.01)
    return server, urls


def one_round(build, folder, image):
    """Each transfer once, the three ways at the same time: {(way, transfer): (s, reactions)}."""
    emulators, transcripts, devices = {}, {}, {}
    server = None
    try:
        for way in WAYS:
            transcripts[way] = os.path.join(folder, "transcript-%s.txt" % way)
            if os.path.exists(transcripts[way]):
                os.unlink(transcripts[way])
            devices[way] = os.path.join(folder, "com-" + way)
            emulators[way] = subprocess.Popen(
                [os.path.join(build, "emulator/tolvik-emu"), "--chip", CHIP, "--link", devices[way], "--transcript",
                 transcripts[way]], stdout=subprocess.PIPE, text=True)
            emulators[way].stdout.readline()
        server, urls = start_ser2net(folder, {"raw": devices["raw"], "rfc2217": devices["rfc2217"]})
        ports = {"local": devices["local"], **urls}
        cli = os.path.join(build, "src/cli/tolvik-cli")
        for what in TRANSFERS:
            time.sleep(0.3)
            started = {}
            for way in WAYS:
                target = os.path.join(folder, "read-%s.hex" % way) if what == "read" else image
                started[way] = host_ratios.start_timed(
                    [cli, "--no-config", "-q", "--port", ports[way], "--chip", CHIP, what, target,
                     *(["--force"] if what == "read" else [])])
            for way in WAYS:
                host_ratios.finish_timed(started[way])
        time.sleep(0.5)
    finally:
        # Whatever stopped the round, nothing of it runs on.
        if server is not None:
            server.terminate()
            server.wait()
        for emu in emulators.values():
            emu.terminate()
            emu.wait()
    result = {}
    for way in WAYS:
        runs = host_ratios.transfers_in(transcripts[way])
        if len(runs) != len(TRANSFERS):
            raise RuntimeError("%d transfers in the transcript of %s, %d expected" % (len(runs), way, len(TRANSFERS)))
        for what, (seconds, chars, reactions) in zip(TRANSFERS, runs):
            result[(way, what)] = (seconds, chars, reactions)
    return result


def measure(build, rounds=3):
    """Medians over the rounds: {(way, transfer): (seconds, characters, ratio to local, reaction us)}."""
    with tempfile.TemporaryDirectory(prefix="tolvik-network-bench-") as folder:
        image = os.path.join(folder, "image.hex")
        host_ratios.hex_file(image, SIZE)
        all_rounds = [one_round(build, folder, image) for _ in range(rounds)]
    found = {}
    for key in all_rounds[0]:
        way, what = key
        seconds = statistics.median(r[key][0] for r in all_rounds)
        ratio = statistics.median(r[key][0] / r[("local", what)][0] for r in all_rounds)
        reaction = statistics.median(statistics.median(r[key][2]) for r in all_rounds)
        found[key] = (seconds, all_rounds[0][key][1], ratio, reaction)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    found = measure(args.build, args.rounds)
    for what in TRANSFERS:
        local = found[("local", what)]
        print("%s %s on the pty directly: %.2f s, %.0f us per reply" % (what, CHIP, local[0], local[3]))
        for way in ("raw", "rfc2217"):
            seconds, _, ratio, reaction = found[(way, what)]
            print("  over ser2net, %s: %.2f s, %.4f of the pty's, %.0f us per reply (%+.0f us a round trip)" %
                  (way, seconds, ratio, reaction, reaction - local[3]))


if __name__ == "__main__":
    main()
