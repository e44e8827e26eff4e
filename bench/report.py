#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs every benchmark of a build tree and writes their figures, each against its target,
as a Markdown page (bench/results.md by default).

    bench/report.py BUILD_DIR [OUTPUT.md]
"""

import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LINE_CHAR_MS = 10 / 19200 * 1000  # 0.5208 ms: ten bits per character at 19200 baud 8N1


def run_benchmark(exe, *args, env=None):
    """Runs a Google Benchmark program; returns its benchmarks by name (without the
    /iterations:N and /real_time decorations, which the name keeps otherwise)."""
    if not os.path.exists(exe):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        subprocess.run([exe, "--benchmark_out=" + path, "--benchmark_out_format=json", *args],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        with open(path) as f:
            data = json.load(f)
    finally:
        os.unlink(path)
    found = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            b["failed"] = b.get("error_message", "failed")
        found[b["name"]] = b
        found.setdefault(b["name"].split("/")[0], b)
    return found


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def median_process_ms(command, runs=30):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


class Page:
    def __init__(self):
        self.rows = []
        self.notes = []

    def row(self, figure, measured, target, verdict):
        self.rows.append((figure, measured, target, verdict))

    def missing(self, figure, why):
        self.rows.append((figure, "not measured", "", why))


def verdict(ok):
    return "met" if ok else "**missed**"


def emulator_pace(build, page):
    found = run_benchmark(os.path.join(build, "bench/emulator/tolvik_emu_bench"),
                          "--benchmark_filter=Paced")
    if not found:
        page.missing("virtual programmer's pace", "tolvik_emu_bench not built")
        return
    opening = found["BM_PacedRecordOpening"]
    spacing = found["BM_PacedCharacterSpacing"]
    ratio = opening["ratio_to_line"]
    page.row("virtual programmer, frame in to ten XON out, against 21 character times of the line",
             f"{ratio:.3f} (fastest {opening['fastest_ratio']:.3f})", ">= 1.000 (never quicker than the line)",
             verdict(opening["fastest_ratio"] >= 0.999))
    page.row("virtual programmer, spacing of reply characters as received",
             f"{spacing['us_per_char'] / 1000:.4f} ms (worst deviation {spacing['worst_dev_us']:.0f} us)",
             f"{LINE_CHAR_MS:.4f} ms", "for the record")


def hex_files(build, page):
    roundtrip = os.path.join(build, "bench/hexfile/tolvik_hex_roundtrip")
    if not os.path.exists(roundtrip):
        page.missing("64 KiB Intel HEX load and save", "tolvik_hex_roundtrip not built")
        return
    folder = tempfile.mkdtemp(prefix="tolvik-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        source = os.path.join(folder, "in.hex")
        subprocess.run([roundtrip, "--make", source], check=True)
        ours = median_process_ms([roundtrip, source, os.path.join(folder, "ours.hex")])
        srec = shutil.which("srec_cat")
        if srec:
            theirs = median_process_ms([srec, source, "-intel", "-o", os.path.join(folder, "srec.hex"),
                                        "-intel", "-obs=16", "-address-length=2"])
            page.row("64 KiB Intel HEX, load and save as one process, against srec_cat doing the same",
                     f"{ours:.1f} ms against {theirs:.1f} ms: ratio {ours / theirs:.2f}",
                     "ratio <= 1 (no slower than srec_cat)", verdict(ours <= theirs))
        else:
            page.row("64 KiB Intel HEX, load and save as one process", f"{ours:.1f} ms",
                     "ratio to srec_cat", "srec_cat not installed")
    finally:
        shutil.rmtree(folder)
    found = run_benchmark(os.path.join(build, "bench/hexfile/tolvik_hexfile_bench"))
    if found:
        load, save = found["BM_Getfilehex64KiB"], found["BM_WriteHexFile64KiB"]
        scan, text = found["BM_ScanText64KiB"], found["BM_HexFileText64KiB"]
        page.row("64 KiB Intel HEX in process: load (file to image) / save (image to file, synced)",
                 f"{ms(load):.2f} ms / {ms(save):.2f} ms", "", "for the record")
        page.row("64 KiB Intel HEX in process: scan the text alone / make the text alone",
                 f"{ms(scan):.2f} ms / {ms(text):.2f} ms", "", "for the record")


def startup(build, page):
    exe = os.path.join(build, "bench/startup/tolvik_startup_bench")
    env = dict(os.environ)
    how = "offscreen"
    command = [exe]
    if os.path.exists(exe) and shutil.which("xvfb-run") and not env.get("DISPLAY"):
        command = ["xvfb-run", "-a", exe]
        how = "under Xvfb"
    elif env.get("DISPLAY"):
        how = "on the desktop"
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    if not os.path.exists(exe):
        page.missing("start-up to a shown window", "tolvik_startup_bench not built")
        return
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    subprocess.run(command + ["--benchmark_out=" + path, "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    with open(path) as f:
        b = json.load(f)["benchmarks"][0]
    os.unlink(path)
    page.row(f"start-up to the main window's first paint ({how}, a fresh process each time)",
             f"{ms(b):.0f} ms", "", "for the record")


def link_exchange(build, page):
    found = run_benchmark(os.path.join(build, "bench/link/link_exchange_bench"))
    if not found:
        return
    link, bare = found["BM_SerialLinkExchange"], found["BM_BarePtyExchange"]
    page.row("host cost of one two-characters-each-way exchange through the link (bare terminal)",
             f"{ms(link) * 1000:.0f} us ({ms(bare) * 1000:.0f} us)", f"small against {4 * LINE_CHAR_MS:.2f} ms on the line",
             verdict(ms(link) < 0.1 * 4 * LINE_CHAR_MS))


def operations(build, page):
    """The device operations against the virtual programmer (bench/operations)."""
    exe = os.path.join(build, "bench/operations/tolvik_operations_bench")
    if not os.path.exists(exe):
        page.missing("program, verify and read at line pace", "bench/operations not built yet")
        return
    found = run_benchmark(exe)
    for name, b in found.items():
        if "/" in name or not name.startswith("BM_"):
            continue
        if b.get("failed"):
            page.row(b.get("label") or name, "failed", "", b["failed"])
            continue
        figure = b.get("label") or name
        if "ratio_to_line" in b:
            target = b.get("target_ratio", 1.05)
            page.row(figure, f"ratio {b['ratio_to_line']:.3f} ({ms(b) / 1000:.1f} s for "
                             f"{int(b['characters'])} characters)",
                     f"<= {target:.2f}" if target else "for the record",
                     verdict(b["ratio_to_line"] <= target) if target else "for the record")
        elif "core_percent" in b:
            page.row(figure, f"{b['core_percent']:.2f} % of a core over {ms(b) / 1000:.1f} s", "< 2 %",
                     verdict(b["core_percent"] < 2))
        elif "peak_rss_mib" in b:
            page.row(figure, f"{b['peak_rss_mib']:.1f} MiB", "", "for the record")


def gang(build, page):
    """Several programmers at once (bench/gang): a full AT89C52 on 4 ports against 1."""
    cli = os.path.join(build, "src/cli/tolvik-cli")
    emu = os.path.join(build, "emulator/tolvik-emu")
    if not (os.path.exists(cli) and os.path.exists(emu)):
        page.missing("program a full AT89C52 on 4 ports at once", "tolvik-cli or tolvik-emu not built")
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "gang"))
    import gang_bench
    # Processor times move by some 10 % from run to run on a shared machine: medians of three.
    results, start_ms = gang_bench.measure(cli, emu, (1, 2, 4), repeat=3)
    one_wall, one_cpu = results[1]
    for count in (2, 4):
        wall, cpu = results[count]
        page.row(f"program a full AT89C52 on {count} ports at once against 1 port, line pace (wall time)",
                 f"ratio {wall / one_wall:.3f} ({wall:.1f} s against {one_wall:.1f} s)", "<= 1.10",
                 verdict(wall / one_wall <= 1.10))
        page.row(f"processor time of {count} ports against {count} times 1 port's",
                 f"ratio {cpu / (count * one_cpu):.2f} ({cpu:.2f} s against {one_cpu:.2f} s)",
                 "<= 1.10 (linear)", verdict(cpu / (count * one_cpu) <= 1.10))
    page.row("start and end of the tolvik-cli each port runs in (no programmer)", f"{start_ms:.1f} ms", "",
             "for the record")


def network(build, page):
    """A full AT89C2051 over ser2net, raw and RFC 2217, against the pty directly (bench/network)."""
    if not shutil.which("ser2net") and not os.path.exists("/usr/sbin/ser2net"):
        page.missing("program and read over ser2net", "ser2net not installed (scripts/install-deps)")
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "network"))
    import network_bench
    found = network_bench.measure(build, rounds=3)
    for what in network_bench.TRANSFERS:
        local = found[("local", what)]
        for way in ("raw", "rfc2217"):
            seconds, _, ratio, reaction = found[(way, what)]
            page.row(f"{what} a full AT89C2051 by tolvik-cli over ser2net ({way}) against the pty directly, "
                     "side by side, line pace",
                     f"{ratio:.4f} ({seconds:.2f} s against {local[0]:.2f} s)", "<= 1.10", verdict(ratio <= 1.10))
            page.row(f"what one round trip over ser2net ({way}) adds, {what}",
                     f"{reaction - local[3]:.0f} us ({reaction:.0f} us per reply against {local[3]:.0f} us)", "",
                     "for the record")


def record_sizes(build, page):
    """Fewer characters on the line (bench/record_size): a full AT89C55 at several record
    sizes at once, and the signature check before a command."""
    cli = os.path.join(build, "src/cli/tolvik-cli")
    emu = os.path.join(build, "emulator/tolvik-emu")
    if not (os.path.exists(cli) and os.path.exists(emu)):
        page.missing("program a full AT89C55 at --record-size 16, the default and 122", "tolvik-cli or tolvik-emu not built")
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_size"))
    import record_size_bench
    sizes, (check, search, with_check, without) = record_size_bench.measure(cli, emu)
    base = sizes["16"][0]
    for size, (seconds, chars) in sizes.items():
        name = "the default (the file's own 16-byte records)" if size == "default" else f"--record-size {size}"
        aim = size == "122"
        page.row(f"program a full AT89C55 from a file of 16-byte records, {name}, against --record-size 16, "
                 "line pace, all at once",
                 f"{seconds / base:.3f} ({seconds:.1f} s, {chars} characters, "
                 f"{seconds / record_size_bench.line_floor(chars):.3f} of the line)",
                 "<= 0.80" if aim else "", verdict(seconds / base <= 0.80) if aim else "for the record")
    pauses = record_size_bench.SIGNATURE_PAUSES_S
    page.row("what the signature check (one exchange, the chip's own algorithm) adds to a command, against its "
             "floor (four fixed pauses of 10 ms)",
             f"{check / pauses:.2f} ({check * 1000:.1f} ms: lock 1 takes {with_check:.3f} s with it, "
             f"{without:.3f} s without; the search's four exchanges it replaced take {search * 1000:.1f} ms)",
             "", "for the record")


def readers(build, page):
    """Big files beside srec_cat (bench/readers): time and peak memory of the check of a 1 and
    a 16 MiB file that repeats a 20 KiB image, Intel HEX and S-records, and the plan of it."""
    cli = os.path.join(build, "src/cli/tolvik-cli")
    emu = os.path.join(build, "emulator/tolvik-emu")
    if not (os.path.exists(cli) and os.path.exists(emu)):
        page.missing("big files beside srec_cat", "tolvik-cli or tolvik-emu not built")
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "readers"))
    import readers_bench
    found, (plan_seconds, plan_chars), alone = readers_bench.measure(cli, emu)
    names = {"hex": "Intel HEX", "srec": "S-records"}
    for (kind, mib), (ours, ours_kib, theirs, theirs_kib, copies) in found.items():
        figure = (f"`tolvik-cli -n program` of a {mib} MiB {names[kind]} file (a 20 KiB image {copies} times), "
                  "against srec_cat reading it, time and peak resident memory")
        memory = f"{ours_kib / 1024:.1f} MiB"
        if theirs is None:
            page.row(figure, f"{ours * 1000:.0f} ms, {memory}", "", "srec_cat not installed")
            continue
        aim = mib == 16
        page.row(figure, f"{ours * 1000:.0f} ms against {theirs * 1000:.0f} ms ({ours / theirs:.2f}); {memory} "
                 f"against {theirs_kib / 1024:.1f} MiB",
                 "time <= srec_cat's; <= 32 MiB" if aim else "time <= srec_cat's",
                 verdict(ours <= theirs and (not aim or ours_kib <= 32 * 1024)))
    page.row("peak resident memory of `tolvik-cli -n program` for the image given once", f"{alone / 1024:.1f} MiB",
             "", "for the record")
    page.row("the dry run's plan for the 16 MiB Intel HEX file (each address sent once)",
             f"{plan_seconds:.2f} s ({plan_chars} characters; before: 16,936 s)", "about 58 s",
             verdict(plan_seconds <= 60))


def dry_runs(build, page):
    """The dry run against the run (bench/dry_run): program, verify and read of two chips,
    and the verify by reading back against the programmer's verify."""
    cli = os.path.join(build, "src/cli/tolvik-cli")
    emu = os.path.join(build, "emulator/tolvik-emu")
    if not (os.path.exists(cli) and os.path.exists(emu)):
        page.missing("the dry run against the run", "tolvik-cli or tolvik-emu not built")
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "dry_run"))
    import dry_run_bench
    for chip, found in dry_run_bench.measure(cli, emu).items():
        for command, (measured, expected, line) in found.items():
            ratio = measured / expected
            page.row(f"{command} {chip} at line pace against what its dry run expects (the line and each reply)",
                     f"{ratio:.4f} ({measured:.2f} s against {expected:.2f} s; the line alone: {measured / line:.3f})",
                     "within 2 %", verdict(abs(ratio - 1) <= 0.02))
        by_read = found["verify by read"][0] / found["verify"][0]
        page.row(f"verify {chip} by reading it back (--verify-by read) against the programmer's verify, same run",
                 f"{by_read:.3f} ({found['verify by read'][0]:.1f} s against {found['verify'][0]:.1f} s)",
                 "<= 0.78" if chip == "AT89C55" else "", verdict(by_read <= 0.78) if chip == "AT89C55" else "for the record")


def records(build, page):
    """What a chip's record costs (bench/records): a serial file and a log, a part store in
    SQLite and on PostgreSQL, each against the chip alone in the same run."""
    cli = os.path.join(build, "src/cli/tolvik-cli")
    emu = os.path.join(build, "emulator/tolvik-emu")
    if not (os.path.exists(cli) and os.path.exists(emu)):
        page.missing("what a chip's record costs", "tolvik-cli or tolvik-emu not built")
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "records"))
    import records_bench
    found = records_bench.measure(cli, emu, chips=50, rounds=3)
    plain = found["none"]
    names = {"file": "a serial file and a .jsonl log", "sqlite": "a part store in an SQLite file",
             "postgresql": "a part store on a PostgreSQL server of this machine"}
    page.row("a chip of a --repeat run with no number and no record (one 16-byte record, no signature check, "
             "a programmer that answers at once)", f"{plain * 1000:.1f} ms", "", "for the record")
    for way, name in names.items():
        if found[way] is None:
            page.missing(f"a chip's number and record in {name}", "no PostgreSQL server (scripts/install-deps)")
            continue
        page.row(f"what a chip's number and record in {name} add to it, side by side",
                 f"{(found[way] - plain) * 1000:+.1f} ms a chip ({found[way] * 1000:.1f} ms)", "", "for the record")


def host_comparison(build, page):
    """The program's transfers against the reference host (bench/host_ratios.py)."""
    if not os.path.exists(os.path.join(build, "bench/host/reference_host")):
        page.missing("transfers against the reference host", "reference_host not built")
        return
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import host_ratios
    chips = os.environ.get("TOLVIK_BENCH_HOST_CHIPS", "AT89C2051,AT89C55").split(",")
    targets = {"program": 1.003, "verify": 1.003, "read": 1.005}
    names = {"cli": "tolvik-cli", "window": "the window"}
    for chip in chips:
        found = host_ratios.measure(build, chip, host_ratios.default_rounds(chip))
        for what in host_ratios.TRANSFERS:
            seconds, chars, cpu, _, reaction = found[("host", what)]
            floor = chars * host_ratios.LINE_CHAR_S
            page.row(f"{what} {chip}, the reference host (blocking poll and read) against the line",
                     f"{seconds / floor:.3f} ({seconds:.1f} s, {cpu:.2f} s of processor, {reaction:.0f} us per reply)",
                     "", "for the record")
            _, _, again_cpu, again, again_reaction = found[("again", what)]
            page.row(f"{what} {chip}, the reference host a second time in the same run, against the first: "
                     "what the machine alone does to a ratio",
                     f"{again:.4f} ({again_cpu:.2f} s of processor, {again_reaction:.0f} us per reply)", "",
                     "for the record")
            for host in ("cli", "window"):
                seconds, chars, cpu, ratio, reaction = found[(host, what)]
                page.row(f"{what} {chip} through {names[host]}, against the reference host in the same run",
                         f"{ratio:.4f} ({seconds / floor:.3f} of the line, {reaction:.0f} us per reply)",
                         f"<= {targets[what]}", verdict(ratio <= targets[what]))
            host_cpu = found[("host", what)][2]
            cli_cpu = found[("cli", what)][2]
            page.row(f"processor time of tolvik-cli for {what} {chip}, against the reference host's",
                     f"{cli_cpu:.2f} s against {host_cpu:.2f} s: {cli_cpu / host_cpu:.2f}", "<= 1.5",
                     verdict(cli_cpu <= 1.5 * host_cpu))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "results.md")
    page = Page()
    emulator_pace(build, page)
    operations(build, page)
    host_comparison(build, page)
    hex_files(build, page)
    startup(build, page)
    link_exchange(build, page)
    gang(build, page)
    network(build, page)
    record_sizes(build, page)
    records(build, page)
    readers(build, page)
    dry_runs(build, page)

    lines = [
        "# Benchmark figures",
        "",
        f"Written by `scripts/bench` on {datetime.date.today().isoformat()}, "
        f"{platform.machine()}, {os.cpu_count()} processors, Linux {platform.release()}.",
        f"Line time: {LINE_CHAR_MS:.4f} ms per character (19200 baud, 8N1).",
        "How each figure is measured: [docs/development.md](../docs/development.md#benchmarks).",
        "",
        "| figure | measured | target | verdict |",
        "| --- | --- | --- | --- |",
    ]
    lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in page.rows]
    lines += [""] + page.notes
    with open(output, "w") as f:
        f.write("\n".join(lines).rstrip() + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
