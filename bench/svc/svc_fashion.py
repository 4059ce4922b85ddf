#!/usr/bin/python3
"""Scikit-learn's SVC on Fashion-MNIST subsets, the peer of bench/svc/skm_fashion.m.

    bench/svc/svc_fashion.py N [N ...]

For every N: the first N training images, features standardised by their mean and
standard deviation, SVC(C=10, gamma='scale') (one-vs-one, libsvm), evaluated on all
10000 test images.  Prints one line per N: fit and predict seconds, test accuracy,
number of support vectors.  The toolbox's script reads the same files and takes the
same subsets, so the two lines of a size describe the same split.
"""
import gzip
import sys
import time

import numpy as np
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC

DATA = "/usr/share/datasets/fashion-mnist"


def read_idx(name):
    with gzip.open(f"{DATA}/{name}-ubyte.gz", "rb") as f:
        data = f.read()
    ndim = data[3]
    dims = [int.from_bytes(data[4 + 4 * k:8 + 4 * k], "big") for k in range(ndim)]
    return np.frombuffer(data, np.uint8, offset=4 + 4 * ndim).reshape(dims)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [5000, 10000, 20000]
    X = read_idx("train-images-idx3").reshape(60000, -1).astype(float)
    y = read_idx("train-labels-idx1")
    Xt = read_idx("t10k-images-idx3").reshape(10000, -1).astype(float)
    yt = read_idx("t10k-labels-idx1")
    print(f"{'n_train':>8} {'fit_s':>8} {'predict_s':>10} {'total_s':>8} {'accuracy':>9} {'n_sv':>6}  SVC(C=10, gamma='scale'), standardised")
    for n in sizes:
        start = time.perf_counter()
        scaler = StandardScaler().fit(X[:n])
        svc = SVC(C=10, gamma="scale").fit(scaler.transform(X[:n]), y[:n])
        fit_s = time.perf_counter() - start
        start = time.perf_counter()
        accuracy = np.mean(svc.predict(scaler.transform(Xt)) == yt)
        predict_s = time.perf_counter() - start
        print(f"{n:8d} {fit_s:8.1f} {predict_s:10.1f} {fit_s + predict_s:8.1f} {accuracy:9.4f} {svc.n_support_.sum():6d}",
              flush=True)


if __name__ == "__main__":
    main()
