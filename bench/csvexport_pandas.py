#!/usr/bin/env python3
"""The comparison of bench_csvexport: a DataFrame of the same numbers as the benchmark's tracks
written with DataFrame.to_csv (SampleNr, Second, Date and the value columns, tab separated, CRLF,
4 decimals). Prints the seconds to_csv took. python3-pandas is not a dependency of the build or of
CI: without it the script prints "skip" and the benchmark skips the comparison."""
import sys
import time

try:
    import numpy as np
    import pandas as pd
except ImportError:
    print("skip")
    sys.exit(0)

rows, tracks, target = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
n = np.arange(rows, dtype=np.int64)
columns = {"SampleNr": n, "Second": n // 100}
start = pd.Timestamp("2026-01-01 10:00:00")
columns["Date"] = (start + pd.to_timedelta(n // 100, unit="s")).strftime("%d.%m.%y %H:%M:%S")
for t in range(tracks):
    # The benchmark's values: ((n * 7 + t * 131) % 2000) * 0.5 - 500
    columns["Track %d [-]" % t] = ((n * 7 + t * 131) % 2000) * 0.5 - 500.0
frame = pd.DataFrame(columns)
began = time.perf_counter()
frame.to_csv(target, sep="\t", lineterminator="\r\n", float_format="%.4f", index=False)
print("%.6f" % (time.perf_counter() - began))
