#!/usr/bin/python3
"""GridSearchCV(SVC) over the grid and parts that tune_bench.m used, all cores.

    tune_svc.py FOLDER NAME ...

Reads FOLDER/NAME.grid (held-out mask, parts of the training samples, gamma and C
values); standardises inside every fit (a pipeline), refits the best on all
training samples and prints its time and held-out accuracy.
"""
import sys
import time

import numpy as np
from sklearn import datasets
from sklearn.model_selection import GridSearchCV, PredefinedSplit
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC

LOADERS = {"iris": datasets.load_iris, "wine": datasets.load_wine,
           "breast_cancer": datasets.load_breast_cancer, "digits": datasets.load_digits}


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    for name in names:
        with open(f"{folder}/{name}.grid") as f:
            held, fold, gammas, costs = [np.array(line.split(), dtype=float) for line in f]
        X, y = LOADERS[name](return_X_y=True)
        held = held.astype(bool)
        search = GridSearchCV(make_pipeline(StandardScaler(), SVC()),
                              {"svc__gamma": list(gammas), "svc__C": list(costs)},
                              cv=PredefinedSplit(fold.astype(int) - 1), n_jobs=-1, refit=True)
        started = time.perf_counter()
        search.fit(X[~held], y[~held])
        seconds = time.perf_counter() - started
        accuracy = np.mean(search.predict(X[held]) == y[held])
        svc = search.best_estimator_[-1]
        print(f"{name:<14} {'GridSearchCV(SVC)':<22} {seconds:8.2f} {svc.gamma:10.4g} {svc.C:6g} "
              f"{svc.n_support_.sum():6d} {accuracy:9.4f}")


if __name__ == "__main__":
    main()
