"""vamor.dask on a cluster of separate processes over TCP, with a worker killed.

A `dask scheduler` and three `dask worker` processes (no nanny: a killed
worker stays dead) listen on loopback ports of the system's choosing; the
test starts them, kills one with SIGKILL while a batch of 2,000+ files is
being scored, starts a fourth, and checks that every file has exactly one
row, identical to the tool's CSV row. The result file of the example is
written whole or not at all. Every process is killed at the end, whatever
happened. Needs Debian's python3 with python3-distributed, the build's
module on PYTHONPATH and the tool (VAMOR_TOOL).
"""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest
from distributed import Client

import vamor.dask
from conftest import ALL_IMAGES, ROOT

# SIGINT (the script's time limit, Ctrl-C) ends the test through its
# teardown, which kills the cluster, even where it started ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)

# Debian's distributed starts tornado's event loop in a way tornado 6.2 flags.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

FILES = 2100
DEADLINE = 240  # seconds for any one wait of the test


def wait_for(what, check, seconds=DEADLINE):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(f"{what}: not within {seconds} s")


class Cluster:
    """The scheduler and worker processes, each in a process group of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.scheduler_file = os.path.join(folder, "scheduler.json")
        self.processes = {}
        self.env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
                        DASK_DISTRIBUTED__WORKER__DAEMON="False")

    def _start(self, name, args):
        log = open(os.path.join(self.folder, name + ".log"), "wb")
        self.processes[name] = subprocess.Popen(
            args, stdout=log, stderr=subprocess.STDOUT, env=self.env, start_new_session=True,
            cwd=self.folder)
        log.close()

    def start_scheduler(self):
        self._start("scheduler", [
            sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
            "--port", "0", "--dashboard-address", "127.0.0.1:0", "--no-show",
            # A scheduler left behind by a killed test ends itself.
            "--idle-timeout", "600", "--scheduler-file", self.scheduler_file])
        wait_for("the scheduler's file", lambda: os.path.isfile(self.scheduler_file)
                 and os.path.getsize(self.scheduler_file) > 0, 60)

    def start_worker(self, name):
        local = os.path.join(self.folder, name)
        os.makedirs(local, exist_ok=True)
        self._start(name, [
            sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
            self.scheduler_file, "--name", name, "--nthreads", "1", "--no-nanny",
            "--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0",
            "--local-directory", local, "--death-timeout", "60"])

    def kill(self, name):
        os.killpg(self.processes[name].pid, signal.SIGKILL)
        self.processes[name].wait(30)

    def stop(self):
        for process in self.processes.values():
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for process in self.processes.values():
            process.wait(30)

    def log(self, name):
        with open(os.path.join(self.folder, name + ".log"), "rb") as f:
            return f.read().decode(errors="replace")


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    c = Cluster(str(tmp_path_factory.mktemp("cluster")))
    try:
        c.start_scheduler()
        for i in range(3):
            c.start_worker(f"worker-{i}")
        yield c
    finally:
        c.stop()


@pytest.fixture(scope="module")
def client(cluster):
    with Client(scheduler_file=cluster.scheduler_file, timeout=60) as client:
        client.wait_for_workers(3, timeout=120)
        yield client


@pytest.fixture(scope="module")
def files(tmp_path_factory, tool):
    """2,100 links to the images, a few broken files among them, and the
    tool's CSV of them all."""
    folder = tmp_path_factory.mktemp("images")
    paths = []
    for i in range(FILES):
        source = ALL_IMAGES[i % len(ALL_IMAGES)][0]
        path = folder / f"{i:04d}-{os.path.basename(source)}"
        os.symlink(source, path)
        paths.append(str(path))
    (folder / "cut.pgm").write_bytes(b"P5\n64 64\n255\n" + bytes(10))
    paths[500] = str(folder / "cut.pgm")
    paths[1500] = str(folder / "absent.pgm")
    listing = folder / "list.txt"
    listing.write_text("".join(p + "\n" for p in paths))
    run = subprocess.run([tool, "quality", "--csv", "--no-summary", "--no-progress", "--files-from",
                          str(listing)], capture_output=True)
    assert run.returncode == 1, run.stderr  # the cut and the absent file
    return paths, str(listing), run.stdout


def worker_names(client):
    return {info["name"] for info in client.scheduler_info()["workers"].values()}


def finished_tasks(client, others=False):
    """Tasks whose results the scheduler holds: those this client wants, or
    with others set, those other clients want."""
    def count(dask_scheduler, mine, others):
        return sum(t.state == "memory" and any((c.client_key != mine) == others for c in t.who_wants)
                   for t in dask_scheduler.tasks.values())
    return client.run_on_scheduler(count, mine=client.id, others=others)


def test_killed_worker_loses_and_duplicates_no_row(cluster, client, files):
    paths, _, expected = files
    result = {}

    def score():
        try:
            result["rows"] = vamor.dask.score_files(paths, client=client, batch_size=5)
        except BaseException as error:  # reported by the main thread
            result["error"] = error

    scoring = threading.Thread(target=score)
    scoring.start()
    try:
        # Mid-batch: some tasks are done, most are not.
        wait_for("the first tasks", lambda: finished_tasks(client) >= 40)
        assert finished_tasks(client) < len(paths) // 5 // 2
        victim = "worker-0"
        held = client.run_on_scheduler(lambda dask_scheduler: {
            ws.name: len(ws.has_what) for ws in dask_scheduler.workers.values()})
        cluster.kill(victim)
        cluster.start_worker("worker-3")
        wait_for("the scheduler to see the loss and the new worker",
                 lambda: worker_names(client) == {"worker-1", "worker-2", "worker-3"})
        # The batch was still running when the worker died, and results
        # held only by it were lost: they are computed again elsewhere.
        assert "rows" not in result
        assert held[victim] > 0
    finally:
        scoring.join(DEADLINE)
    assert not scoring.is_alive(), "the batch did not finish"
    assert "error" not in result, result.get("error")
    rows = result["rows"]
    # One row per file, in input order: none lost, none twice.
    assert [r["file"] for r in rows] == paths
    assert vamor.dask.csv_bytes(rows) == expected
    assert "truncated PGM file" in rows[500]["error"]
    assert rows[1500]["error"] == "No such file or directory"
    assert cluster.processes[victim].returncode == -signal.SIGKILL


def run_example(cluster, listing, output):
    return subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "examples", "dask_scoring.py"), "--scheduler-file",
         cluster.scheduler_file, "--batch-size", "5", "--files-from", listing, "-o", output],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cluster.env)


def test_result_file_is_written_whole(cluster, client, files, tmp_path):
    _, listing, expected = files
    output = tmp_path / "scores.csv"
    example = run_example(cluster, listing, str(output))
    out, err = example.communicate(timeout=DEADLINE)
    assert example.returncode == 1, err.decode()  # two files have no score
    assert output.read_bytes() == expected
    assert sorted(os.listdir(tmp_path)) == ["scores.csv"]


def test_interrupted_run_leaves_the_old_file(cluster, client, files, tmp_path):
    _, listing, _ = files
    output = tmp_path / "scores.csv"
    output.write_bytes(b"old\n")
    example = run_example(cluster, listing, str(output))
    try:
        wait_for("the example's tasks", lambda: finished_tasks(client, others=True) >= 20)
        example.send_signal(signal.SIGINT)
        example.communicate(timeout=DEADLINE)
    finally:
        if example.poll() is None:
            example.kill()
            example.wait()
    assert example.returncode != 0
    assert output.read_bytes() == b"old\n"
    assert sorted(os.listdir(tmp_path)) == ["scores.csv"]


def test_write_csv_failing_midway_keeps_what_was_there(tmp_path, monkeypatch):
    output = tmp_path / "scores.csv"
    output.write_bytes(b"old\n")
    os.chmod(output, 0o640)
    row = dict.fromkeys(vamor.dask.ROW_FIELDS, None) | {"file": "a,b.pgm", "error": "x"}

    def interrupted(fd):
        raise KeyboardInterrupt

    with monkeypatch.context() as patch:
        patch.setattr(vamor.dask.os, "fsync", interrupted)  # after the bytes, before the rename
        with pytest.raises(KeyboardInterrupt):
            vamor.dask.write_csv([row], output)
    assert output.read_bytes() == b"old\n"
    assert sorted(os.listdir(tmp_path)) == ["scores.csv"]
    vamor.dask.write_csv([row], output)
    assert output.read_bytes().splitlines()[1] == b'"a,b.pgm",,,,,,,,,,,,,x'
    assert os.stat(output).st_mode & 0o777 == 0o640  # the permissions of the file replaced
    assert sorted(os.listdir(tmp_path)) == ["scores.csv"]
    with pytest.raises(IsADirectoryError):
        vamor.dask.write_csv([], tmp_path)
    with pytest.raises(ValueError, match="refusing to write over it"):
        vamor.dask.write_csv([{"file": str(output), "error": "x"}], output)
