// The bits of a few fits and predictions through our own host, as text: one line per
// result array, every value in hexadecimal (or, for long arrays, a checksum of their
// bytes).  The committed copy in tests/pinned/ pins them, so that any change of a
// single bit on any build fails its check; scripts/pin-bits rewrites it on purpose.
//
//   pinned_bits --print        the lines, on standard output
//   pinned_bits --check FILE   compares with FILE and names every line that differs
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_support.h"

namespace {

// Inputs that every build computes exactly: 53-bit fractions of a 64-bit linear
// congruential sequence, scaled to [-1, 1) by powers of two.
class ExactValues {
public:
    explicit ExactValues(uint64_t seed) : state_(seed) {}
    double next()
    {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state_ >> 11) * 0x1p-52 - 1.0;
    }
    std::vector<double> take(size_t count)
    {
        std::vector<double> v(count);
        for (double& x : v)
            x = next();
        return v;
    }

private:
    uint64_t state_;
};

struct Problem {
    int dim, n;
    std::vector<double> X, y;
};

// Targets from a smooth function of the coordinates, in exact arithmetic apart from
// one rounding per operation.
Problem make_problem(int dim, int n, uint64_t seed)
{
    ExactValues values(seed);
    Problem p{dim, n, values.take(size_t(dim) * n), {}};
    for (int i = 0; i < n; ++i) {
        double t = 0.25;
        for (int k = 0; k < dim; ++k) {
            const double x = p.X[size_t(i) * dim + k];
            t = t + x * (k % 2 ? -x : 0.75);
        }
        p.y.push_back(t);
    }
    return p;
}

std::string hex_values(const std::vector<double>& v)
{
    std::string s;
    char buf[32];
    for (double x : v) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        std::snprintf(buf, sizeof buf, " %016" PRIx64, bits);
        s += buf;
    }
    return s;
}

// FNV-1a over the bytes of the values.
std::string checksum(const std::vector<double>& v)
{
    uint64_t h = 14695981039346656037u;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t i = 0; i < v.size() * sizeof(double); ++i)
        h = (h ^ bytes[i]) * 1099511628211u;
    char buf[48];
    std::snprintf(buf, sizeof buf, " fnv1a %016" PRIx64, h);
    return buf;
}

// One line: the case, the result's name, its element count and its bits.
std::string line(const std::string& name, const std::vector<double>& v)
{
    return name + " " + std::to_string(v.size()) + (v.size() <= 64 ? hex_values(v) : checksum(v));
}

struct Fit {
    std::vector<double> alpha, sv_index, bias;
};

// A fit right after a fresh load, so that sampled_train's generator starts afresh;
// threads, when above 0, and several outputs go through the options.
Fit train(const char* command, const Problem& p, int outputs, double gamma, double cost, double tol,
          int threads, std::vector<std::string>* out, const std::string& name)
{
    LoadedPlugin trainer(command);
    std::vector<double> y;
    for (int k = 0; k < outputs; ++k)
        for (double v : p.y)
            y.push_back(k % 2 ? v * v - 0.5 : v);  // another target for every other output
    const Array X = real_matrix(p.dim, p.n, p.X), Y = real_matrix(p.n, outputs, y),
                unused = real_matrix(0, 0), g = real_scalar(gamma), c = real_scalar(cost),
                t = real_scalar(tol);
    std::vector<std::pair<std::string, Array>> fields;
    if (threads > 0)
        fields.emplace_back("threads", real_scalar(threads));
    const Array opts = struct_of(std::move(fields));
    std::vector<const mxArray*> args = args_of(X, Y, unused, g, c, t);
    if (threads > 0 || outputs > 1)
        args.push_back(opts.get());
    const LoadedPlugin::Outcome o = trainer.call(4, args);
    if (!o.result.ok)
        throw std::runtime_error(name + ": " + o.result.error_id + " " + o.result.error_message);
    const Fit fit{o.output(0), o.output(1), o.output(3)};
    out->push_back(line(name + " alpha", fit.alpha));
    out->push_back(line(name + " sv_index", fit.sv_index));
    out->push_back(line(name + " bias", fit.bias));
    return fit;
}

void predict(const Problem& p, const Fit& fit, double gamma, const std::vector<double>& Z,
             std::vector<std::string>* out, const std::string& name)
{
    std::vector<double> sv;
    for (double s : fit.sv_index)
        sv.insert(sv.end(), p.X.begin() + (size_t(s) - 1) * p.dim, p.X.begin() + size_t(s) * p.dim);
    LoadedPlugin predictor("kernel_predict");
    const size_t n_new = Z.size() / p.dim, n_sv = fit.sv_index.size();
    const Array Za = real_matrix(p.dim, n_new, Z), SV = real_matrix(p.dim, n_sv, sv),
                unused = real_matrix(0, 0), g = real_scalar(gamma),
                alpha = real_matrix(n_sv, fit.bias.size(), fit.alpha),
                bias = real_matrix(1, fit.bias.size(), fit.bias), opts = struct_of({});
    std::vector<const mxArray*> args = args_of(Za, SV, unused, unused, g, alpha, bias);
    if (fit.bias.size() > 1)
        args.push_back(opts.get());
    const LoadedPlugin::Outcome o = predictor.call(1, args);
    if (!o.result.ok)
        throw std::runtime_error(name + ": " + o.result.error_id);
    out->push_back(line(name + " decision", o.output(0)));
}

std::vector<std::string> pinned_lines()
{
    std::vector<std::string> out;
    const Problem small = make_problem(3, 80, 1);
    const Problem wide = make_problem(10, 2000, 2);
    const Problem large = make_problem(1, 40000, 4);  // beyond 32768: two outputs per draw
    const Problem images = make_problem(784, 300, 5);  // work cut into pieces of 41 selections
    const std::vector<double> Z = ExactValues(3).take(size_t(3) * 50);

    const Fit g = train("greedy_train", small, 1, 1.5, 8.0, 0.05, 0, &out, "greedy_small");
    predict(small, g, 1.5, Z, &out, "greedy_small");
    const Fit s = train("sampled_train", small, 1, 1.5, 8.0, 0.05, 0, &out, "sampled_small");
    predict(small, s, 1.5, Z, &out, "sampled_small");
    train("greedy_train", wide, 1, 0.1, 10.0, 0.05, 0, &out, "greedy_wide");
    train("sampled_train", wide, 1, 0.1, 10.0, 0.05, 0, &out, "sampled_wide");
    // The same fits on three threads must give the same lines.
    train("greedy_train", wide, 1, 0.1, 10.0, 0.05, 3, &out, "greedy_wide_3_threads");
    train("sampled_train", wide, 1, 0.1, 10.0, 0.05, 3, &out, "sampled_wide_3_threads");
    const Fit g3 = train("greedy_train", small, 3, 1.5, 8.0, 0.05, 0, &out, "greedy_small_3_outputs");
    predict(small, g3, 1.5, Z, &out, "greedy_small_3_outputs");
    train("sampled_train", small, 3, 1.5, 8.0, 0.05, 0, &out, "sampled_small_3_outputs");
    train("sampled_train", large, 1, 20.0, 10.0, 0.05, 0, &out, "sampled_large");
    train("greedy_train", images, 1, 1.0 / 784, 10.0, 0.05, 0, &out, "greedy_images");
    train("sampled_train", images, 1, 1.0 / 784, 10.0, 0.05, 0, &out, "sampled_images");
    train("sampled_train", images, 1, 1.0 / 784, 10.0, 0.05, 3, &out, "sampled_images_3_threads");
    return out;
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#')
            lines.push_back(l);
    return lines;
}

std::string label_of(const std::string& l)
{
    std::istringstream words(l);
    std::string a, b;
    words >> a >> b;
    return a + " " + b;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 2 && std::strcmp(argv[1], "--print") == 0) {
            std::printf("# Bits of the fits and predictions in tests/host/pinned_bits.cpp; rewrite\n"
                        "# with scripts/pin-bits only when a change of bits is intended.\n");
            for (const std::string& l : pinned_lines())
                std::printf("%s\n", l.c_str());
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
            const std::vector<std::string> want = read_lines(argv[2]), got = pinned_lines();
            int differing = 0;
            for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
                const std::string w = i < want.size() ? want[i] : "(none)";
                const std::string g = i < got.size() ? got[i] : "(none)";
                if (w != g) {
                    ++differing;
                    std::printf("differs: %s\n", label_of(i < got.size() ? g : w).c_str());
                }
            }
            std::printf("%zu pinned lines, %d differ\n", want.size(), differing);
            return differing == 0 ? 0 : 1;
        }
        std::fprintf(stderr, "usage: pinned_bits --print | --check FILE\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pinned_bits: %s\n", e.what());
        return 1;
    }
}
