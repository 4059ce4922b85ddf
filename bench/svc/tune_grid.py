#!/usr/bin/python3
"""The data and the grid search of tune_grid_run.

    tune_grid.py split FOLDER [NAME ...]   writes FOLDER/NAME.bin for every data set
    tune_grid.py search FOLDER             GridSearchCV over skm_tune's grid and parts

split reads the CSV files that tune_grid_run exports from Debian's R packages (the
target first, then the features) and Fashion-MNIST, and writes the split that
tune_grid.m reads: the doubles n_train, n_test, d and regression (0 or 1), then the
training samples row by row, their targets, the test samples and theirs.  search
reads FOLDER/NAME.grid, which tune_grid.m writes (the part of every training sample,
the gammas, the costs), and runs GridSearchCV(SVC) for classes, GridSearchCV(
KernelRidge(rbf), alpha = 0.5/cost) for regression, standardising inside every fit,
n_jobs=-1, refit; one line per data set.
"""
import sys
import time

import numpy as np
from sklearn import datasets
from sklearn.kernel_ridge import KernelRidge
from sklearn.model_selection import GridSearchCV, PredefinedSplit
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC

from multiclass_data import csv_rows, every_fourth, fashion, first, vowel


def fashion5k():
    """The first 5000 training images, the first 5000 test images."""
    X, y, Xt, yt = fashion(5000)
    return X, y, Xt[:5000], yt[:5000]


def splits(folder):
    """Name, regression or not, and split of every data set."""
    yield "breast_cancer", 0, lambda: every_fourth(*datasets.load_breast_cancer(return_X_y=True))
    yield "digits", 0, lambda: every_fourth(*datasets.load_digits(return_X_y=True))
    yield "vehicle", 0, lambda: every_fourth(*csv_rows(folder, "vehicle"))
    yield "vowel", 0, lambda: vowel(*csv_rows(folder, "vowel"))
    yield "dna", 0, lambda: first(*csv_rows(folder, "dna"), 2000)
    yield "spam", 0, lambda: every_fourth(*csv_rows(folder, "spam"))
    yield "satellite", 0, lambda: first(*csv_rows(folder, "satellite"), 4435)
    yield "fashion5k", 0, fashion5k
    yield "letter", 0, lambda: first(*csv_rows(folder, "letter"), 16000)
    yield "shuttle", 0, lambda: first(*csv_rows(folder, "shuttle"), 43500)
    yield "concrete", 1, lambda: every_fourth(*csv_rows(folder, "concrete"))
    yield "boston", 1, lambda: every_fourth(*csv_rows(folder, "boston"))


def split(folder, wanted):
    with open(f"{folder}/names", "w") as names:
        for name, regression, make in splits(folder):
            if wanted and name not in wanted:
                continue
            X, y, Xt, yt = make()
            with open(f"{folder}/{name}.bin", "wb") as f:
                np.array([len(y), len(yt), X.shape[1], regression], float).tofile(f)
                for part in (X, y, Xt, yt):
                    np.ascontiguousarray(part, float).tofile(f)
            names.write(name + "\n")


def read_split(folder, name):
    v = np.fromfile(f"{folder}/{name}.bin")
    n, m, d, regression = (int(x) for x in v[:4])
    at = 4
    parts = []
    for rows, cols in ((n, d), (n, 1), (m, d), (m, 1)):
        parts.append(v[at:at + rows * cols].reshape(rows, cols) if cols > 1 else v[at:at + rows])
        at += rows * cols
    return regression, parts


def search(folder):
    with open(f"{folder}/names") as f:
        names = f.read().split()
    for name in names:
        regression, (X, y, Xt, yt) = read_split(folder, name)
        with open(f"{folder}/{name}.grid") as f:
            fold, gammas, costs = [np.array(line.split(), dtype=float) for line in f]
        if regression:
            model, grid = KernelRidge(kernel="rbf"), {"kernelridge__gamma": list(gammas),
                                                      "kernelridge__alpha": list(0.5 / costs)}
        else:
            model, grid = SVC(), {"svc__gamma": list(gammas), "svc__C": list(costs)}
        search = GridSearchCV(make_pipeline(StandardScaler(), model), grid,
                              cv=PredefinedSplit(fold.astype(int) - 1), n_jobs=-1, refit=True,
                              scoring="neg_mean_squared_error" if regression else None)
        started = time.perf_counter()
        search.fit(X, y)
        seconds = time.perf_counter() - started
        predicted = search.predict(Xt)
        best = search.best_estimator_[-1]
        if regression:
            score, size, cost = np.sqrt(np.mean((predicted - yt) ** 2)), len(y), 0.5 / best.alpha
        else:
            score, size, cost = np.mean(predicted == yt), best.n_support_.sum(), best.C
        print(f"{name:<14} {'GridSearchCV':<24} {seconds:8.2f} {best.gamma:10.4g} {cost:7g} {size:6d} "
              f"{score:10.4f}  {'rmse' if regression else 'accuracy'}", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "split":
        split(sys.argv[2], sys.argv[3:])
    else:
        search(sys.argv[2])
