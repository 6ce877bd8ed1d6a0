#!/usr/bin/env python3
"""The ARM bench: the decoders and their peers (arm_bench, built for armhf)
run under qemu-arm with the instruction-counting plugin, one run of the
program per contender and picture at N and at 2N decodes; what a decode costs
is the difference over N (times: the mean of the 2N run). Prints, per picture, each contender's instructions
and time per decode as ratios to ours, then ours over the best peer. Times
under emulation are a proxy only: the instruction counts are what repeat.

  arm_bench.py --program build/armhf/bench/arm_bench --dir build/armhf/bench/arm-files \\
               --qemu /usr/bin/qemu-arm --plugin build/armhf/bench/libinsncount.so [--rounds N] [--cpu NAME]

Without --qemu and --plugin the program runs as it is (a native build): times only.
"""
import argparse
import os
import subprocess
import sys
import tempfile

OURS = ("ours", "memory")


def command(args, *program_args, count_to=None):
    """The program's command line, under qemu (counting into count_to) when asked."""
    line = [args.program, *program_args]
    if args.qemu:
        prefix = [args.qemu]
        if args.cpu:
            prefix += ["-cpu", args.cpu]
        if count_to:
            prefix += ["-plugin", f"{args.plugin},out={count_to}"]
        line = prefix + line
    return line


def run(args, *program_args, count_to=None):
    done = subprocess.run(command(args, *program_args, count_to=count_to), capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"arm_bench.py: {' '.join(program_args)} failed ({done.returncode}): {done.stdout.strip()}")
    return done.stdout


def measure(args, picture, contender, rounds):
    """Instructions (None without the plugin) and nanoseconds of `rounds` decodes."""
    with tempfile.TemporaryDirectory() as folder:
        count_file = os.path.join(folder, "count.txt") if args.plugin else None
        out = run(args, "run", args.dir, picture, contender, str(rounds), count_to=count_file)
        nanoseconds = float(out.split()[1])
        instructions = None
        if count_file:
            with open(count_file) as f:
                instructions = int(f.readline().split()[1])
    return instructions, nanoseconds


def per_decode(args, picture, contender):
    n = args.rounds
    once = measure(args, picture, contender, n)
    twice = measure(args, picture, contender, 2 * n)
    instructions = (twice[0] - once[0]) / n if once[0] is not None else None
    # Times under emulation wander too much for a difference of two runs:
    # the longer run's mean.
    return instructions, twice[1] / (2 * n)


def ratio(value, of):
    return f"{value / of:6.3f}" if value and of else "   -  "


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--qemu")
    parser.add_argument("--plugin")
    parser.add_argument("--cpu", help="qemu's processor model (cortex-r5f: ARMv7, VFPv3-D16, no NEON)")
    parser.add_argument("--rounds", type=int, default=3, help="N (default 3)")
    parser.add_argument("--only", default="", help="pictures whose name holds this text")
    args = parser.parse_args()
    if bool(args.qemu) != bool(args.plugin):
        parser.error("--qemu and --plugin go together")

    run(args, "write", args.dir)
    pairs = [line.split() for line in run(args, "list", args.dir).splitlines()]
    results = {}  # picture -> [(contender, instructions, ns)]
    for picture, contender, different in pairs:
        if args.only not in picture:
            continue
        if different != "0":
            why = "cannot read it" if different == "-1" else f"{different} grays differ from ours"
            print(f"{picture}: {contender} left out, {why}")
            continue
        results.setdefault(picture, []).append((contender, *per_decode(args, picture, contender)))

    unit = "instructions" if args.plugin else "time"
    print(f"\nPer decode; ratios to ours. {'Times under emulation are a proxy.' if args.qemu else ''}")
    print(f"{'picture':16} {'contender':15} {'M insns':>9} {'ratio':>6} {'ms':>8} {'ratio':>6}")
    for picture, rows in results.items():
        ours = next(row for row in rows if row[0] == "ours")
        for contender, instructions, ns in rows:
            shown = f"{instructions / 1e6:9.3f}" if instructions is not None else "        -"
            print(f"{picture:16} {contender:15} {shown} {ratio(instructions, ours[1])} {ns / 1e6:8.3f} {ratio(ns, ours[2])}")
    print(f"\nOurs over the best peer ({unit} first; below 1: ours cheaper)")
    print(f"{'picture':16} {'best peer':15} {'insns':>6} {'time':>6} {'memory/ours':>12}")
    for picture, rows in results.items():
        ours = next(row for row in rows if row[0] == "ours")
        memory = next((row for row in rows if row[0] == "memory"), None)
        peers = [row for row in rows if row[0] not in OURS]
        if not peers:
            continue
        best = min(peers, key=lambda row: row[1] if row[1] is not None else row[2])
        memory_ratio = ""
        if memory:
            memory_ratio = ratio(memory[1], ours[1]) if ours[1] is not None else ratio(memory[2], ours[2])
        print(f"{picture:16} {best[0]:15} {ratio(ours[1], best[1])} {ratio(ours[2], best[2])} {memory_ratio:>12}")


if __name__ == "__main__":
    main()
