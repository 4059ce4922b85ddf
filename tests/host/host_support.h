// Helpers for calling plug-ins through our own host: owned arguments, owned results.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

struct ArrayDeleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A rows x cols real double matrix holding values column by column (zeros if empty).
Array real_matrix(size_t rows, size_t cols, const std::vector<double>& values = {});
Array real_scalar(double value);
// A zero-filled array of these dimensions (three or more for an N-d one) and class.
Array array_of_dims(std::vector<mwSize> dims, mxClassID class_id = mxDOUBLE_CLASS);
std::vector<double> values_of(const mxArray* a);

// A 1x1 struct or a 1 x n cell that takes over the arrays given.
Array struct_of(std::vector<std::pair<std::string, Array>> fields);
Array cell_of(std::vector<Array> items);
// The text of a char array.
std::string text_of(const mxArray* a);

// A plug-in from the own-host build, by command name; unloaded at the end of scope.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& command);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;
    void reload();

    struct Outcome {
        ownhost::CallResult result;
        std::vector<Array> outputs;  // max(nlhs, 1) slots, null where nothing was stored
        std::vector<double> output(size_t slot) const { return values_of(outputs.at(slot).get()); }
    };
    Outcome call(int nlhs, const std::vector<const mxArray*>& args) const;

private:
    std::string path_;
    ownhost::Plugin* plugin_;
};

// A row of a table of bad calls: what spoils the arguments of a good call, the error's
// identifier after "<command>:" and a part of its message, what was given.
template <typename Args>
struct BadCall {
    const char* case_name;
    std::function<void(Args&)> spoil;
    const char* what;
    const char* message_part;
};

template <typename... Arrays>
std::vector<const mxArray*> args_of(const Arrays&... arrays)
{
    return {arrays.get()...};
}
