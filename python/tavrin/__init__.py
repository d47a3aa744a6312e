"""Tavrin Motion Blur from Python.

`tavrin.farm` renders long shots in ranges of frames on a Dask cluster by running
the tavrin-blur program on each range.
"""
