/*
 * Builds mxArray arguments for plug-in calls, reads results back as vectors, and loads, calls and
 * unloads the plug-ins. The builders return owning Arrays, and a call borrows raw pointers to
 * them, so they must outlive the call. What the call stores comes back owned by its Outcome.
 */
#include "host_support.h"

#include <algorithm>

Array real_matrix(size_t rows, size_t cols, const std::vector<double>& values)
{
    Array a(mxCreateDoubleMatrix(rows, cols, mxREAL));
    // There is no size check: values may hold at most rows * cols elements. With fewer, the rest
    // stay zero.
    std::copy(values.begin(), values.end(), mxGetPr(a.get()));
    return a;
}

Array real_scalar(double value)
{
    return real_matrix(1, 1, {value});
}

Array array_of_dims(std::vector<mwSize> dims, mxClassID class_id)
{
    if (class_id == mxCELL_CLASS)
        return Array(mxCreateCellArray(dims.size(), dims.data()));
    if (class_id == mxSTRUCT_CLASS)
        return Array(mxCreateStructArray(dims.size(), dims.data(), 0, nullptr));
    return Array(mxCreateNumericArray(dims.size(), dims.data(), class_id, mxREAL));
}

std::vector<double> values_of(const mxArray* a)
{
    const double* p = mxGetPr(a);
    return std::vector<double>(p, p + mxGetNumberOfElements(a));
}

Array struct_of(std::vector<std::pair<std::string, Array>> fields)
{
    std::vector<const char*> names;
    for (const auto& f : fields)
        names.push_back(f.first.c_str());
    Array s(mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
    // The struct destroys its fields itself, so each Array has to give up its pointer here or it
    // would be destroyed twice.
    for (auto& f : fields)
        mxSetField(s.get(), 0, f.first.c_str(), f.second.release());
    return s;
}

Array cell_of(std::vector<Array> items)
{
    Array c(mxCreateCellMatrix(1, items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        mxSetCell(c.get(), i, items[i].release());
    return c;
}

std::string text_of(const mxArray* a)
{
    const uint16_t* chars = static_cast<const uint16_t*>(mxGetData(a));
    return std::string(chars, chars + mxGetNumberOfElements(a));
}

LoadedPlugin::LoadedPlugin(const std::string& command)
    : path_(std::string(OWN_PLUGIN_DIR) + "/" + command + ".so"), plugin_(ownhost::load_plugin(path_))
{
}

LoadedPlugin::~LoadedPlugin()
{
    ownhost::unload_plugin(plugin_);
}

void LoadedPlugin::reload()
{
    // Unloading comes first, so that state kept by the plug-in, such as limits it has read, does
    // not carry over.
    ownhost::unload_plugin(plugin_);
    plugin_ = ownhost::load_plugin(path_);
}

LoadedPlugin::Outcome LoadedPlugin::call(int nlhs, const std::vector<const mxArray*>& args) const
{
    // A plug-in may store its first result even when nlhs is 0, so there is at least one slot.
    std::vector<mxArray*> slots(std::max(nlhs, 1), nullptr);
    Outcome outcome;
    outcome.result = ownhost::call_plugin(plugin_, nlhs, slots.data(), static_cast<int>(args.size()),
                                          args.data());
    for (mxArray* a : slots)
        outcome.outputs.emplace_back(a);
    return outcome;
}
