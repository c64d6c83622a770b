"""Paired timings of Lumetta and the tools users know; see compare.sh.

Each comparison runs the two commands in turn (A B A B ...) and takes the
ratio pair by pair, so a machine whose speed drifts still gives a fair ratio.
Each timed run follows an untimed run of the same command, so that every
run starts from the memory its own kind of run leaves behind: a virtual
machine that hands freed memory back to its host charges about 10 us per
4 KB page to take it again, and with the runs simply alternating, the run
that needs more memory (two jobs, 190 MB) always followed one that had
freed less (one job, 84 MB) and paid for the rest, 0.2 s of processor time
that the run in the other order never paid.
Figures are medians. Peak memory is the largest resident size of the command
the run waited for, from wait4.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
ROOT = os.getcwd()
CLI = os.path.join(ROOT, "build/bin/lumetta-cli")
WORK = os.path.join(ROOT, "build/bench-work")
CONVERT = "/usr/bin/convert"
BLUR = "0.0625,0.125,0.0625 0.125,0.25,0.125 0.0625,0.125,0.0625"


class Together(list):
    """Commands started at once; a run lasts until the last of them ends."""


def run(command):
    """Runs command (a list, (list, extra environment), or Together of those),
    returns (wall seconds, largest peak resident MB)."""
    commands = command if isinstance(command, Together) else [command]
    start = time.monotonic()
    processes = {}
    for one in commands:
        one, extra = one if isinstance(one, tuple) else (one, {})
        process = subprocess.Popen(one, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env={**os.environ, **extra})
        processes[process.pid] = (process, one)
    peak = 0
    for pid, (process, one) in processes.items():
        _, status, usage = os.wait4(pid, 0)
        errors = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"{one[0]} failed with exit code {code}: {errors.strip()}")
        peak = max(peak, usage.ru_maxrss / 1024)
    return time.monotonic() - start, peak


def paired(a, b, runs=RUNS):
    """Medians of A and B, the median pair ratio A/B, and A's median peak memory."""
    times_a, times_b, ratios, peaks = [], [], [], []
    for _ in range(runs):
        run(a)  # settles the caches and the memory for the timed run
        wall_a, peak_a = run(a)
        run(b)
        wall_b, _ = run(b)
        times_a.append(wall_a)
        times_b.append(wall_b)
        ratios.append(wall_a / wall_b)
        peaks.append(peak_a)
    return statistics.median(times_a), statistics.median(times_b), statistics.median(ratios), statistics.median(peaks)


def make_pictures():
    """A 24-megapixel and a 12-megapixel camera-like JPEG (an enlarged photo with sensor-like noise)."""
    os.makedirs(WORK, exist_ok=True)
    source = os.path.join(ROOT, "../shared/testdata/exif/canon_hdr_NO.jpg")
    if not os.path.exists(source):
        source = os.path.join(ROOT, "data/samples/landscape.jpg")
    pictures = {}
    for name, size in (("24mp.jpg", "6000x4000!"), ("12mp.jpg", "4256x2832!")):
        path = os.path.join(WORK, name)
        if not os.path.exists(path):
            subprocess.run([CONVERT, source, "-auto-orient", "-resize", size, "-attenuate", "0.4", "+noise",
                            "Gaussian", "-quality", "92", "-sampling-factor", "2x2", path], check=True)
        pictures[name] = path
    batch = os.path.join(WORK, "batch")
    os.makedirs(batch, exist_ok=True)
    for n in range(40):
        copy = os.path.join(batch, f"photo{n:02d}.jpg")
        if not os.path.exists(copy):
            shutil.copyfile(pictures["12mp.jpg"], copy)
    # The batch in two halves, for two separate processes.
    for half in (0, 1):
        folder = os.path.join(WORK, f"half{half}")
        os.makedirs(folder, exist_ok=True)
        for n in range(half, 40, 2):
            link = os.path.join(folder, f"photo{n:02d}.jpg")
            if not os.path.exists(link):
                os.symlink(os.path.join(batch, f"photo{n:02d}.jpg"), link)
    return pictures["24mp.jpg"], batch


def out(name):
    return os.path.join(WORK, name)


def main():
    big, batch = make_pictures()
    rows = []

    # 1. The default job (the default settings, noise removal on) against
    # libvips's Lanczos3 resize, and the same job with noise removal off.
    vips = ["vips", "resize", big, out("vips.jpg") + "[Q=92,subsample-mode=on]", "0.1333333333",
            "--kernel", "lanczos3", "--gap", "0"]
    default = [CLI, "enhance", big, out("lumetta-default.jpg"), "--quality", "92"]
    a, b, ratio, default_peak = paired(default, vips)
    rows.append(("default job vs vips resize", a, b, ratio, "<= 0.8"))
    lumetta = [CLI, "enhance", big, out("lumetta.jpg"), "--set", "RemoveNoise=0", "--quality", "92"]
    a, b, ratio, peak = paired(lumetta, vips)
    rows.append(("  the same, noise removal off", a, b, ratio, "<= 1.0"))

    # 2. With noise removal against ImageMagick with eight full-size 3x3 convolutions.
    noisy = [CLI, "enhance", big, out("lumetta-noise.jpg"), "--quality", "92"]
    magick = [CONVERT, big, "-contrast-stretch", "1%x1%"]
    for _ in range(8):
        magick += ["-morphology", "Convolve", "3x3: " + BLUR]
    magick += ["-filter", "Lanczos", "-resize", "800x600", "-modulate", "100,120", "-morphology", "Convolve",
               "3x3: 0,-1,0 -1,5,-1 0,-1,0", "-bordercolor", "white", "-border", "20", "-quality", "92",
               "-sampling-factor", "2x2", out("magick.jpg")]
    a, b, ratio, _ = paired(noisy, magick, max(3, RUNS // 2))
    rows.append(("with noise removal vs ImageMagick", a, b, ratio, "<= 0.08"))

    # 3. Batch of 40 x 12 MP with two jobs against one; the files must be the same.
    one, two = out("batch-1"), out("batch-2")
    half_outputs = [out("batch-half0"), out("batch-half1")]
    for folder in (one, two, *half_outputs):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    jobs1 = [CLI, "batch", batch, "--dest", one, "--overwrite", "--quality", "92", "--jobs", "1"]
    jobs2 = [CLI, "batch", batch, "--dest", two, "--overwrite", "--quality", "92", "--jobs", "2"]
    # The target: two jobs (each picture's threads as batch chooses them)
    # against one job on one thread (LUMETTA_THREADS=1 keeps the decoding,
    # the engine and the providing of memory on that one thread): the
    # throughput of the whole machine against that of one processor.
    a, b, ratio, _ = paired(jobs2, (jobs1, {"LUMETTA_THREADS": "1"}))
    rows.append(("batch 40 x 12 MP, --jobs 2 vs 1 job on 1 thread", a, b, ratio, "<= 0.526 (1.9x)"))
    def same_files():
        return all(open(os.path.join(one, f), "rb").read() == open(os.path.join(two, f), "rb").read()
                   for f in os.listdir(one))
    identical = same_files()
    # Two jobs against one job with its default threads (both processors).
    a, b, ratio, _ = paired(jobs2, jobs1, max(3, RUNS // 2))
    rows.append(("  --jobs 2 vs --jobs 1 (default threads)", a, b, ratio, "(what a second job adds)"))
    identical = identical and same_files()
    # The same with every picture's engine on one thread: how the jobs alone scale.
    one_thread = {"LUMETTA_THREADS": "1"}
    a, b, ratio, _ = paired((jobs2, one_thread), (jobs1, one_thread), max(3, RUNS // 2))
    rows.append(("  the same, engine on 1 thread/picture", a, b, ratio, "(how the jobs alone scale)"))
    # What this machine gives two jobs at best: two separate processes, each
    # one job on one thread with half the batch, sharing nothing but the
    # processors, the memory bus and the disk.
    halves = Together(([CLI, "batch", out(f"half{half}"), "--dest", folder, "--overwrite", "--quality", "92",
                        "--jobs", "1"], one_thread) for half, folder in enumerate(half_outputs))
    a, b, ratio, _ = paired(halves, (jobs1, one_thread))
    rows.append(("  2 processes, half the batch each, 1 thread", a, b, ratio, "(the machine's limit)"))
    a, b, ratio, _ = paired(jobs2, halves, max(3, RUNS // 2))
    rows.append(("  --jobs 2 vs those 2 processes", a, b, ratio, "(what sharing a process costs)"))

    print(f"\n{'comparison':48} {'Lumetta s':>10} {'other s':>10} {'ratio':>7}  target")
    for name, a, b, ratio, target in rows:
        print(f"{name:48} {a:10.3f} {b:10.3f} {ratio:7.3f}  {target}")
    decoded = 6000 * 4000 * 3 / 2**20
    print(f"\nbatch outputs byte-identical for 1 and 2 jobs: {'yes' if identical else 'NO'}")
    print(f"peak memory, 24 MP default job: {default_peak:.0f} MB "
          f"(target <= 4 x {decoded:.0f} + 100 = {4 * decoded + 100:.0f} MB); noise removal off {peak:.0f} MB")

    # 4. One ApplyFilter pass against one copy of the picture's bytes.
    bench = os.path.join(ROOT, "build/bench/ImageOpsBench")
    if os.path.exists(bench):
        report = subprocess.run([bench, "--benchmark_filter=BM_Memcpy|BM_ApplyFilter", "--benchmark_format=json",
                                 "--benchmark_repetitions=5"], check=True, capture_output=True, text=True)
        medians = {b["run_name"].replace("/real_time", ""): b["real_time"]
                   for b in json.loads(report.stdout)["benchmarks"] if b.get("aggregate_name") == "median"}
        copy = medians.get("BM_Memcpy")
        print(f"\none copy of the 24 MP picture: {copy:.1f} ms")
        for kernel, target in (("Blur", 3), ("Edge", 3), ("Sharpen", 3)):
            for threads in (1, 2):
                name = f"BM_ApplyFilter{kernel}/{threads}"
                if name in medians:
                    print(f"ApplyFilter {kernel:7} {threads} thread{'s' if threads > 1 else ' '}: "
                          f"{medians[name]:6.1f} ms = {medians[name] / copy:5.2f} x the copy"
                          + (f" (target <= {target} x with 2 threads)" if threads == 2 else ""))


if __name__ == "__main__":
    main()
