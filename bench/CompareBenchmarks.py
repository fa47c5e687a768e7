#!/usr/bin/env python3
"""Reads the JSON output of the benchmark programs and prints one line per comparison:
what, ours, baseline, ratio of the medians, spread (min-max of the repetitions), target."""
import json
import os
import statistics
import sys


def runs(results, name):
    """Real times (ms) of every repetition of one benchmark, by its name without suffixes."""
    times = []
    for b in results.get("benchmarks", []):
        if b.get("run_type") != "iteration":
            continue
        base = b["run_name"].split("/min_time")[0].split("/iterations")[0].split("/repeats")[0]
        if base == name:
            unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            times.append(b["real_time"] * unit)
    return times


def counters(results, name, key):
    """A counter's values over every repetition of one benchmark."""
    return [b[key] for b in results.get("benchmarks", [])
            if b.get("run_type") == "iteration" and b["run_name"].startswith(name) and key in b]


def counter(results, name, key):
    for b in results.get("benchmarks", []):
        if b.get("run_type") == "iteration" and b["run_name"].startswith(name) and key in b:
            return b[key]
    return None


def main(folder):
    def load(stem):
        try:
            with open(f"{folder}/{stem}.json", encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    files = {stem: load(stem) for stem in ("db", "grid", "server", "video", "scale", "memory", "yard", "sizes", "evidence-send", "report", "upload", "server-sizes")}
    sizes = [int(s) for s in os.environ.get("VELMORA_BENCH_SIZES", "10000,1000000,3000000").split(",") if s.strip()]
    rows = [
        ("two-field sort, 1,000,000 rows (dataset)", "db", "BM_IndexTwoFields", "BM_RankedRecordSortTwoFields", 1.0),
        ("  same, against integer ranks made untimed", "db", "BM_IndexTwoFields", "BM_IntegerRankSortTwoFields", None),
        ("  same, against the naive key-extracted index sort", "db", "BM_IndexTwoFields", "BM_KeyExtractedSortTwoFields", None),
        ("two-field sort, 1,000,000 rows (grid: title click + paint)", "grid", "BM_GridSortTwoFields", "BM_RankedRecordSortTwoFields", None),
        ("picture pair capture", "video", "BM_CaptureCameraPictures", "BM_LibcurlPairKeptHandles", 1.0),
        ("  same, against new libcurl handles per snapshot", "video", "BM_CaptureCameraPictures", "BM_LibcurlPairNewHandles", None),
        ("  same, against kept handles, files opened early", "video", "BM_CaptureCameraPictures", "BM_LibcurlPairKeptHandlesFilesOpenedEarly", None),
        ("PostgreSQL ApplyUpdates, 10,000 appends", "server", "Postgres/Append10k/ApplyUpdates", "Postgres/Append10k/RawCopy", 1.0),
        ("  same, against libpq with the same batches", "server", "Postgres/Append10k/ApplyUpdates", "Postgres/Append10k/RawSameBatches", None),
        ("SQLite ApplyUpdates, 10,000 appends", "server", "Sqlite/Append10k/ApplyUpdates", "Sqlite/Append10k/RawPreparedInOneTransaction", 1.05),
        ("PostgreSQL 31-day period query", "server", "Postgres/PeriodQuery/ExtraIndexes/Dataset", "Postgres/PeriodQuery/ExtraIndexes/Raw", 1.1),
        ("PostgreSQL correction-window query (libpq, same text)", "server", "Postgres/PeriodQuery/ExtraIndexes/Dataset", "Postgres/PeriodQuery/ExtraIndexes/RawSameSql", 1.1),
        ("SQLite 31-day period query", "server", "Sqlite/PeriodQuery/ExtraIndexes/Dataset", "Sqlite/PeriodQuery/ExtraIndexes/Raw", 1.2),
        # Against the dataset's former layout, a QVariant per cell, read by the same reader.
        ("SQLite open, 1,000,000 rows, against QVariant rows", "grid", "BM_DataSetOpenSqlite", "BM_VariantRowsOpenSqlite", 1.0),
        ("SQLite 31-day period open, against QVariant rows", "server", "Sqlite/PeriodQuery/ExtraIndexes/Dataset", "Sqlite/PeriodQuery/ExtraIndexes/VariantRows", 1.0),
        ("filter, 1,000,000 rows, against QVariant rows", "db", "BM_FilterMillion", "BM_VariantRowsFilterMillion", 1.0),
        ("grid first screen with the load, against QVariant rows", "grid", "BM_GridOpenFirstScreen", "BM_VariantRowsGridOpenFirstScreen", 1.0),
        ("SQLite send of 10,000 weighings with evidence", "evidence-send", "Sqlite/Send10k/WithEvidence", "Sqlite/Send10k/Plain", 1.15),
        ("PostgreSQL send of 10,000 weighings with evidence", "evidence-send", "Postgres/Send10k/WithEvidence", "Postgres/Send10k/Plain", 1.15),
    ]
    print(f"{'comparison':50} {'ours (ms)':>20} {'baseline (ms)':>20} {'ratio':>7} {'target':>7}")
    failed = 0
    for what, stem, ours_name, base_name, target in rows:
        ours, base = runs(files[stem], ours_name), runs(files[stem], base_name)
        if not ours or not base:
            print(f"{what:50} {'missing':>20} {'missing':>20}")
            failed += 1
            continue
        mo, mb = statistics.median(ours), statistics.median(base)
        ratio = mo / mb
        verdict = "" if target is None else (f"<={target:g} " + ("met" if ratio <= target else "NOT met"))
        print(f"{what:50} {mo:8.3f} [{min(ours):.3f}-{max(ours):.3f}] {mb:8.3f} [{min(base):.3f}-{max(base):.3f}] "
              f"{ratio:6.2f}x {verdict} (n={len(ours)}/{len(base)})")
    # The statistics window's summary against the faster of two hand-written GROUP BYs.
    for engine, name in (("Sqlite", "SQLite"), ("Postgres", "PostgreSQL")):
        what = f"{name} statistics summary, 31 days, one site"
        ours = runs(files["server"], f"{engine}/Summary/ExtraIndexes/Dataset")
        forms = {form: runs(files["server"], f"{engine}/Summary/ExtraIndexes/Raw{form}") for form in ("GroupBy", "UnionGroupBy")}
        forms = {form: times for form, times in forms.items() if times}
        if not ours or not forms:
            print(f"{what:50} {'missing':>20} {'missing':>20}")
            failed += 1
            continue
        form, base = min(forms.items(), key=lambda item: statistics.median(item[1]))
        mo, mb = statistics.median(ours), statistics.median(base)
        ratio = mo / mb
        print(f"{what:50} {mo:8.3f} [{min(ours):.3f}-{max(ours):.3f}] {mb:8.3f} [{min(base):.3f}-{max(base):.3f}] "
              f"{ratio:6.2f}x <=1.1 {'met' if ratio <= 1.1 else 'NOT met'} (n={len(ours)}/{len(base)}; baseline: "
              f"{'GROUP BY over a UNION ALL of the two index ranges' if form == 'UnionGroupBy' else 'one GROUP BY'})")
    # Rates, where more is better: files/s of each repetition, the ratio ours over the baseline.
    upload_files = 500
    for what, ours_name, base_name, target in [
            ("picture upload, 500 files, vs ftplib (SIZE checked)", "BM_UploadPictures", "BM_FtplibUpload", 1.1),
            ("picture upload, 500 files, vs lftp mirror -R", "BM_UploadPictures", "BM_LftpMirror", 1.1)]:
        ours = [upload_files / (t / 1000) for t in runs(files["upload"], ours_name)]
        base = [upload_files / (t / 1000) for t in runs(files["upload"], base_name)]
        if not ours or not base:
            print(f"{what:50} {'missing':>20} {'missing':>20}")
            failed += 1
            continue
        mo, mb = statistics.median(ours), statistics.median(base)
        ratio = mo / mb
        print(f"{what:50} {mo:6.0f}/s [{min(ours):.0f}-{max(ours):.0f}] {mb:6.0f}/s [{min(base):.0f}-{max(base):.0f}] "
              f"ours/baseline files/s {ratio:5.2f}x >={target:g} {'met' if ratio >= target else 'NOT met'} (n={len(ours)}/{len(base)})")
    grid_mbs = counters(files["grid"], "BM_GridMemory", "grid_MB")
    data_mbs = counters(files["grid"], "BM_GridMemory", "dataset_MB")
    if grid_mbs and data_mbs:
        grid_mb, data_mb = statistics.median(grid_mbs), statistics.median(data_mbs)
        ratio = grid_mb / data_mb
        print(f"{'grid memory over 1,000,000 rows (arena + mapped)':50} {grid_mb:8.2f} MB "
              f"[{min(grid_mbs):.2f}-{max(grid_mbs):.2f}] {grid_mb:8.2f} B/row; dataset {data_mb:8.1f} MB "
              f"({data_mb:.1f} B/row) {ratio:6.3f}x <=0.1 {'met' if ratio <= 0.1 else 'NOT met'} (n={len(grid_mbs)})")
    else:
        print("grid memory: missing")
        failed += 1
    for size in sizes:
        times = runs(files["grid"], f"BM_GridFirstScreenAfterLoad/{size}")
        if not times:
            print(f"grid first screen after the load, {size:,} rows: missing")
            failed += 1
            continue
        m = statistics.median(times)
        print(f"{f'grid first screen after the load, {size:,} rows':50} {m:8.3f} [{min(times):.3f}-{max(times):.3f}] "
              f"{'':22} <=20 ms {'met' if m <= 20 else 'NOT met'} (n={len(times)})")
    for size in sizes:
        if not files["sizes"]:
            break
        load = runs(files["sizes"], f"BM_LoadWeighingTable/{size}")
        ours, base = runs(files["sizes"], f"BM_IndexTwoFieldsAt/{size}"), runs(files["sizes"], f"BM_RankedRecordSortTwoFieldsAt/{size}")
        if load:
            m = statistics.median(load)
            print(f"{f'load of the 17-column table, {size:,} rows':50} {m:8.3f} [{min(load):.3f}-{max(load):.3f}] (n={len(load)})")
        if ours and base:
            mo, mb = statistics.median(ours), statistics.median(base)
            print(f"{f'two-field sort, {size:,} rows (dataset)':50} {mo:8.3f} [{min(ours):.3f}-{max(ours):.3f}] "
                  f"{mb:8.3f} [{min(base):.3f}-{max(base):.3f}] {mo / mb:6.2f}x <=1 {'met' if mo <= mb else 'NOT met'}")
    for size in sizes:
        at = f"Postgres/PeriodQuery/Sized/{size}"
        for what, base in ((f"PostgreSQL period query, {size:,} weighings", "Raw"),
                           ("  same, correction-window text", "RawSameSql")):
            ours, other = runs(files["server-sizes"], at + "/Dataset"), runs(files["server-sizes"], f"{at}/{base}")
            if not files["server-sizes"]:
                break
            if not ours or not other:
                print(f"{what}: missing")
                failed += 1
                continue
            mo, mb = statistics.median(ours), statistics.median(other)
            print(f"{what:50} {mo:8.3f} [{min(ours):.3f}-{max(ours):.3f}] {mb:8.3f} [{min(other):.3f}-{max(other):.3f}] "
                  f"{mo / mb:6.2f}x <=1.1 {'met' if mo / mb <= 1.1 else 'NOT met'} (n={len(ours)}/{len(other)})")
    for size in sizes:
        per_row = counter(files["memory"], f"BM_WeighingTableBytesPerRow/{size}/", "bytes_per_row")
        if per_row is None:
            print(f"dataset bytes per row, {size:,} rows: missing")
            failed += 1
            continue
        print(f"{f'dataset heap per row, 17 columns, {size:,} rows':50} {per_row:8.1f} B"
              f" {'':32} <=240 B {'met' if per_row <= 240 else 'NOT met'}")
    latencies = [b for b in files["scale"].get("benchmarks", []) if b.get("run_type") == "iteration"
                 and b["run_name"].startswith("BM_FrameToGrossWeight")]
    if not latencies:
        print("scale frame to gross weight: missing")
        failed += 1
    for b in latencies:
        what = f"frame to gross weight, {b.get('label', '')}, poll {b['poll_ms']:g} ms, frame every {b['frame_ms']:g} ms"
        verdict = "met" if b["median_ms"] <= b["target_ms"] else "NOT met"
        print(f"{what:70} median {b['median_ms']:7.1f} ms  p99 {b['p99_ms']:7.1f} ms  "
              f"<={b['target_ms']:g} ms {verdict}")
    yard = [b for b in files["yard"].get("benchmarks", []) if b.get("run_type") == "iteration"
            and b["run_name"].startswith("BM_InPlaceToGreenThroughTheWindow")]
    if not yard:
        print("yard in place to green light: missing")
        failed += 1
    for b in yard:
        what = f"yard: in place to green and exit barrier after AutoSave, scale poll {b['poll_ms']:g} ms"
        verdict = "met" if b["median_ms"] <= b["target_ms"] else "NOT met"
        print(f"{what:70} median {b['median_ms']:7.1f} ms  max {b['max_ms']:7.1f} ms  "
              f"<={b['target_ms']:g} ms {verdict}")
    per_page = {}
    for size in (10000, 100000):
        name = f"BM_GroupedListingToPdf/{size}/"
        ms, kb = counters(files["report"], name, "ms_per_page"), counters(files["report"], name, "prepared_KB_per_page")
        if not ms or not kb:
            print(f"grouped listing, {size:,} weighings: missing")
            failed += 1
            continue
        m, per_page[size] = statistics.median(ms), statistics.median(kb)
        pages, rss = counter(files["report"], name, "pages"), max(counters(files["report"], name, "rss_peak_MB"))
        print(f"{f'grouped listing, {size:,} weighings, prepare + PDF':50} {m:8.3f} [{min(ms):.3f}-{max(ms):.3f}] ms/page "
              f"{per_page[size]:8.1f} KB/page {pages:,.0f} pages, peak {rss:.0f} MB <=3 ms {'met' if m <= 3 else 'NOT met'} (n={len(ms)})")
    if len(per_page) == 2:
        growth = per_page[100000] / per_page[10000]
        print(f"{'grouped listing, memory per page 10,000 -> 100,000':50} {growth:6.3f}x <=1.1 {'met' if growth <= 1.1 else 'NOT met'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
