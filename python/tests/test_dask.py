"""vamor.dask on a LocalCluster of worker processes gives the rows of one process."""
import csv
import io
import json
import os
import pathlib
import subprocess
import time

import numpy as np
import pytest
from distributed import Client, LocalCluster

import vamor
import vamor.dask
from conftest import ALL_IMAGES, SAMPLE_IMAGES, write_png

# Debian's distributed starts tornado's event loop in a way tornado 6.2 flags.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # Everything listens on loopback ports of the system's choosing; worker
    # files go to a scratch folder.
    with LocalCluster(
        n_workers=3,
        threads_per_worker=2,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        worker_dashboard_address="127.0.0.1:0",
        local_directory=str(tmp_path_factory.mktemp("dask")),
    ) as cluster, Client(cluster) as client:
        client.wait_for_workers(3)
        yield client


def test_cluster_rows_equal_single_process_rows(client):
    expected = vamor.dask.score_files_local(ALL_IMAGES)
    client.get_task_stream(start=0, stop=0)  # the scheduler starts recording tasks
    start = time.time()
    rows = vamor.dask.score_files(ALL_IMAGES, client=client)
    assert rows == expected
    assert [r["file"] for r in rows] == [p for p, _ in ALL_IMAGES]
    for row, (path, dpi) in zip(rows, ALL_IMAGES):
        assert row["error"] is None and row["dpi"] == dpi
        e = vamor.extract(vamor.read_pgm(path), dpi)
        assert (row["quality"], row["disorderScore"], row["template"]) == (
            e.quality, e.disorder_score, e.template.hex())
    # One task per file, spread over the worker processes. The scheduler's
    # task records arrive a little after the results and, under load, may
    # miss a few, so the check is on what was recorded.
    tasks = []
    for _ in range(50):
        tasks = client.get_task_stream(start=start)
        if len(tasks) >= len(ALL_IMAGES):
            break
        time.sleep(0.1)
    assert 1 < len({task["key"] for task in tasks}) <= len(ALL_IMAGES)
    assert len({task["worker"] for task in tasks}) > 1


def test_rows_equal_the_tools_csv_and_json_lines(client, tool, tmp_path):
    # The images as the tool's batch command takes them: PGM (no dpi stated,
    # so 500), PNG copies of the samples that state their resolution, one
    # stating the placeholder 72 dpi (ignored), one too small to score and
    # one absent.
    files = [p for p, _ in ALL_IMAGES]
    for path, dpi in SAMPLE_IMAGES:
        png = tmp_path / (os.path.basename(path)[:-4] + ".png")
        write_png(png, vamor.read_pgm(path), dpi * 2)
        files.append(str(png))
    write_png(tmp_path / "placeholder.png", vamor.read_pgm(SAMPLE_IMAGES[0][0]), 72)
    write_png(tmp_path / "tiny.png", np.zeros((8, 8), np.uint8))
    files += [str(tmp_path / name) for name in ("placeholder.png", "tiny.png", "absent.png")]
    rows = vamor.dask.score_files(files, client=client, batch_size=3)
    assert (rows[-3]["dpi"], rows[-3]["dpiSource"], rows[-3]["error"]) == (500, "ignored-file", None)
    assert "8x8 pixels" in rows[-2]["error"] and rows[-1]["format"] is None

    def tool_rows(form):
        out = subprocess.run([tool, "quality", form, "--no-summary", "--no-progress", *files],
                             capture_output=True, text=True)
        assert out.returncode == 1  # the tiny and the absent file
        return out.stdout

    # Every CSV column and every JSON key is a row key with the same value.
    def cell(value):
        if isinstance(value, list):  # the feedback: its codes, as the CSV column holds them
            return ";".join(item["code"] for item in value)
        return "" if value is None else json.dumps(value) if isinstance(value, bool) else str(value)

    expected = list(csv.DictReader(io.StringIO(tool_rows("--csv"))))
    assert set(expected[0]) <= set(vamor.dask.ROW_FIELDS)
    got = [{c: cell(row[c]) for c in expected[0]} for row in rows]
    assert got == expected
    lines = [json.loads(line) for line in tool_rows("--jsonl").splitlines()]
    assert [{k: row[k] for k in line} for row, line in zip(rows, lines)] == lines
    assert [r["dpi"] for r in rows[-len(SAMPLE_IMAGES) - 3 : -3]] == [2 * d for _, d in SAMPLE_IMAGES]


def test_batches_settings_and_default_dpi(client):
    paths = [p for p, _ in SAMPLE_IMAGES]
    settings = dict(profile=200, params={10001: 0, 110: 2})
    expected = vamor.dask.score_files_local(paths, dpi=600, **settings)
    assert all((r["dpi"], r["dpiSource"]) == (600, "option") for r in expected)
    with client.as_current():
        rows = vamor.dask.score_files(paths, dpi=600, batch_size=2, **settings)
    assert rows == expected
    # Pairs from a generator are applied too, not used up by their check.
    pairs = lambda: (pair for pair in settings["params"].items())
    assert vamor.dask.score_files_local(paths, dpi=600, profile=200, params=pairs()) == expected
    assert vamor.dask.score_files(paths, client=client, dpi=600, profile=200,
                                  params=pairs()) == expected


def test_capture_kind_gives_the_tools_feedback(client, tool, tmp_path):
    # A blank image and a 96 x 103 crop scored as ink cards: the tool's
    # --capture card words, on the cluster and in one process.
    blank = tmp_path / "blank.pgm"
    blank.write_bytes(b"P5\n300 300\n255\n" + bytes([200]) * 90000)
    files = [str(blank)] + [p for p, _ in SAMPLE_IMAGES]
    rows = vamor.dask.score_files(files, client=client, capture="card")
    assert rows == vamor.dask.score_files_local(files, capture="card")
    out = subprocess.run([tool, "quality", "--jsonl", "--capture", "card", *files],
                         capture_output=True, text=True, check=True)
    assert [r["feedback"] for r in rows] == [json.loads(l)["feedback"] for l in out.stdout.splitlines()]
    assert not any("sensor" in item["message"] for r in rows for item in r["feedback"])
    with pytest.raises(ValueError, match="capture 'ink'"):
        vamor.dask.score_files(files, client=client, capture="ink")


def test_failures_become_rows_and_bad_settings_raise(client, tmp_path):
    broken = tmp_path / "broken.pgm"
    broken.write_bytes(b"P5\n64 64\n255\n" + bytes(10))
    tiny = tmp_path / "tiny.pgm"
    tiny.write_bytes(b"P5\n8 8\n255\n" + bytes(64))
    good, dpi = SAMPLE_IMAGES[0]
    files = [str(tmp_path / "absent.pgm"), str(broken), (good, dpi), str(tiny), (good, 5000.6)]
    rows = vamor.dask.score_files(files, client=client)
    errors = [r["error"] for r in rows]
    assert "No such file" in errors[0]
    assert "truncated PGM file" in errors[1]
    assert errors[2] is None and rows[2]["quality"] == vamor.quality(vamor.read_pgm(good), dpi)
    assert "image of 8x8 pixels" in errors[3]
    assert (rows[2]["dpiSource"], rows[4]["dpi"], rows[4]["dpiSource"]) == ("list", 5001, "list")
    assert errors[4] == "dpi 5001 is outside 50..5000"
    assert all(r["quality"] is None and r["passed"] is None for i, r in enumerate(rows) if i != 2)
    assert rows == vamor.dask.score_files_local(files)
    with pytest.raises(ValueError, match="profile 150"):
        vamor.dask.score_files(files, client=client, profile=150)
    with pytest.raises(ValueError, match="batch_size"):
        vamor.dask.score_files(files, client=client, batch_size=0)


def test_extractions_come_back_from_cluster_workers(client):
    images = [vamor.read_pgm(path) for path, dpi in SAMPLE_IMAGES if dpi == 500][:3]
    futures = client.map(vamor.extract, images, [500] * len(images), pure=False)
    assert client.gather(futures) == [vamor.extract(image, 500) for image in images]


def test_any_file_name_gives_a_row(tmp_path):
    good, _ = SAMPLE_IMAGES[0]
    raw = os.fsencode(tmp_path) + b"/scan\xff.pgm"
    with open(good, "rb") as src, open(raw, "wb") as dst:
        dst.write(src.read())
    absent = os.fsencode(tmp_path) + b"/bad\xff.pgm"
    rows = vamor.dask.score_files_local(
        [good, absent, raw, (pathlib.Path(os.fsdecode(raw)), 500.2), str(good) + "\0", 7])
    errors = [r["error"] for r in rows]
    assert errors[0] is None and errors[2] is None and errors[3] is None
    assert rows[2]["quality"] == rows[3]["quality"] == rows[0]["quality"]
    assert rows[3]["dpi"] == 500
    # The names come back as str; os.fsencode gives the bytes of the file system.
    assert [os.fsencode(r["file"]) for r in rows[1:4]] == [absent, raw, raw]
    assert errors[1] == "No such file or directory"
    assert errors[4] == "embedded null byte"
    assert "str, bytes or os.PathLike" in errors[5]
