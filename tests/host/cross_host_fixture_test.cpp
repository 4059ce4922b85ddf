// Writes the models that our own host computes for one problem, so that the Octave
// suites can check that Octave's plug-ins compute the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host_support.h"

namespace {

// Every value as a little-endian double, each array preceded by its length.
class FixtureWriter {
public:
    explicit FixtureWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~FixtureWriter() { std::fclose(file_); }
    bool ok() const { return file_ != nullptr; }
    void put(const std::vector<double>& v)
    {
        // The length goes out as a double as well, so the file is one uniform run of doubles: y is
        // 400.0 followed by its 400 values.
        const double count = static_cast<double>(v.size());
        std::fwrite(&count, sizeof count, 1, file_);
        std::fwrite(v.data(), sizeof(double), v.size(), file_);
    }

private:
    std::FILE* file_;
};

TEST(CrossHost, WritesTheModelsOfOneProblem)
{
    const int dim = 3, n = 400, n_new = 50;
    std::vector<double> X, y, Z;
    // Sample i takes the dim consecutive values from X[dim * i] on, which become column i of the
    // matrix. X, y and Z all go into the file, so a reader can use these very inputs without
    // recomputing a sine.
    for (int i = 0; i < n * dim; ++i)
        X.push_back(std::sin(0.731 * i) * std::cos(0.117 * i));
    for (int i = 0; i < n; ++i)
        y.push_back(X[dim * i] + X[dim * i + 1] * X[dim * i + 2] > 0 ? 1.0 : -1.0);
    for (int i = 0; i < n_new * dim; ++i)
        Z.push_back(std::cos(0.377 * i));
    const double gamma = 1.5, cost = 8.0, tol = 0.2;

    std::filesystem::create_directories(FIXTURE_DIR);
    FixtureWriter out(std::string(FIXTURE_DIR) + "/cross_host.bin");
    ASSERT_TRUE(out.ok());
    // Arrays carry no names, so a reader goes by their order: these five scalars, X, y, Z, then
    // four arrays for each trainer, twelve in all. The number of new samples is not among the
    // scalars; it follows from Z, 150 / 3 = 50.
    out.put({double(dim), double(n), gamma, cost, tol});
    out.put(X);
    out.put(y);
    out.put(Z);

    const Array Xa = real_matrix(dim, n, X), ya = real_matrix(n, 1, y), unused = real_matrix(0, 0),
                ga = real_scalar(gamma), ca = real_scalar(cost), ta = real_scalar(tol);
    for (const char* command : {"greedy_train", "sampled_train"}) {
        LoadedPlugin trainer(command);
        const LoadedPlugin::Outcome model = trainer.call(4, args_of(Xa, ya, unused, ga, ca, ta));
        ASSERT_TRUE(model.result.ok) << command;
        const std::vector<double> alpha = model.output(0), sv_index = model.output(1);
        ASSERT_GT(alpha.size(), 10u) << command;
        out.put(alpha);
        out.put(sv_index);
        out.put(model.output(3));

        std::vector<double> sv;
        // Selections count from 1: s = 5 with dim 3 copies X[12] to X[14]. The matrix below has
        // alpha.size() columns, so sv_index must hold as many entries as alpha.
        for (double s : sv_index)
            sv.insert(sv.end(), X.begin() + (size_t(s) - 1) * dim, X.begin() + size_t(s) * dim);
        LoadedPlugin predict("kernel_predict");
        const Array Za = real_matrix(dim, n_new, Z), sva = real_matrix(dim, alpha.size(), sv),
                    aa = real_matrix(alpha.size(), 1, alpha), ba = real_scalar(model.output(3).at(0));
        const LoadedPlugin::Outcome decision = predict.call(1, args_of(Za, sva, unused, unused, ga, aa, ba));
        ASSERT_TRUE(decision.result.ok);
        out.put(decision.output(0));
    }
}

}  // namespace
