"""The parts of tavrin.farm: the program it drives (program), the ranges
(ranges), the job's folder and what it keeps between runs (job), the Dask side
(cluster, task), joining video segments (join) and progress lines (progress).

Everything the program decides -- frame counts and numbering, the kind of
output, alpha, the rate, the checks of the options, the locks -- the farm asks
tavrin-blur (`--describe`, `--hold-lock`) instead of deciding it again here."""
