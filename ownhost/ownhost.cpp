// Implementation of our own host: arrays, per-command storage, the error call and the loader.
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host.h"

struct mxArray_tag {
    mxClassID class_id;
    size_t m;
    size_t n;
    bool complex;
    bool sparse;
    size_t element_size;
    void* real;  // m * n elements (nzmax for a sparse array); null for cells and structs
    void* imag;
};

namespace {

// The error that mexErrMsgIdAndTxt throws back to call_plugin.
struct HostError {
    std::string id;
    std::string message;
};

struct CallState {
    bool active = false;
    std::vector<void*> blocks;
    std::vector<mxArray*> arrays;  // created during the command
};

CallState current_call;
size_t live_arrays = 0;
size_t block_requests = 0;
size_t block_bytes = 0;
long allocations_until_failure = 0;

[[noreturn]] void raise(const char* id, const char* message)
{
    throw HostError{id, message};
}

// Counts down to an injected failure; true when this allocation is the one to fail.
bool injected_failure()
{
    if (allocations_until_failure <= 0)
        return false;
    return --allocations_until_failure == 0;
}

void* zeroed_bytes(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        raise("ownhost:outOfMemory", "Out of memory: requested size overflows.");
    if (injected_failure())
        raise("ownhost:outOfMemory", "Out of memory (injected failure).");
    void* p = std::calloc(count == 0 || size == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p == nullptr)
        raise("ownhost:outOfMemory", "Out of memory.");
    return p;
}

size_t element_size_of(mxClassID class_id)
{
    switch (class_id) {
    case mxLOGICAL_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
        return 1;
    case mxCHAR_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
        return 2;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    default:
        return 0;
    }
}

void release(mxArray* a)
{
    std::free(a->real);
    std::free(a->imag);
    delete a;
    --live_arrays;
}

mxArray* create(mxClassID class_id, size_t m, size_t n, bool complex, bool sparse,
                size_t stored_elements)
{
    const size_t element_size = element_size_of(class_id);
    // Element storage first, so that a failed request leaves nothing behind.
    void* real = element_size ? zeroed_bytes(stored_elements, element_size) : nullptr;
    void* imag = nullptr;
    if (complex) {
        try {
            imag = zeroed_bytes(stored_elements, element_size);
        } catch (...) {
            std::free(real);
            throw;
        }
    }
    mxArray* a = new mxArray{class_id, m, n, complex, sparse, element_size, real, imag};
    ++live_arrays;
    if (current_call.active)
        current_call.arrays.push_back(a);
    return a;
}

size_t checked_elements(size_t m, size_t n)
{
    if (n != 0 && m > SIZE_MAX / n)
        raise("ownhost:outOfMemory", "Out of memory: requested size overflows.");
    return m * n;
}

bool is_numeric_class(mxClassID c)
{
    return c == mxDOUBLE_CLASS || c == mxSINGLE_CLASS || (c >= mxINT8_CLASS && c <= mxUINT64_CLASS);
}

template <typename T>
double first_as_double(const void* data)
{
    return static_cast<double>(*static_cast<const T*>(data));
}

void end_call(bool keep_results, int slots, mxArray* plhs[])
{
    for (void* b : current_call.blocks)
        std::free(b);
    for (mxArray* a : current_call.arrays) {
        const bool returned = keep_results && std::find(plhs, plhs + slots, a) != plhs + slots;
        if (!returned)
            release(a);
    }
    if (!keep_results)
        std::fill(plhs, plhs + slots, nullptr);
    current_call = CallState{};
}

}  // namespace

extern "C" {

void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    raise(id, message);
}

void* mxCalloc(size_t count, size_t size)
{
    void* p = zeroed_bytes(count, size);
    current_call.blocks.push_back(p);
    ++block_requests;
    block_bytes += count * size;
    return p;
}

mxArray* mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity)
{
    return create(mxDOUBLE_CLASS, m, n, complexity == mxCOMPLEX, false, checked_elements(m, n));
}

mxArray* mxCreateNumericMatrix(size_t m, size_t n, mxClassID class_id, mxComplexity complexity)
{
    return create(class_id, m, n, complexity == mxCOMPLEX, false, checked_elements(m, n));
}

mxArray* mxCreateLogicalMatrix(size_t m, size_t n)
{
    return create(mxLOGICAL_CLASS, m, n, false, false, checked_elements(m, n));
}

mxArray* mxCreateString(const char* text)
{
    const size_t length = std::strlen(text);
    mxArray* a = create(mxCHAR_CLASS, length == 0 ? 0 : 1, length, false, false, length);
    uint16_t* chars = static_cast<uint16_t*>(a->real);
    for (size_t i = 0; i < length; ++i)
        chars[i] = static_cast<unsigned char>(text[i]);
    return a;
}

mxArray* mxCreateCellMatrix(size_t m, size_t n)
{
    return create(mxCELL_CLASS, m, n, false, false, 0);
}

mxArray* mxCreateStructMatrix(size_t m, size_t n, int, const char**)
{
    return create(mxSTRUCT_CLASS, m, n, false, false, 0);
}

mxArray* mxCreateSparse(size_t m, size_t n, size_t nzmax, mxComplexity complexity)
{
    return create(mxDOUBLE_CLASS, m, n, complexity == mxCOMPLEX, true, nzmax);
}

void mxDestroyArray(mxArray* array)
{
    if (array == nullptr)
        return;
    auto& arrays = current_call.arrays;
    arrays.erase(std::remove(arrays.begin(), arrays.end(), array), arrays.end());
    release(array);
}

mxClassID mxGetClassID(const mxArray* array) { return array->class_id; }
bool mxIsDouble(const mxArray* array) { return array->class_id == mxDOUBLE_CLASS; }
bool mxIsNumeric(const mxArray* array) { return is_numeric_class(array->class_id); }
bool mxIsComplex(const mxArray* array) { return array->complex; }
bool mxIsSparse(const mxArray* array) { return array->sparse; }
size_t mxGetM(const mxArray* array) { return array->m; }
size_t mxGetN(const mxArray* array) { return array->n; }
size_t mxGetNumberOfElements(const mxArray* array) { return array->m * array->n; }

double* mxGetPr(const mxArray* array)
{
    return array->class_id == mxDOUBLE_CLASS ? static_cast<double*>(array->real) : nullptr;
}

void* mxGetData(const mxArray* array) { return array->real; }

double mxGetScalar(const mxArray* array)
{
    if (array->real == nullptr || mxGetNumberOfElements(array) == 0 || array->sparse)
        return 0.0;
    switch (array->class_id) {
    case mxDOUBLE_CLASS: return first_as_double<double>(array->real);
    case mxSINGLE_CLASS: return first_as_double<float>(array->real);
    case mxINT8_CLASS: return first_as_double<int8_t>(array->real);
    case mxUINT8_CLASS: return first_as_double<uint8_t>(array->real);
    case mxLOGICAL_CLASS: return first_as_double<uint8_t>(array->real);
    case mxINT16_CLASS: return first_as_double<int16_t>(array->real);
    case mxUINT16_CLASS: return first_as_double<uint16_t>(array->real);
    case mxCHAR_CLASS: return first_as_double<uint16_t>(array->real);
    case mxINT32_CLASS: return first_as_double<int32_t>(array->real);
    case mxUINT32_CLASS: return first_as_double<uint32_t>(array->real);
    case mxINT64_CLASS: return first_as_double<int64_t>(array->real);
    case mxUINT64_CLASS: return first_as_double<uint64_t>(array->real);
    default: return 0.0;
    }
}

}  // extern "C"

namespace ownhost {

struct Plugin {
    void* library;
    void (*entry)(int, mxArray*[], int, const mxArray*[]);
};

Plugin* load_plugin(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    void* entry = dlsym(library, "mexFunction");
    if (entry == nullptr) {
        dlclose(library);
        throw std::runtime_error(path + " exports no mexFunction");
    }
    return new Plugin{library, reinterpret_cast<void (*)(int, mxArray*[], int, const mxArray*[])>(entry)};
}

void unload_plugin(Plugin* plugin)
{
    dlclose(plugin->library);
    delete plugin;
}

CallResult call_plugin(Plugin* plugin, int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* const prhs[])
{
    const int slots = std::max(nlhs, 1);
    std::fill(plhs, plhs + slots, nullptr);
    current_call = CallState{};
    current_call.active = true;
    try {
        plugin->entry(nlhs, plhs, nrhs, const_cast<const mxArray**>(prhs));
    } catch (const HostError& e) {
        end_call(false, slots, plhs);
        return {false, e.id, e.message};
    }
    end_call(true, slots, plhs);
    return {true, "", ""};
}

void fail_allocation(long nth) { allocations_until_failure = nth; }

Usage usage()
{
    size_t blocks = current_call.blocks.size();
    return {blocks, live_arrays, block_requests, block_bytes};
}

}  // namespace ownhost
