#!/usr/bin/env python3
"""What a chip's record costs: one tolvik-cli --repeat run of N chips (a program of one
16-byte record with a serial number, no signature check) against a tolvik-emu that answers
at once, so that neither the line's time nor the programmer's pauses hide the record's,
with each way of keeping numbers and records:

    none       no serial number and no record: the chip alone
    file       a serial file and a .jsonl log
    sqlite     a part store in an SQLite file, its counter giving the numbers
    postgresql a part store on a PostgreSQL server on this machine (started here)

The ways run one after the other in each round, rounds alternate, and each figure is the
median over the rounds of the run's time divided by its chips.

    bench/records/records_bench.py CLI EMU [--chips N] [--rounds R]
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CHIP = "AT89C2051"
PG_BIN = "/usr/lib/postgresql/15/bin"
WAYS = ("none", "file", "sqlite", "postgresql")


def hex_file(path, size=16):
    with open(path, "w", newline="") as f:
        for address in range(0, size, 16):
            data = [(0x31 + 5 * (address + i)) & 0xFF for i in range(16)]
            record = [16, address >> 8, address & 0xFF, 0] + data
            f.write(":" + "".join(f"{b:02X}" for b in record) + f"{-sum(record) & 0xFF:02X}\n")
        f.write(":00000001FF\n")


class Postgres:
    """A throw-away server in `folder`, run as nobody when this runs as root."""

    def __init__(self, folder):
        self.folder = folder
        self.data = os.path.join(folder, "data")
        self.port = None

    def _run(self, *command):
        prefix = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
        subprocess.run(prefix + list(command), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self):
        if os.geteuid() == 0:
            os.chmod(self.folder, 0o755)
            shutil.chown(self.folder, "nobody")
        self._run(os.path.join(PG_BIN, "initdb"), "-D", self.data, "-A", "trust", "-U", "tolvik")
        for _ in range(5):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            try:
                self._run(os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.folder, "log"),
                          "-w", "-o", f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self.folder}", "start")
                break
            except subprocess.CalledProcessError:
                continue
        else:
            raise RuntimeError("the PostgreSQL server did not start")
        self._run(os.path.join(PG_BIN, "createdb"), "-h", "127.0.0.1", "-p", str(self.port), "-U", "tolvik", "parts")

    def uri(self):
        return f"postgresql://tolvik@127.0.0.1:{self.port}/parts"

    def stop(self):
        self._run(os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-m", "fast", "stop")


def options(way, folder, postgres):
    serial = ["--serial", "0x7F0,4,le"]
    if way == "none":
        return []
    if way == "file":
        return serial + ["--serial-file", os.path.join(folder, "serials"), "--serial-start", "1",
                         "--log", os.path.join(folder, "run.jsonl")]
    if way == "sqlite":
        return serial + ["--store", os.path.join(folder, "parts.db")]
    return serial + ["--store", postgres.uri()]


def run_once(cli, device, image, way, folder, postgres, chips):
    """Seconds per chip of one --repeat run of `chips` chips."""
    command = [cli, "--no-config", "--port", device, "--chip", CHIP, "--no-signature-check", "-q"]
    answers = "\n" * (chips - 1) + "q\n"
    command += ["--repeat"] + options(way, folder, postgres) + ["program", image]
    start = time.monotonic()
    done = subprocess.run(command, input=answers, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"{way}: {done.stderr.strip()}")
    return seconds / chips


def measure(cli, emu, chips=30, rounds=3):
    """{way: median seconds per chip} over `rounds` alternating rounds; None for a way that
    cannot run here (no PostgreSQL server)."""
    per_chip = {way: [] for way in WAYS}
    with tempfile.TemporaryDirectory(prefix="tolvik-records-") as folder:
        image = os.path.join(folder, "fw.hex")
        hex_file(image)
        emulator = subprocess.Popen([emu, "--chip", CHIP, "--no-pace"], stdout=subprocess.PIPE, text=True)
        device = emulator.stdout.readline().strip()
        postgres = None
        if os.path.exists(os.path.join(PG_BIN, "initdb")):
            # A folder of its own that the server's user can reach.
            postgres = Postgres(tempfile.mkdtemp(prefix="tolvik-records-pg-"))
            postgres.start()
        try:
            for round_ in range(rounds):
                ways = WAYS if round_ % 2 == 0 else tuple(reversed(WAYS))
                for way in ways:
                    if way == "postgresql" and not postgres:
                        continue
                    per_chip[way].append(run_once(cli, device, image, way, folder, postgres, chips))
        finally:
            emulator.terminate()
            emulator.wait()
            if postgres:
                postgres.stop()
                shutil.rmtree(postgres.folder, ignore_errors=True)
    return {way: statistics.median(times) if times else None for way, times in per_chip.items()}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cli, emu = sys.argv[1], sys.argv[2]
    chips = int(sys.argv[sys.argv.index("--chips") + 1]) if "--chips" in sys.argv else 30
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 3
    found = measure(cli, emu, chips, rounds)
    plain = found["none"]
    for way in WAYS:
        seconds = found[way]
        if seconds is None:
            print(f"{way:11s} not measured (no PostgreSQL server)")
            continue
        print(f"{way:11s} {seconds * 1000:8.1f} ms a chip, {(seconds - plain) * 1000:+7.1f} ms against none")


if __name__ == "__main__":
    main()
