#!/usr/bin/python3
"""Multi-class data sets of several shapes, split once, and scikit-learn's SVC on them.

    bench/svc/multiclass_data.py FOLDER [NAME ...]

FOLDER holds the CSV files that multiclass_run exports from Debian's r-cran-mlbench
(letter.csv, satellite.csv, vehicle.csv, vowel.csv, dna.csv: the class code, then
the features).  For every data set this writes FOLDER/NAME.bin, the split that
skm_multiclass.m reads (the doubles n_train, n_test, d, then the training samples
row by row, their labels, the test samples and their labels), and fits
SVC(C=10, gamma='scale') on standardised features (libsvm, one-vs-one, one thread).
One line per data set on standard output and in FOLDER/svc.tsv: name, shape, fit and
predict seconds, accuracy, support vectors.
"""
import csv
import gzip
import sys
import time

import numpy as np
from sklearn import datasets
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC

FASHION = "/usr/share/datasets/fashion-mnist"


def every_fourth(X, y):
    """Every fourth sample (the 4th, 8th, ...) is a test sample, the others train."""
    test = np.arange(len(y)) % 4 == 3
    return X[~test], y[~test], X[test], y[test]


def csv_rows(folder, name):
    with open(f"{folder}/{name}.csv") as f:
        rows = np.array([[float(v) for v in r] for r in csv.reader(f)])
    return rows[:, 1:], rows[:, 0]


def first(X, y, n_train):
    return X[:n_train], y[:n_train], X[n_train:], y[n_train:]


def fashion(n_train):
    def read(name):
        with gzip.open(f"{FASHION}/{name}-ubyte.gz", "rb") as f:
            data = f.read()
        ndim = data[3]
        dims = [int.from_bytes(data[4 + 4 * k:8 + 4 * k], "big") for k in range(ndim)]
        return np.frombuffer(data, np.uint8, offset=4 + 4 * ndim).reshape(dims[0], -1).astype(float)
    X, y = read("train-images-idx3"), read("train-labels-idx1").ravel()
    return X[:n_train], y[:n_train], read("t10k-images-idx3"), read("t10k-labels-idx1").ravel()


def splits(folder):
    """Name and split of every data set, smallest first."""
    yield "iris", lambda: every_fourth(*datasets.load_iris(return_X_y=True))
    yield "wine", lambda: every_fourth(*datasets.load_wine(return_X_y=True))
    yield "vehicle", lambda: every_fourth(*csv_rows(folder, "vehicle"))
    # The vowels of speakers 0-7 train, of speakers 8-14 test (the first column).
    yield "vowel", lambda: vowel(*csv_rows(folder, "vowel"))
    yield "digits", lambda: every_fourth(*datasets.load_digits(return_X_y=True))
    yield "dna", lambda: first(*csv_rows(folder, "dna"), 2000)
    yield "satellite", lambda: first(*csv_rows(folder, "satellite"), 4435)
    yield "letter", lambda: first(*csv_rows(folder, "letter"), 16000)
    yield "fashion10k", lambda: fashion(10000)


def vowel(X, y):
    train = X[:, 0] < 8
    return X[train, 1:], y[train], X[~train, 1:], y[~train]


def main():
    folder = sys.argv[1]
    wanted = sys.argv[2:]
    print(f"{'data':>10} {'n_train':>8} {'n_test':>7} {'d':>4} {'classes':>7} {'fit_s':>8} {'predict_s':>9} "
          f"{'accuracy':>8} {'n_sv':>6}  SVC(C=10, gamma='scale'), standardised, one thread")
    with open(f"{folder}/svc.tsv", "w") as out:
        for name, split in splits(folder):
            if wanted and name not in wanted:
                continue
            X, y, Xt, yt = split()
            with open(f"{folder}/{name}.bin", "wb") as f:
                np.array([len(y), len(yt), X.shape[1]], float).tofile(f)
                for part in (X, y, Xt, yt):
                    np.ascontiguousarray(part, float).tofile(f)
            start = time.perf_counter()
            scaler = StandardScaler().fit(X)
            svc = SVC(C=10, gamma="scale").fit(scaler.transform(X), y)
            fit_s = time.perf_counter() - start
            start = time.perf_counter()
            accuracy = np.mean(svc.predict(scaler.transform(Xt)) == yt)
            predict_s = time.perf_counter() - start
            line = (name, len(y), len(yt), X.shape[1], len(np.unique(y)), fit_s, predict_s, accuracy,
                    svc.n_support_.sum())
            print("%10s %8d %7d %4d %7d %8.2f %9.2f %8.4f %6d" % line, flush=True)
            out.write("\t".join(str(v) for v in line) + "\n")
            out.flush()


if __name__ == "__main__":
    main()
