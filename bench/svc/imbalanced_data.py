#!/usr/bin/python3
"""A synthetic imbalanced set, the peer of the insurance data in bench/svc/weights_run.

    bench/svc/imbalanced_data.py FOLDER

Writes synthetic_train.csv and synthetic_test.csv (4000 samples each, one a row: 10
features, then the class 1 or 0).  About 5 % are positives: their first three features
are shrunk to 0.8 and shifted by 1, their fourth is 1.5 |z|; every other feature of
both classes is standard normal, so the classes overlap.
"""
import os
import sys

import numpy as np


def sample(rng, n):
    y = (rng.rand(n) < 0.05).astype(float)
    X = rng.randn(n, 10)
    positive = y == 1
    X[positive, :3] = 0.8 * X[positive, :3] + 1.0
    X[positive, 3] = 1.5 * np.abs(X[positive, 3])
    return np.column_stack([X, y])


def main():
    rng = np.random.RandomState(7)
    for part in ("train", "test"):
        np.savetxt(os.path.join(sys.argv[1], "synthetic_%s.csv" % part), sample(rng, 4000), delimiter=",",
                   fmt="%.17g")


if __name__ == "__main__":
    main()
