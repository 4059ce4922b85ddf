#!/usr/bin/python3
"""NumPy peer of the greedy fit and of prediction, timed by scripts/bench.

usage: numpy_peer.py OUT_DIR THREADS MIN_SECONDS [RESULT_FILE]
       numpy_peer.py --wide OUT_DIR MIN_SECONDS

Reads the greedy cases of OUT_DIR/cases.txt and the prediction data that run_bench.m
wrote, times each fit and the prediction over repeats of at least MIN_SECONDS, and
writes RESULT_FILE (default OUT_DIR/numpy_THREADS.json).  The BLAS gets THREADS threads: the variables
OPENBLAS_NUM_THREADS and OMP_NUM_THREADS are set before NumPy loads it, and the count
that the BLAS reports is recorded.  NumPy's own element-wise operations run on one
thread whatever the count.

The fit is the algorithm of octave/greedy_fit_reference.m as a NumPy user writes it:
one kernel column per selection from squared norms and a matrix-vector product, the
inverse of the bordered system grown by a rank-one update (in place, in a buffer of the
largest order), and all residuals as one matrix-vector product over the cached columns.

With --wide it times, on one thread, the NumPy forms of the loops that toolbox_bench
times at 784 features (the rows BM_*/.../784 of OUT_DIR/bench.json): a kernel row, the
sampled trainer's candidate evaluation and prediction, on standard normal data of the
same sizes, and prints them beside the C++ times with the ratio; it writes
OUT_DIR/numpy_wide.json.  Both sides are one thread, so both count processor time
(Google Benchmark's CPU time, Python's process_time), which leaves out the time spent
waiting for a processor on a shared machine, and the least disturbed call (NumPy) or
repetition (C++, with --benchmark_repetitions).  The C++ side forms every distance in its fixed order without
fused multiply-adds; NumPy's BLAS is free to use them.
"""
import json
import os
import sys
import time

wide = sys.argv[1] == "--wide"
threads = 1 if wide else int(sys.argv[2])
os.environ["OPENBLAS_NUM_THREADS"] = str(threads)
os.environ["OMP_NUM_THREADS"] = str(threads)

import numpy as np  # noqa: E402  (after the thread count is set)


def greedy_fit(X, y, gamma, cost, tol, max_sel):
    """X: n x dim, one sample a row.  Returns (alpha, selections 0-based, bias)."""
    n = X.shape[0]
    max_sel = min(max_sel, n, 5999)
    sq = np.einsum("ij,ij->i", X, X)
    diagonal = 0.5 / cost
    cache = np.empty((n, max_sel), order="F")  # column k: selection k against every sample
    H_buffer = np.empty((max_sel + 1, max_sel + 1))
    sel = np.empty(max_sel, dtype=np.intp)
    coef = np.zeros(max_sel + 1)

    r = -y
    s = int(np.argmax(np.abs(r)))
    m = abs(r[s])
    k = 0
    while k < max_sel and m >= tol and s not in sel[:k]:
        col = np.exp(-gamma * ((sq + sq[s]) - 2.0 * (X @ X[s])))
        col[s] += diagonal
        cache[:, k] = col
        delta = col[s]
        if k == 0:
            H_buffer[:2, :2] = [[-delta, 1.0], [1.0, 0.0]]  # inverse of [0 1; 1 delta]
            coef[:2] = [y[s], 0.0]
        else:
            H = H_buffer[: k + 1, : k + 1]
            a = np.concatenate(([1.0], col[sel[:k]]))
            w = H @ a
            c = 1.0 / (delta - a @ w)
            H += np.outer(c * w, w)
            H_buffer[: k + 1, k + 1] = -c * w
            H_buffer[k + 1, : k + 1] = -c * w
            H_buffer[k + 1, k + 1] = c
            e = (w[1:] @ y[sel[:k]] - y[s]) * c
            coef[: k + 1] += e * w
            coef[k + 1] = -e
        sel[k] = s
        k += 1
        r = (coef[0] - y) + cache[:, :k] @ coef[1 : k + 1]
        r[sel[: k - 1]] = 0.0  # earlier selections solve their own equations
        s = int(np.argmax(np.abs(r)))
        m = abs(r[s])
    return coef[1 : k + 1].copy(), sel[:k].copy(), coef[0]


def predict(Z, SV, gamma, alpha, bias):
    """Decision values of the rows of Z; squared distances from norms and one product."""
    dist2 = (np.einsum("ij,ij->i", Z, Z)[:, None] + np.einsum("ij,ij->i", SV, SV)[None, :]) - 2.0 * (Z @ SV.T)
    return np.exp(-gamma * dist2) @ alpha + bias


def timed(f, min_seconds):
    start = time.perf_counter()
    result = f()
    reps = 1
    while time.perf_counter() - start < min_seconds:
        result = f()
        reps += 1
    return (time.perf_counter() - start) / reps, result


def blas_threads():
    try:
        import threadpoolctl

        return [p["num_threads"] for p in threadpoolctl.threadpool_info() if p["user_api"] == "blas"]
    except ImportError:
        return []


def samples(path, n, dim):
    # Columns of a dim x n matrix in Octave's order are the rows of an n x dim one.
    return np.fromfile(path, dtype=np.float64).reshape(n, dim)


def main():
    out_dir = sys.argv[1]
    min_seconds = float(sys.argv[3])
    report = {"threads": threads, "blas_threads": blas_threads(), "numpy": np.__version__, "greedy": []}
    with open(os.path.join(out_dir, "cases.txt")) as cases:
        for line in cases:
            fields = line.split()
            if not fields or fields[0] != "greedy":
                continue
            _, name, n, dim, gamma, cost, tol, expected, x_file, y_file = fields
            n, dim, expected = int(n), int(dim), int(expected)
            X = samples(os.path.join(out_dir, x_file), n, dim)
            y = np.fromfile(os.path.join(out_dir, y_file), dtype=np.float64)
            reference = np.fromfile(os.path.join(out_dir, name + "_sv.bin"), dtype=np.float64).astype(np.intp) - 1
            seconds, (alpha, sel, bias) = timed(
                lambda: greedy_fit(X, y, float(gamma), float(cost), float(tol), expected), min_seconds
            )
            report["greedy"].append(
                {"name": name, "seconds": seconds, "n_sel": len(sel),
                 "same_sel": bool(np.array_equal(sel, reference)), "bias": bias}
            )
            print(f"numpy, {threads} threads: greedy {name}: {seconds:.3f} s", flush=True)

    # The prediction data: Z (10 x n_new), SV (10 x n_sv), the model as gamma, bias and
    # the weights, and the decision values of Octave's vectorised form.
    Z = np.fromfile(os.path.join(out_dir, "predict_Z.bin"), dtype=np.float64).reshape(-1, 10)
    SV = np.fromfile(os.path.join(out_dir, "predict_SV.bin"), dtype=np.float64).reshape(-1, 10)
    model = np.fromfile(os.path.join(out_dir, "predict_model.bin"), dtype=np.float64)
    f_ref = np.fromfile(os.path.join(out_dir, "predict_f.bin"), dtype=np.float64)
    seconds, f = timed(lambda: predict(Z, SV, model[0], model[2:], model[1]), min_seconds)
    report["predict"] = {"n_new": Z.shape[0], "n_sv": SV.shape[0], "seconds": seconds,
                         "rel_diff": float(np.max(np.abs(f - f_ref)) / np.max(np.abs(f_ref)))}
    print(f"numpy, {threads} threads: predict {Z.shape[0]} x {SV.shape[0]}: {seconds:.3f} s", flush=True)

    result = sys.argv[4] if len(sys.argv) > 4 else os.path.join(out_dir, f"numpy_{threads}.json")
    with open(result, "w") as out:
        json.dump(report, out, indent=1)


def wide_rows(bench_json):
    """(name, C++ seconds per call, NumPy function) for every wide row in bench.json."""
    with open(bench_json) as f:
        benchmarks = json.load(f)["benchmarks"]
    gen = np.random.default_rng(1)
    rows = []
    for b in benchmarks:
        parts = b["name"].split("/")
        if b.get("run_type", "iteration") != "iteration" or len(parts) < 3 or parts[-1] != "784":
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        args = [int(a) for a in parts[1:]]
        dim = args[-1]
        gamma = 1.0 / dim
        if parts[0] == "BM_KernelColumn":
            n = args[0]
            S = gen.standard_normal((n, dim))
            sq = np.einsum("ij,ij->i", S, S)
            q = S[0]

            def f(S=S, sq=sq, q=q):
                return np.exp(-gamma * ((sq + sq[0]) - 2.0 * (S @ q)))
        elif parts[0] == "BM_CandidateEvaluation":
            n_sel = args[0]
            S = gen.standard_normal((n_sel, dim))
            C = gen.standard_normal((149, dim))
            coef = gen.standard_normal(n_sel + 1)
            y = gen.standard_normal(149)
            sq_s = np.einsum("ij,ij->i", S, S)

            def f(S=S, C=C, coef=coef, y=y, sq_s=sq_s):
                sq_c = np.einsum("ij,ij->i", C, C)
                K = np.exp(-gamma * ((sq_c[:, None] + sq_s[None, :]) - 2.0 * (C @ S.T)))
                r = (coef[0] - y) + K @ coef[1:]
                return int(np.argmax(np.abs(r)))
        elif parts[0] == "BM_Predict":
            n_new, n_sv = args[0], args[1]
            Z = gen.standard_normal((n_new, dim))
            SV = gen.standard_normal((n_sv, dim))
            alpha = gen.standard_normal(n_sv)

            def f(Z=Z, SV=SV, alpha=alpha):
                return predict(Z, SV, gamma, alpha, 0.25)
        else:
            continue
        seconds = b["cpu_time"] * unit
        if rows and rows[-1][0] == b["name"]:  # another repetition: keep the best
            rows[-1] = (b["name"], min(seconds, rows[-1][1]), f)
        else:
            rows.append((b["name"], seconds, f))
    return rows


def best_time(f, min_seconds):
    """The processor time of the shortest of the calls made over at least min_seconds:
    on a shared machine the least disturbed one, without the time spent waiting for a
    processor."""
    start = time.perf_counter()
    best = float("inf")
    while True:
        t = time.process_time()
        f()
        best = min(best, time.process_time() - t)
        if time.perf_counter() - start >= min_seconds:
            return best


def main_wide():
    out_dir = sys.argv[2]
    min_seconds = float(sys.argv[3])
    report = {"threads": 1, "blas_threads": blas_threads(), "numpy": np.__version__, "rows": []}
    print("Wide rows, one thread (784 features; C++: toolbox_bench, NumPy: its BLAS on one thread)")
    print(f"{'row':<36} | {'C++':>10} {'NumPy':>10} | C++/NumPy")
    print("-" * 74)
    for name, cpp_seconds, f in wide_rows(os.path.join(out_dir, "bench.json")):
        seconds = best_time(f, min_seconds)
        report["rows"].append({"name": name, "cpp_seconds": cpp_seconds, "numpy_seconds": seconds})
        print(f"{name:<36} | {cpp_seconds * 1e3:8.2f}ms {seconds * 1e3:8.2f}ms | {cpp_seconds / seconds:.2f}", flush=True)
    print(f"NumPy {np.__version__}, BLAS threads {report['blas_threads']}")
    with open(os.path.join(out_dir, "numpy_wide.json"), "w") as out:
        json.dump(report, out, indent=1)


if __name__ == "__main__":
    main_wide() if wide else main()
