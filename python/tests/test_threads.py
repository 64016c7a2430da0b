"""Threads of one process share nothing: a pool gives the results of a loop."""
from concurrent.futures import ThreadPoolExecutor

import vamor
from conftest import ALL_IMAGES

SETTINGS = [(None, None), (900, {110: 2})]


def features(job):
    image, dpi, profile, params = job
    e = vamor.extract(image, dpi, profile=profile, params=params)
    return (e.quality, e.disorder_score, e.foreground_percent, e.result, e.template,
            e.minutiae.tolist(), e.singular_points.tolist(), e.grid.tobytes(),
            vamor.quality(image, dpi))


def test_pool_of_eight_equals_loop():
    jobs = [
        (vamor.read_pgm(path), dpi, profile, params)
        for path, dpi in ALL_IMAGES
        for profile, params in SETTINGS
    ]
    expected = [features(job) for job in jobs]
    # Twice over, so that every worker thread runs several extractions at once.
    with ThreadPoolExecutor(max_workers=8) as pool:
        got = list(pool.map(features, jobs + jobs))
    assert got == expected + expected
