#!/usr/bin/python3
"""NumPy peer of the greedy fit and of prediction, timed by scripts/bench.

usage: numpy_peer.py [--former] [--narrow] OUT_DIR THREADS MIN_SECONDS [RESULT_FILE]
       numpy_peer.py --wide OUT_DIR MIN_SECONDS

Reads the greedy cases of OUT_DIR/cases.txt and the prediction data that run_bench.m
wrote, times each fit and the prediction over repeats of at least MIN_SECONDS, and
writes RESULT_FILE (default OUT_DIR/numpy_THREADS.json).  OpenBLAS and numexpr get
THREADS threads (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS and NUMEXPR_NUM_THREADS are set
before they load); the count, version and processor kernel that OpenBLAS reports are
recorded and printed.  --narrow leaves out the cases of more than 10 features.

The fit is the algorithm of octave/greedy_fit_reference.m as a careful NumPy user
writes it, with no temporary of the fit's sizes in the loop:
  - the kernel column: one BLAS matrix-vector product over the samples (a row each,
    contiguous) into a buffer, and the element-wise steps in place (out=) straight
    into the cache's column (the cache in column order, so its first k columns are
    one contiguous block);
  - the inverse of the bordered system in a buffer of the largest order: w = H a by
    np.matmul on its leading block (BLAS with the buffer's stride), the rank-one
    growth H += c w w' by OpenBLAS's cblas_dger in place on that block;
  - all residuals as one BLAS matrix-vector product over the cache's first k columns
    into a buffer, then |(b - y) + r| in place.
The products and the rank-one update run on OpenBLAS's threads.  The element-wise
passes run threaded (numexpr) only where that pays: passes of at least
THREADED_PASS values, which prediction's blocks are.  A fit's passes are one value
per sample (20000 at most here, 160 kB): on this machine numexpr's call costs more
than it saves there (its exponential of 20000 values on 4 threads took as long as
NumPy's on one, its absolute value 3 to 4 times as long), and a Python thread pool
over NumPy's ufuncs was slower still.  The search for the largest residual
(np.argmax) stays on one thread: NumPy has no threaded reduction and numexpr no
arg-reduction; so do the O(k) steps between the passes (gathering a, the new row and
column of H, the coefficients).

Prediction works on blocks of PREDICT_BLOCK new samples: one BLAS product into a block
buffer, the exponential in place in it (numexpr on the run's threads when there are
several) and one BLAS matrix-vector product.

The former peer (H += np.outer(c * w, w), which writes a k x k temporary at every
selection, np.dot on strided views, a whole n_new x n_sv matrix and NumPy's one-thread
element-wise operations) is timed too with --former and recorded under "former"; its rows
are labelled so in the tables.

With --wide it times, on one thread, the NumPy forms of the loops that toolbox_bench
times at 784 features (the rows BM_*/.../784 of OUT_DIR/bench.json): a kernel row, the
sampled trainer's candidate evaluation and prediction, on standard normal data of the
same sizes, and prints them beside the C++ times with the ratio; it writes
OUT_DIR/numpy_wide.json.  Both sides are one thread, so both count processor time
(Google Benchmark's CPU time, Python's process_time), which leaves out the time spent
waiting for a processor on a shared machine, and the least disturbed call (NumPy) or
repetition (C++, with --benchmark_repetitions).  The C++ side forms every distance in
its fixed order without fused multiply-adds; NumPy's BLAS is free to use them.
"""
import ctypes
import json
import os
import sys
import time

wide = sys.argv[1] == "--wide"
flags = {a for a in sys.argv[1:3] if a in ("--former", "--narrow")}
former, narrow = "--former" in flags, "--narrow" in flags
args = sys.argv[2:] if wide else sys.argv[1 + len(flags):]
threads = 1 if wide else int(args[1])
for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "NUMEXPR_NUM_THREADS"):
    os.environ[variable] = str(threads)

import numexpr as ne  # noqa: E402  (after the thread counts are set)
import numpy as np  # noqa: E402
import threadpoolctl  # noqa: E402

ne.set_num_threads(threads)

# OpenBLAS kernels for processors with AVX2 and fused multiply-adds, as this one has;
# any other is a generic or older kernel, which the run reports.
AVX2_KERNELS = {"haswell", "zen", "skylakex", "cooperlake", "sapphirerapids"}


def openblas():
    """The OpenBLAS that NumPy loaded: its threadpoolctl record and its library."""
    for p in threadpoolctl.threadpool_info():
        if p["internal_api"] == "openblas":
            return p, ctypes.CDLL(p["filepath"])
    raise SystemExit("numpy_peer.py: NumPy is not linked with OpenBLAS")


BLAS_INFO, BLAS_LIBRARY = openblas()
CBLAS_ROW_MAJOR = 101
_dger = BLAS_LIBRARY.cblas_dger
_dger.restype = None
_dger.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_double, ctypes.c_void_p, ctypes.c_int,
                  ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]


def rank_one_update(c, w, H):
    """H += c w w' in place: H is a leading block of a row-major buffer, w contiguous."""
    assert H.flags.c_contiguous or (H.strides[1] == 8 and H.strides[0] >= 8 * H.shape[1])
    m = w.shape[0]
    _dger(CBLAS_ROW_MAJOR, m, m, c, w.ctypes.data, 1, w.ctypes.data, 1, H.ctypes.data, H.strides[0] // 8)


def blas_record():
    corename = BLAS_LIBRARY.openblas_get_corename
    corename.restype = ctypes.c_char_p
    core = corename().decode()
    return {"library": os.path.basename(BLAS_INFO["filepath"]), "version": BLAS_INFO["version"],
            "threads": BLAS_INFO["num_threads"], "threading": BLAS_INFO["threading_layer"], "kernel": core,
            "kernel_for_this_processor": core.lower() in AVX2_KERNELS, "numexpr_threads": ne.nthreads}


def blas_text(b):
    fit = "the AVX2 kernel for this processor" if b["kernel_for_this_processor"] else "NOT AN AVX2 KERNEL"
    return (f"NumPy {np.__version__}, OpenBLAS {b['version']} ({b['threading']}), kernel {b['kernel']} ({fit}), "
            f"{b['threads']} BLAS threads, numexpr {ne.__version__} on {b['numexpr_threads']} threads")


def first_selection(H_buffer, coef, delta, y_s):
    """The inverse of [0 1; 1 delta] and the coefficients of the first selection."""
    H_buffer[:2, :2] = [[-delta, 1.0], [1.0, 0.0]]
    coef[:2] = [y_s, 0.0]


def grow_border(H_buffer, coef, k, c, w, y_selected, y_s):
    """The new row, column and corner of the inverse, H already updated by c w w', and
    the coefficients, when selection k joins the k earlier ones."""
    H_buffer[k + 1, : k + 1] = -c * w
    H_buffer[: k + 1, k + 1] = H_buffer[k + 1, : k + 1]
    H_buffer[k + 1, k + 1] = c
    e = (w[1:] @ y_selected - y_s) * c
    coef[: k + 1] += e * w
    coef[k + 1] = -e


def greedy_fit(X, y, gamma, cost, tol, max_sel):
    """X: n x dim, one sample a row.  Returns (alpha, selections 0-based, bias)."""
    n = X.shape[0]
    max_sel = min(max_sel, n, 5999)
    sq = np.einsum("ij,ij->i", X, X)
    diagonal = 0.5 / cost
    cache = np.empty((n, max_sel), order="F")  # column k: selection k against every sample
    H_buffer = np.empty((max_sel + 1, max_sel + 1))  # the inverse: its leading block
    sel = np.empty(max_sel, dtype=np.intp)
    coef = np.zeros(max_sel + 1)
    a = np.empty(max_sel + 1)
    w = np.empty(max_sel + 1)
    products = np.empty(n)
    r = np.empty(n)
    magnitude = np.abs(y)  # |r| with r = -y before any selection
    neg_gamma = -gamma

    s = int(np.argmax(magnitude))
    m = magnitude[s]
    k = 0
    while k < max_sel and m >= tol and s not in sel[:k]:
        col = cache[:, k]
        np.matmul(X, X[s], out=products)
        # exp(-gamma * ((sq + sq[s]) - 2 x'x_s)) in place, in that order
        np.add(sq, sq[s], out=col)
        np.multiply(products, 2.0, out=products)
        np.subtract(col, products, out=col)
        np.multiply(col, neg_gamma, out=col)
        np.exp(col, out=col)
        col[s] += diagonal
        delta = col[s]
        if k == 0:
            first_selection(H_buffer, coef, delta, y[s])
        else:
            H = H_buffer[: k + 1, : k + 1]
            ak, wk = a[: k + 1], w[: k + 1]
            ak[0] = 1.0
            np.take(col, sel[:k], out=ak[1:])
            np.matmul(H, ak, out=wk)
            c = 1.0 / (delta - ak @ wk)
            rank_one_update(c, wk, H)
            grow_border(H_buffer, coef, k, c, wk, y[sel[:k]], y[s])
        sel[k] = s
        k += 1
        np.matmul(cache[:, :k], coef[1 : k + 1], out=r)
        np.subtract(coef[0], y, out=magnitude)
        np.add(magnitude, r, out=magnitude)
        np.abs(magnitude, out=magnitude)
        magnitude[sel[: k - 1]] = 0.0  # earlier selections solve their own equations
        s = int(np.argmax(magnitude))
        m = magnitude[s]
    return coef[1 : k + 1].copy(), sel[:k].copy(), coef[0]


def greedy_fit_former(X, y, gamma, cost, tol, max_sel):
    """The former peer, kept for its labelled rows: a k x k temporary per selection."""
    n = X.shape[0]
    max_sel = min(max_sel, n, 5999)
    sq = np.einsum("ij,ij->i", X, X)
    diagonal = 0.5 / cost
    cache = np.empty((n, max_sel), order="F")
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
            first_selection(H_buffer, coef, delta, y[s])
        else:
            H = H_buffer[: k + 1, : k + 1]
            a = np.concatenate(([1.0], col[sel[:k]]))
            w = H @ a
            c = 1.0 / (delta - a @ w)
            H += np.outer(c * w, w)
            grow_border(H_buffer, coef, k, c, w, y[sel[:k]], y[s])
        sel[k] = s
        k += 1
        r = (coef[0] - y) + cache[:, :k] @ coef[1 : k + 1]
        r[sel[: k - 1]] = 0.0
        s = int(np.argmax(np.abs(r)))
        m = abs(r[s])
    return coef[1 : k + 1].copy(), sel[:k].copy(), coef[0]


PREDICT_BLOCK = 256
THREADED_PASS = 1 << 17


def predict(Z, SV, gamma, alpha, bias):
    """Decision values of the rows of Z, PREDICT_BLOCK rows at a time: squared distances
    from norms and one product, the exponential in place."""
    z_sq = np.einsum("ij,ij->i", Z, Z)
    sv_sq = np.einsum("ij,ij->i", SV, SV)
    f = np.empty(Z.shape[0])
    rows = min(PREDICT_BLOCK, Z.shape[0])
    block, norms = np.empty((rows, SV.shape[0])), np.empty((rows, SV.shape[0]))
    neg_gamma = -gamma
    threaded = threads > 1 and block.size >= THREADED_PASS
    for first in range(0, Z.shape[0], PREDICT_BLOCK):
        part = slice(first, min(first + PREDICT_BLOCK, Z.shape[0]))
        P = block[: part.stop - first]
        np.matmul(Z[part], SV.T, out=P)
        z_part = z_sq[part, None]
        if threaded:
            ne.evaluate("exp(neg_gamma * ((z_part + sv_sq) - 2.0 * P))", out=P)
        else:
            N = norms[: part.stop - first]
            np.add(z_part, sv_sq, out=N)
            np.multiply(P, 2.0, out=P)
            np.subtract(N, P, out=P)
            np.multiply(P, neg_gamma, out=P)
            np.exp(P, out=P)
        np.matmul(P, alpha, out=f[part])
    f += bias
    return f


def predict_former(Z, SV, gamma, alpha, bias):
    """The former peer: the whole n_new x n_sv matrix, NumPy's one-thread exponential."""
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


def samples(path, n, dim):
    # Columns of a dim x n matrix in Octave's order are the rows of an n x dim one.
    return np.fromfile(path, dtype=np.float64).reshape(n, dim)


def main():
    out_dir = args[0]
    min_seconds = float(args[2])
    blas = blas_record()
    print(f"numpy, {threads} threads: {blas_text(blas)}", flush=True)
    report = {"threads": threads, "blas": blas, "numpy": np.__version__, "greedy": []}
    if former:
        report["former"] = {"greedy": []}
    peers = [("greedy", greedy_fit, report)]
    if former:
        peers.append(("former greedy", greedy_fit_former, report["former"]))
    with open(os.path.join(out_dir, "cases.txt")) as cases:
        for line in cases:
            fields = line.split()
            if not fields or fields[0] != "greedy":
                continue
            _, name, n, dim, gamma, cost, tol, expected, x_file, y_file = fields
            n, dim, expected = int(n), int(dim), int(expected)
            if narrow and dim > 10:
                continue
            X = samples(os.path.join(out_dir, x_file), n, dim)
            y = np.fromfile(os.path.join(out_dir, y_file), dtype=np.float64)
            reference = np.fromfile(os.path.join(out_dir, name + "_sv.bin"), dtype=np.float64).astype(np.intp) - 1
            for label, fit, into in peers:
                seconds, (alpha, sel, bias) = timed(
                    lambda: fit(X, y, float(gamma), float(cost), float(tol), expected), min_seconds
                )
                into["greedy"].append(
                    {"name": name, "seconds": seconds, "n_sel": len(sel),
                     "same_sel": bool(np.array_equal(sel, reference)), "bias": bias}
                )
                same = "same selections" if np.array_equal(sel, reference) else "SELECTIONS DIFFER"
                print(f"numpy, {threads} threads: {label} {name}: {seconds:.3f} s, {same}", flush=True)

    # The prediction data: Z (10 x n_new), SV (10 x n_sv), the model as gamma, bias and
    # the weights, and the decision values of Octave's vectorised form.
    Z = np.fromfile(os.path.join(out_dir, "predict_Z.bin"), dtype=np.float64).reshape(-1, 10)
    SV = np.fromfile(os.path.join(out_dir, "predict_SV.bin"), dtype=np.float64).reshape(-1, 10)
    model = np.fromfile(os.path.join(out_dir, "predict_model.bin"), dtype=np.float64)
    f_ref = np.fromfile(os.path.join(out_dir, "predict_f.bin"), dtype=np.float64)
    predictors = [("predict", predict, report)]
    if former:
        predictors.append(("former predict", predict_former, report["former"]))
    for label, f_of, into in predictors:
        seconds, f = timed(lambda: f_of(Z, SV, model[0], model[2:], model[1]), min_seconds)
        into["predict"] = {"n_new": Z.shape[0], "n_sv": SV.shape[0], "seconds": seconds,
                           "rel_diff": float(np.max(np.abs(f - f_ref)) / np.max(np.abs(f_ref)))}
        print(f"numpy, {threads} threads: {label} {Z.shape[0]} x {SV.shape[0]}: {seconds:.3f} s", flush=True)

    result = args[3] if len(args) > 3 else os.path.join(out_dir, f"numpy_{threads}.json")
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
        sizes = [int(a) for a in parts[1:]]
        dim = sizes[-1]
        gamma = 1.0 / dim
        if parts[0] == "BM_KernelColumn":
            n = sizes[0]
            S = gen.standard_normal((n, dim))
            sq = np.einsum("ij,ij->i", S, S)
            q = S[0]

            def f(S=S, sq=sq, q=q):
                return np.exp(-gamma * ((sq + sq[0]) - 2.0 * (S @ q)))
        elif parts[0] == "BM_CandidateEvaluation":
            n_sel = sizes[0]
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
            n_new, n_sv = sizes[0], sizes[1]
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
    out_dir = args[0]
    min_seconds = float(args[1])
    blas = blas_record()
    report = {"threads": 1, "blas": blas, "numpy": np.__version__, "rows": []}
    print("Wide rows, one thread each side (784 features; C++: toolbox_bench, NumPy: OpenBLAS on one thread)")
    print(f"{'row':<36} | {'C++':>10} {'NumPy':>10} | C++/NumPy")
    print("-" * 74)
    for name, cpp_seconds, f in wide_rows(os.path.join(out_dir, "bench.json")):
        seconds = best_time(f, min_seconds)
        report["rows"].append({"name": name, "cpp_seconds": cpp_seconds, "numpy_seconds": seconds})
        print(f"{name:<36} | {cpp_seconds * 1e3:8.2f}ms {seconds * 1e3:8.2f}ms | {cpp_seconds / seconds:.2f}", flush=True)
    print(blas_text(blas))
    with open(os.path.join(out_dir, "numpy_wide.json"), "w") as out:
        json.dump(report, out, indent=1)


if __name__ == "__main__":
    main_wide() if wide else main()
