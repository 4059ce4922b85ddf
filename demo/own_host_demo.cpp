// The demo through our own host, for machines without GNU Octave: the same data, split,
// standardisation, parameters and fits as octave/demo.m, printed as the same table.
//   own_host_demo PLUGIN_DIR DATA_CSV
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host.h"

namespace {

struct DataSet {
    // Both counts come from the header line, and read_data holds the rest of the file to them: X
    // ends up with dim * n values and y with n.
    int dim = 0, n = 0;
    std::vector<double> X, y;  // one sample per column; y is -1 (malignant) or +1
};

// Header "n_samples,n_features,...", then the features and a 0/1 class per line.
DataSet read_data(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("data set not found: " + path + " (install python3-sklearn)");
    DataSet d;
    std::string line;
    std::getline(in, line);
    // Samples come before features in the header: "569,30,..." gives n = 569 and dim = 30, and
    // whatever follows these two numbers is ignored.
    std::sscanf(line.c_str(), "%d,%d", &d.n, &d.dim);
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        std::vector<double> row;
        while (std::getline(fields, field, ','))
            row.push_back(std::stod(field));
        // With 30 features a line must have 31 fields. The check has to come before the insert
        // below, which takes the last field for the class; a blank line has no fields and is
        // refused here too.
        if (static_cast<int>(row.size()) != d.dim + 1)
            throw std::runtime_error("malformed line in " + path);
        d.X.insert(d.X.end(), row.begin(), row.end() - 1);
        // Class 0 becomes -1 and class 1 becomes +1, the two values that main compares predictions
        // with.
        d.y.push_back(2 * row.back() - 1);
    }
    if (static_cast<int>(d.y.size()) != d.n)
        throw std::runtime_error("wrong sample count in " + path);
    return d;
}

// The permutation that sorts the keys of the minimal standard generator from seed 2024.
std::vector<int> fixed_order(int n)
{
    std::vector<long long> key(n);
    long long x = 2024;
    // The first key is 16807 * 2024 = 34017368. A product stays below 2^46, so long long holds it
    // before the remainder is taken. The keys do not repeat within the generator's period, so the
    // sort meets no ties and gives the same order with any standard library.
    for (int i = 0; i < n; ++i)
        key[i] = x = 16807 * x % 2147483647;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key[a] < key[b]; });
    return order;
}

struct Owned {
    // The array is destroyed together with its Owned. A copy would hold the same pointer and
    // destroy it a second time, so call hands out pointers to Owned instead of values.
    mxArray* a;
    explicit Owned(mxArray* array) : a(array) {}
    ~Owned() { mxDestroyArray(a); }
};

mxArray* matrix(int rows, int cols, const double* values)
{
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    // Values are in column order, as mxArray stores them, so one sample per column copies straight
    // across. For 0 x 0 the range is empty and a null pointer is fine.
    std::copy(values, values + size_t(rows) * cols, mxGetPr(a));
    return a;
}

mxArray* scalar(double v) { return matrix(1, 1, &v); }

// Calls a plug-in; throws on a host error.
std::vector<Owned*> call(ownhost::Plugin* plugin, int nlhs, std::vector<const mxArray*> args)
{
    std::vector<mxArray*> out(nlhs, nullptr);
    const ownhost::CallResult r = ownhost::call_plugin(plugin, nlhs, out.data(), int(args.size()), args.data());
    if (!r.ok)
        throw std::runtime_error(r.error_id + ": " + r.error_message);
    // Ownership of the results passes to the caller, who must delete each Owned.
    std::vector<Owned*> owned;
    for (mxArray* a : out)
        owned.push_back(new Owned(a));
    return owned;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN_DIR DATA_CSV\n", argv[0]);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const DataSet d = read_data(argv[2]);
        const std::vector<int> order = fixed_order(d.n);
        // The first n_test entries of the shuffled order are the test part and the rest the
        // training part: 569 samples give lround(170.7) = 171 and 398.
        const int n_test = static_cast<int>(std::lround(0.3 * d.n));
        const std::vector<int> test(order.begin(), order.begin() + n_test);
        const std::vector<int> train(order.begin() + n_test, order.end());

        // Standardise by the training part's mean and (n - 1) standard deviation.
        auto part = [&](const std::vector<int>& idx, std::vector<double>* X, std::vector<double>* y) {
            for (int i : idx) {
                X->insert(X->end(), d.X.begin() + size_t(i) * d.dim, d.X.begin() + size_t(i + 1) * d.dim);
                y->push_back(d.y[i]);
            }
        };
        std::vector<double> Xtr, ytr, Xte, yte;
        part(train, &Xtr, &ytr);
        part(test, &Xte, &yte);
        const int ntr = int(train.size());
        for (int k = 0; k < d.dim; ++k) {
            double mean = 0, var = 0;
            for (int i = 0; i < ntr; ++i)
                mean += Xtr[size_t(i) * d.dim + k];
            mean /= ntr;
            for (int i = 0; i < ntr; ++i)
                var += std::pow(Xtr[size_t(i) * d.dim + k] - mean, 2);
            const double sd = std::sqrt(var / (ntr - 1));
            // Mean and deviation are complete before this loop overwrites Xtr. The test samples
            // are scaled by the same two numbers, so nothing about them enters the preparation.
            for (std::vector<double>* X : {&Xtr, &Xte})
                for (size_t i = 0; i * d.dim < X->size(); ++i)
                    (*X)[i * d.dim + k] = ((*X)[i * d.dim + k] - mean) / sd;
        }

        const double gamma = 1.0 / d.dim, cost = 1.0;
        std::printf("breast cancer data: %d features, %d training and %d test samples; gamma %.4g, cost %g\n\n",
                    d.dim, ntr, n_test, gamma, cost);
        std::printf("%-14s %6s %6s %10s %9s\n", "trainer", "tol", "n_sv", "time (s)", "accuracy");

        ownhost::Plugin* predict = ownhost::load_plugin(dir + "/kernel_predict.so");
        const Owned Xa(matrix(d.dim, ntr, Xtr.data())), ya(matrix(ntr, 1, ytr.data())),
            Za(matrix(d.dim, n_test, Xte.data())), none(matrix(0, 0, nullptr)), ga(scalar(gamma)),
            ca(scalar(cost));
        for (const char* command : {"greedy_train", "sampled_train"}) {
            for (double tol : {0.99, 0.8, 0.5, 0.3, 0.1, 0.01}) {
                // A fresh load for every fit, so that sampled_train starts its generator afresh.
                ownhost::Plugin* trainer = ownhost::load_plugin(dir + "/" + command + ".so");
                const Owned ta(scalar(tol));
                const auto start = std::chrono::steady_clock::now();
                // The arguments follow the trainer's positions, with [] in the third, which it
                // does not read. Of the four results the demo uses the weights (0), the numbers of
                // the selected samples (1) and the bias (3). Only this call is timed, not the
                // loading.
                std::vector<Owned*> model = call(trainer, 4, {Xa.a, ya.a, none.a, ga.a, ca.a, ta.a});
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The model is still read below, so its arrays must not depend on the trainer
                // staying loaded.
                ownhost::unload_plugin(trainer);

                const int n_sv = static_cast<int>(mxGetM(model[0]->a));
                std::vector<double> sv;
                for (int j = 0; j < n_sv; ++j) {
                    // Selected samples are numbered from 1, as in Octave: number 1 is column 0 of
                    // Xtr.
                    const size_t s = static_cast<size_t>(mxGetPr(model[1]->a)[j]) - 1;
                    sv.insert(sv.end(), Xtr.begin() + s * d.dim, Xtr.begin() + (s + 1) * d.dim);
                }
                const Owned sva(matrix(d.dim, n_sv, sv.data()));
                // The support vectors are the standardised training columns just gathered, in the
                // order of the weights in model[0]; both must keep that order for each weight to
                // meet its own vector.
                std::vector<Owned*> f = call(predict, 1, {Za.a, sva.a, none.a, none.a, ga.a, model[0]->a, model[3]->a});
                int correct = 0;
                // A value above 0 predicts +1 and anything else, exactly 0 included, predicts -1.
                for (int i = 0; i < n_test; ++i)
                    correct += (mxGetPr(f[0]->a)[i] > 0 ? 1.0 : -1.0) == yte[i];
                std::printf("%-14s %6g %6d %10.4f %9.4f\n", command, tol, n_sv, seconds, double(correct) / n_test);
                for (Owned* o : model)
                    delete o;
                delete f[0];
            }
        }
        ownhost::unload_plugin(predict);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "own_host_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
