#!/usr/bin/python3
"""NumPy peer of the greedy fit and of prediction, timed by scripts/bench.

usage: numpy_peer.py OUT_DIR THREADS MIN_SECONDS [RESULT_FILE]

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
"""
import json
import os
import sys
import time

threads = int(sys.argv[2])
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


if __name__ == "__main__":
    main()
