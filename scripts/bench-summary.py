#!/usr/bin/env python3
"""Prints the summary table of `make bench` from the results folder of scripts/run-bench.sh:
each measure, its figure, its goal and the ratio (figure / goal), then the cost curves (time per
entry at 10k, 100k, 1M and 10M entries) and the figures of the other benchmarks that name a limit."""
import json
import re
import sys
from pathlib import Path

results = Path(sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-results")

# run name -> one result (the median of the repetitions, or the single run).
runs = {}
for f in sorted(results.glob("bench_*.json")):
    try:
        data = json.loads(f.read_text())
    except (OSError, ValueError):
        continue
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        key = (f.stem, name)
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                runs[key] = b
        elif key not in runs:
            runs[key] = b

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def find(program, pattern):
    for (prog, name), b in runs.items():
        if prog == program and re.fullmatch(pattern, name):
            return b
    return None


def seconds(b):
    return b["real_time"] * SCALE[b.get("time_unit", "ns")] if b else None


def counter(b, name):
    return b.get(name) if b else None


def number(v, unit):
    if v is None:
        return "-"
    if unit == "rows/s" or unit == "entries/s":
        return f"{v / 1e6:.2f} M/s" if v >= 1e6 else f"{v / 1e3:.0f}k/s"
    if unit == "s":
        return f"{v:.3f} s" if v < 10 else f"{v:.1f} s"
    if unit == "ms":
        return f"{v:.2f} ms"
    if unit == "x":
        return f"{v:.2f}x"
    if unit == "B":
        return f"{v:.1f} B"
    if unit == "sectors/s":
        return f"{v:.1f} /s"
    if unit == "cores":
        return f"{v:.2f} cores"
    if unit == "fps":
        return f"{v:.1f}/s"
    if unit == "MiB":
        return f"{v:.1f} MiB"
    return f"{v:.3g}"


rows = []  # (measure, figure, unit, goal, higher_is_better, limit text)
NO_GOAL = "no goal"  # the goal of a row shown for its figure alone


def row(measure, figure, unit, goal, higher, limit=""):
    rows.append((measure, figure, unit, goal, higher, limit))


pl = "bench_pulselog"
lib = counter(find(pl, r"xlsxLibraryAlone/\d+"), "rows_per_s")
row("pulse CSV export, 1M entries", counter(find(pl, r"exportPulsesCsv/1000000"), "rows_per_s"), "rows/s", 3e6, True)
row("pulse CSV export alone, 1M entries ~11 s apart (memory file system)",
    counter(find("bench_exports", r"exportPulsesCsvAlone/1000000.*"), "rows_per_s"), "rows/s", 20e6, True,
    "the date's text made once per day")
row("grouped CSV export, 10 s bins of 1M entries",
    counter(find(pl, r"exportGroupedCsv/1000000"), "rows_per_s"), "rows/s", 3e6, True)
row("XLSX export, 1M entries (all sheets)", counter(find(pl, r"exportXlsx/1000000"), "rows_per_s"), "rows/s", 5e5, True,
    f"libxlsxwriter alone {number(lib, 'rows/s')}" if lib else "")

loginfo = results / "loginfo.txt"
if loginfo.exists():
    samples = sorted((float(a), float(b)) for a, b in (l.split() for l in loginfo.read_text().split("\n") if l.strip()))
    wall = sorted(s[0] for s in samples)[len(samples) // 2]
    peak = sorted(s[1] for s in samples)[len(samples) // 2] * 1024
    size = float((results / "loginfo-size.txt").read_text())
    m = re.search(r"about (\d+) entries", (results / "loginfo-file.txt").read_text())
    entries = float(m.group(1)) if m else None
    decode = counter(find(pl, r"decodeBlocks"), "bytes_per_second")
    row("`vantrel log info` of a 100 MB .rlog: time", wall, "s", 0.25, False,
        f"decoder alone {size / decode:.3f} s" if decode else "")
    note = f"peak {peak / 2**20:.0f} MiB"
    if entries:
        note += f", {peak / entries:.1f} B per entry ({entries / 1e6:.1f}M entries)"
    sparse = results / "loginfo-sparse.txt"
    if sparse.exists() and sparse.read_text().split():
        note += f"; a 1 GiB sparse file: peak {float(sparse.read_text().split()[-1]) / 1024:.0f} MiB"
    row("  peak memory / file size", peak / size, "x", 1.3, False, note)

# Cost per entry of filling a log, 10M entries against 1M, in every order: flat means 1.
for family, what in (("loadInOrder", "in order"), ("loadOverlapping", "overlapping sessions"),
                     ("loadShuffled", "shuffled blocks")):
    small, large = find(pl, rf"{family}/1000000"), find(pl, rf"{family}/10000000")
    ratio = None
    if small and large and counter(small, "entries") and counter(large, "entries"):
        per_small = seconds(small) / counter(small, "entries")
        per_large = seconds(large) / counter(large, "entries")
        ratio = per_large / per_small
        note = f"{per_small * 1e9:.1f} -> {per_large * 1e9:.1f} ns per entry"
    row(f"cost per entry 10M / 1M entries, {what}", ratio, "x", 1.2, False, note if ratio else "")

overlap = seconds(find(pl, r"loadOverlapping/126000"))
inorder = seconds(find(pl, r"loadInOrder/126000"))
row("adding 126k entries whose blocks overlap in time", overlap, "s", 3 * inorder if inorder else None, False,
    f"in order {number(inorder, 's')}; goal 3x that" if inorder else "")

gr = "bench_graphics"
frame = find(gr, r"softwareRendererFrame/w:1920/h:1080/fullScale:1/turning:1.*")
row("3D frame while the view turns, full scale, 1920x1080", seconds(frame) * 1e3 if frame else None, "ms", 8.0, False)
bars = find(gr, r"barGraphPaint/bars:100000/starts:1.*")
row("bar graph paint() that starts a rendering, 100k bars", seconds(bars) * 1e3 if bars else None, "ms", 2.0, False)

lv = "bench_logviewer"
for interval in (1, 10, 900):
    reduced = find(lv, rf"regroupLargeLog/interval_s:{interval}/reduced:1.*")
    full = find(lv, rf"regroupLargeLog/interval_s:{interval}/reduced:0.*")
    row(f"log viewer regroup, 10M revolutions, {interval} s bins", seconds(reduced) * 1e3 if reduced else None, "ms", 150.0,
        False, f"full bins {seconds(full) * 1e3:.0f} ms" if full else "")
for interval in (1, 10, 900):
    reduced = find(lv, rf"regroupLargeLog/interval_s:{interval}/reduced:1.*")
    full = find(lv, rf"regroupLargeLog/interval_s:{interval}/reduced:0.*")
    row(f"  peak memory / the log's own, {interval} s bins", counter(reduced, "peak_over_log"), "x", 2.0, False,
        f"full bins {counter(full, 'peak_over_log'):.2f}x; log {counter(reduced, 'log_MiB'):.0f} MiB"
        if full and reduced else "")
lvu = "bench_logviewer_ui"
# The log's share: what opening it adds beyond the viewer's own cost (the viewer on a log of one
# block, measured the same way), against its file; the viewer's cost is a row of its own.
fixed = find(lvu, r"openedViewerFixedMemory.*")
row("log viewer in the program: its own cost (a log of one block)", counter(fixed, "viewer_fixed_MiB"), "MiB", NO_GOAL,
    False, f"{counter(fixed, 'viewer_fixed_heap_MiB'):.1f} MiB of heap"
    if counter(fixed, "viewer_fixed_heap_MiB") is not None else "")
for millions in (1, 10):
    opened = find(lvu, rf"openedLogMemory/million_revolutions:{millions}/.*")
    note = ""
    if counter(opened, "log_added_MiB") is not None:
        note = (f"{counter(opened, 'log_added_MiB'):.1f} MiB ({counter(opened, 'log_heap_MiB'):.1f} MiB of heap) for a "
                f"{counter(opened, 'file_MiB'):.1f} MiB file; with the viewer {counter(opened, 'added_MiB'):.0f} MiB, "
                f"{counter(opened, 'added_over_file'):.1f}x")
    row(f"log viewer in the program: memory the open log adds / its file, {millions}M",
        counter(opened, "log_added_over_file"), "x", 2.0, False, note)

viz = results / "visualization_fps.txt"
if viz.exists():
    m = re.search(r"^summary ([0-9.]+) ([0-9.]+)", viz.read_text(), re.M)
    row("Visualization, 400 samples/s, software renderer 1920x1080: CPU", float(m.group(2)) if m else None, "cores",
        0.30, False, "view standing")
    row("  frames per second", float(m.group(1)) if m else None, "fps", 60.0, False, "only when a sample or the view changed")
home = find("bench_shell", r"BM_StreamingLoad/1.*")
row("Home while streaming, software renderer: longest frame gap", counter(home, "max_frame_gap_ms"), "ms", 16.0, False)

dl = "bench_remotefs_download"
plain = find(dl, r"plainReads/.*")
wire = counter(plain, "wire_limit_per_s")
row("session download, plain reads (paced 115200 baud)", counter(plain, "sectors_per_s"), "sectors/s",
    0.9 * wire if wire else None, True, f"wire limit {wire:.1f} /s" if wire else "")
row("  longest UI-thread stall during it", counter(plain, "ui_stall_ms"), "ms", 20.0, False)
row("compressed reads, 30 rpm session: speed-up over plain", counter(find(dl, r"compressedReads/.*"), "speedup_vs_plain"),
    "x", 1.0, True)
row("compressed reads, session that compresses (6 rpm, hourly commits)",
    counter(find(dl, r"compressedReadsCompressible/.*"), "speedup_vs_plain"), "x", 1.5, True, "speed-up over plain reads")

st = "bench_store"
push = counter(find(st, r"BM_Push/4000000.*"), "entries_per_s")
limit = counter(find(st, r"BM_PsqlCopy/4000000/0.*"), "entries_per_s")
row("store push (COPY) of a 4M entry log", push, "entries/s", 1e6, True,
    f"psql \\copy of the same rows {number(limit, 'entries/s')}" if limit else "")
row("  store push / psql \\copy (binary)", push / limit if push and limit else None, "x", 0.7, True)
report = find(st, r"BM_Report.*")
row("store report of one logger's month, 100M entries", seconds(report) * 1e3 if report else None, "ms", 200.0, False)

flash = results / "flash_compare.txt"
if flash.exists():
    text = flash.read_text()
    m = re.search(r"ratio StmBootLoader / stm32flash\s+([0-9.]+) \(limit ([0-9.]+)\)", text)
    ours = re.search(r"StmBootLoader \(erase-program-verify\)\s+([0-9.]+) s", text)
    theirs = re.search(r"stm32flash -w -v\s+([0-9.]+) s", text)
    row("flashing 252 KiB, StmBootLoader / stm32flash", float(m.group(1)) if m else None, "x",
        float(m.group(2)) if m else 1.3, False,
        f"{ours.group(1)} s vs {theirs.group(1)} s" if ours and theirs else "")

noisy = results / "noisy_download.txt"
if noisy.exists():
    text = noisy.read_text()
    clean = re.search(r"drop 0: .*\(median ([0-9.]+) s\)", text)
    for drop, name in (("0.0001", "1e-4"), ("0.001", "1e-3")):
        m = re.search(r"ratio drop " + re.escape(drop) + r" / clean ([0-9.]+) \(limit ([0-9.]+)\)", text)
        row(f"all sessions over a line losing {name} of bytes / clean (paced 115200)", float(m.group(1)) if m else None,
            "x", float(m.group(2)) if m else None, False, f"clean {clean.group(1)} s" if clean else "")

round_ = results / "round_bench.txt"
if round_.exists():
    text = round_.read_text()
    m = re.search(r"plug to first session byte: .*\(median ([0-9.]+) s\) \(limit ([0-9.]+)\)", text)
    row("round: plug to first session byte (paced 115200)", float(m.group(1)) if m else None, "s",
        float(m.group(2)) if m else 2.0, False)
    m = re.search(r"ratio three / one ([0-9.]+) \(limit ([0-9.]+)\)", text)
    one = re.search(r"one logger: .*\(median ([0-9.]+) B/s\)", text)
    row("round: three loggers' throughput / one logger's (paced 115200)", float(m.group(1)) if m else None, "x",
        float(m.group(2)) if m else 2.8, True, f"one logger {one.group(1)} B/s" if one else "")
    m = re.search(r"ratio resumed / uninterrupted ([0-9.]+) \(limit ([0-9.]+)\)", text)
    row("round: session sectors sent, resumed after an unplug / uninterrupted", float(m.group(1)) if m else None,
        "x", float(m.group(2)) if m else 1.02, False)


def table(header, body):
    widths = [max(len(str(r[i])) for r in [header] + body) for i in range(len(header))]
    line = "  ".join("-" * w for w in widths)
    print("  ".join(str(h).ljust(w) for h, w in zip(header, widths)))
    print(line)
    for r in body:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


body = []
for measure, figure, unit, goal, higher, limit in rows:
    # A figure shown beside the others, with no goal of its own.
    if goal is NO_GOAL:
        body.append((measure, number(figure, unit), "-", "-", "-" if figure is not None else "not run", limit))
        continue
    if figure is None or goal is None:
        body.append((measure, number(figure, unit), ("≥ " if higher else "≤ ") + number(goal, unit), "-", "not run", limit))
        continue
    ratio = figure / goal
    ok = ratio >= 1 if higher else ratio <= 1
    body.append((measure, number(figure, unit), ("≥ " if higher else "≤ ") + number(goal, unit), f"{ratio:.2f}",
                 "yes" if ok else "NO", limit))
print()
print("Summary (median of 3 on one core; ratio = figure / goal)")
table(("measure", "figure", "goal", "ratio", "meets", "limit / note"), body)

# Cost curves: time per entry should stay flat as the log grows.
print()
print("Cost curves (time per entry or row; linear growth keeps it flat)")
curve = []
for family, what in (("loadInOrder", "entries"), ("loadOverlapping", "entries"), ("loadShuffled", "entries"),
                     ("loadFile", "entries"), ("exportPulsesCsv", "rows"), ("exportGroupedCsv", "rows"),
                     ("exportXlsx", "rows")):
    cells = []
    for n in (10000, 100000, 1000000, 10000000):
        b = find(pl, rf"{family}/{n}")
        count = counter(b, what)
        cells.append(f"{seconds(b) / count * 1e9:.0f} ns" if b and count else "-")
    b1, b2 = find(pl, rf"{family}/100000"), find(pl, rf"{family}/1000000")
    growth = f"{seconds(b2) / seconds(b1):.1f}x" if b1 and b2 else "-"
    curve.append((family, *cells, growth))
table(("benchmark", "10k", "100k", "1M", "10M", "time 100k->1M (linear: 10x)"), curve)

# Every other benchmark that reports a limit of its own.
covered = {id(b) for b in (frame, bars, plain, home)} | {
    id(b) for (_, name), b in runs.items() if name.startswith(("regroupLargeLog", "openedLogMemory", "openedViewerFixedMemory"))}
others = []
for (prog, name), b in sorted(runs.items()):
    if id(b) in covered or prog == pl:
        continue
    ratios = {k: v for k, v in b.items() if isinstance(v, (int, float)) and (k == "limit_ratio" or k.startswith("ratio_vs") or k.startswith("xLimit"))}
    if ratios:
        t = seconds(b)
        shown = f"{t * 1e6:.2f} us" if t < 1e-4 else f"{t * 1e3:.3f} ms" if t < 10 else f"{t:.1f} s"
        others.append((f"{prog}: {name}", shown,
                       ", ".join(f"{k} {v:.3g}" for k, v in ratios.items())))
if others:
    print()
    print("Other benchmarks with a limit of their own")
    table(("benchmark", "time", "ratios"), others)
