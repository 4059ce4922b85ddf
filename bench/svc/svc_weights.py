#!/usr/bin/python3
"""Scikit-learn's SVC on imbalanced data, the peer of bench/svc/skm_weights.m.

    bench/svc/svc_weights.py FOLDER

For the insurance and the synthetic set of FOLDER (bench/svc/weights_run writes them):
SVC(C, gamma='scale') on standardised features, without weights and with
class_weight='balanced', at C 1 and 10; the balanced accuracy on the test set (the
mean of the two classes' recalls), the support vectors and the wall time of fit and
prediction.
"""
import os
import sys
import time

import numpy as np
from sklearn.metrics import balanced_accuracy_score
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC


def main():
    folder = sys.argv[1]
    print("%-10s %-9s %4s %9s %6s %7s" % ("data", "weights", "C", "balanced", "n_sv", "time_s"))
    for name in ("ticdata", "synthetic"):
        train = np.loadtxt(os.path.join(folder, name + "_train.csv"), delimiter=",")
        test = np.loadtxt(os.path.join(folder, name + "_test.csv"), delimiter=",")
        scale = StandardScaler().fit(train[:, :-1])
        for weights in (None, "balanced"):
            for C in (1, 10):
                start = time.time()
                model = SVC(C=C, gamma="scale", class_weight=weights).fit(scale.transform(train[:, :-1]), train[:, -1])
                predicted = model.predict(scale.transform(test[:, :-1]))
                seconds = time.time() - start
                print("%-10s %-9s %4d %9.4f %6d %7.2f" % (name, weights or "none", C,
                                                          balanced_accuracy_score(test[:, -1], predicted),
                                                          len(model.support_), seconds))


if __name__ == "__main__":
    main()
