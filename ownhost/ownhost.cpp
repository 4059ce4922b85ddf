// Implementation of our own host: arrays, per-command storage, the error, warning,
// print and interrupt calls, and the loader.
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host.h"

// Provides the host's C interface inside the calling process: arrays on the ordinary heap, blocks
// that last as long as a command, and errors as C++ exceptions. call_plugin resets current_call
// and enters the plug-in; the mx functions register there what they create, and end_call frees
// what was not returned. An error leaves the plug-in as a HostError, which call_plugin catches and
// turns into a CallResult. The counters, the recorded text and the failure and interrupt
// countdowns are plain globals without locks that outlive a command, so commands have to run one
// at a time.
struct mxArray_tag {
    mxClassID class_id;
    std::vector<mwSize> dims;  // at least two; none of the third on is a trailing 1
    bool complex;
    bool sparse;
    size_t element_size;
    void* real;  // every element (nzmax for a sparse array); null for cells and structs
    void* imag;
    std::vector<std::string> fields;  // of a struct
    std::vector<mxArray*> items;  // of a cell (every element) or a struct (elements x fields, element by element)
    mxArray* owner;  // the cell or struct that holds this array, if any
};

namespace {

// The error that mexErrMsgIdAndTxt throws back to call_plugin.
struct HostError {
    std::string id;
    std::string message;
};

// What the running command owns. Both call_plugin and end_call replace it with a fresh value, so
// nothing registered here carries over to the next command.
struct CallState {
    bool active = false;
    std::thread::id thread;  // the one that called the command
    std::unordered_map<void*, size_t> blocks;  // and their bytes
    size_t live_bytes = 0;
    // Arrays that were later stored in a cell or struct stay listed; end_call tells them apart by
    // their owner.
    std::vector<mxArray*> arrays;  // created during the command
};

CallState current_call;
size_t live_arrays = 0;
size_t block_requests = 0;
size_t block_bytes = 0;
// Unlike the counters around it, this one starts again from 0 in each call_plugin.
size_t peak_block_bytes = 0;
size_t foreign_calls = 0;
long allocations_until_failure = 0;
bool poison = std::getenv("OWNHOST_POISON") != nullptr && std::strcmp(std::getenv("OWNHOST_POISON"), "1") == 0;
long queries_until_interrupt = 0;
bool interrupt_pending = false;
long queries_answered = 0;
std::vector<ownhost::Warning> warnings;
std::set<std::string> warnings_off;
std::string printed;

// The throw unwinds the plug-in's frames up to call_plugin, so nothing after a call to raise runs.
[[noreturn]] void raise(const char* id, const char* message)
{
    throw HostError{id, message};
}

// Counts down to an injected failure; true when this allocation is the one to fail.
bool injected_failure()
{
    if (allocations_until_failure <= 0)
        return false;
    // With 2 set, the first request leaves 1 and goes through, and the second reaches 0 and fails.
    // The count then rests at 0, so later requests succeed.
    return --allocations_until_failure == 0;
}

// Source of both command blocks and array elements. It throws when a request cannot be met and
// does not return null, so its callers use the pointer untested.
void* new_bytes(size_t count, size_t size, bool zero)
{
    // Dividing keeps the test itself from overflowing: with size 8, a count above SIZE_MAX / 8 is
    // refused. A request refused here does not use up a planned failure.
    if (size != 0 && count > SIZE_MAX / size)
        raise("ownhost:outOfMemory", "Out of memory: requested size overflows.");
    if (injected_failure())
        raise("ownhost:outOfMemory", "Out of memory (injected failure).");
    // An empty request still gets one byte, because malloc(0) may return null and would then pass
    // for a lack of memory. It also gives each live block an address of its own to serve as its
    // key.
    const size_t bytes = std::max<size_t>(count * size, 1);
    void* p = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (p == nullptr)
        raise("ownhost:outOfMemory", "Out of memory.");
    if (!zero && poison) {
        // A quiet NaN whose payload spells a poisoned block: any double read before it
        // was written is NaN, any integer is far out of range.
        const uint64_t pattern = 0xfff8deadbeefdeadu;
        unsigned char* b = static_cast<unsigned char*>(p);
        // Only whole patterns are written: a block of 20 bytes gets two, and its last 4 bytes stay
        // as malloc left them.
        for (size_t i = 0; i + sizeof pattern <= bytes; i += sizeof pattern)
            std::memcpy(b + i, &pattern, sizeof pattern);
    }
    return p;
}

// Counts a host call from another thread than the command's: hosts allow none.
void note_thread()
{
    // Outside a command there is no thread to compare with, so nothing is counted.
    if (current_call.active && std::this_thread::get_id() != current_call.thread)
        ++foreign_calls;
}

void* command_block(size_t count, size_t size, bool zero)
{
    note_thread();
    // Comes before the bookkeeping because it may throw; a failed request then leaves the totals
    // as they were. The size recorded is the one asked for, so an empty block counts as 0 bytes.
    void* p = new_bytes(count, size, zero);
    current_call.blocks.emplace(p, count * size);
    current_call.live_bytes += count * size;
    peak_block_bytes = std::max(peak_block_bytes, current_call.live_bytes);
    ++block_requests;
    block_bytes += count * size;
    return p;
}

// Cells, structs and the unknown class give 0, which makes create leave out element storage.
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

// Frees an array and, by recursion, all it holds. It neither clears the slot in an owner nor
// touches the command's list, so callers must have dealt with both.
void release(mxArray* a)
{
    for (mxArray* item : a->items)
        if (item != nullptr)
            release(item);
    std::free(a->real);
    std::free(a->imag);
    delete a;
    --live_arrays;
}

// The dimensions as the hosts keep them: at least two, trailing 1s beyond the second dropped.
std::vector<mwSize> host_dims(size_t count, const mwSize* dims)
{
    std::vector<mwSize> d(dims, dims + count);
    // A single dimension 5 becomes 5 x 1, and 2 x 3 x 1 x 1 becomes 2 x 3; 4 x 1 x 3 stays, since
    // its 1 is not trailing.
    d.resize(std::max<size_t>(count, 2), 1);
    while (d.size() > 2 && d.back() == 1)
        d.pop_back();
    return d;
}

size_t checked_elements(size_t m, size_t n)
{
    if (n != 0 && m > SIZE_MAX / n)
        raise("ownhost:outOfMemory", "Out of memory: requested size overflows.");
    return m * n;
}

// Every product of dimensions fits size_t, those that mxGetN forms too.
size_t checked_elements(const std::vector<mwSize>& dims)
{
    // Zeros count as 1 while multiplying. A request for 0 x SIZE_MAX x 2 is therefore refused
    // although it holds no element, because mxGetN would multiply SIZE_MAX by 2.
    size_t nonzero = 1;
    for (const mwSize d : dims)
        nonzero = checked_elements(nonzero, std::max<mwSize>(d, 1));
    return std::find(dims.begin(), dims.end(), 0) == dims.end() ? nonzero : 0;
}

size_t product(std::vector<mwSize>::const_iterator first, std::vector<mwSize>::const_iterator last)
{
    size_t p = 1;
    for (; first != last; ++first)
        p *= *first;
    return p;
}

// Common end of the array creators. Cells and structs ask for no stored elements but for items,
// the slots of the arrays they will hold, which start as null.
mxArray* create(mxClassID class_id, std::vector<mwSize> dims, bool complex, bool sparse,
                size_t stored_elements, size_t items = 0)
{
    note_thread();
    const size_t element_size = element_size_of(class_id);
    // Element storage first, so that a failed request leaves nothing behind.
    void* real = element_size ? new_bytes(stored_elements, element_size, true) : nullptr;
    void* imag = nullptr;
    if (complex) {
        try {
            imag = new_bytes(stored_elements, element_size, true);
        } catch (...) {
            // No array owns the real part yet, so it must be freed here before the error travels
            // on.
            std::free(real);
            throw;
        }
    }
    mxArray* a = new mxArray{class_id, std::move(dims), complex, sparse, element_size, real, imag, {},
                             std::vector<mxArray*>(items, nullptr), nullptr};
    ++live_arrays;
    // An array created outside a command, such as an input made by the caller, is not listed and
    // lives until it or its holder is destroyed.
    if (current_call.active)
        current_call.arrays.push_back(a);
    return a;
}

bool is_numeric_class(mxClassID c)
{
    // Relies on the enum listing the eight integer classes in one run from int8 to uint64; logical
    // and char come before it and are not numeric.
    return c == mxDOUBLE_CLASS || c == mxSINGLE_CLASS || (c >= mxINT8_CLASS && c <= mxUINT64_CLASS);
}

template <typename T>
double first_as_double(const void* data)
{
    return static_cast<double>(*static_cast<const T*>(data));
}

// Stores value in slot of its container, which takes it over.
void store_item(mxArray* container, size_t slot, mxArray* value)
{
    mxArray*& item = container->items.at(slot);
    // The array being replaced goes first, while the slot still points to it, so that
    // mxDestroyArray also removes it from the command's list. Storing the same array again must
    // not destroy it.
    if (item != nullptr && item != value)
        mxDestroyArray(item);
    item = value;
    if (value != nullptr)
        value->owner = container;
}

// Gives -1 for a name the struct does not have, which mxGetField turns into null and mxSetField
// into no action.
int field_number(const mxArray* a, const char* name)
{
    const auto it = std::find(a->fields.begin(), a->fields.end(), name);
    return it == a->fields.end() ? -1 : static_cast<int>(it - a->fields.begin());
}

void end_call(bool keep_results, int slots, mxArray* plhs[])
{
    for (const auto& b : current_call.blocks)
        std::free(b.first);
    // Arrays held by a struct or cell go with it, so the roots are found before any goes.
    std::vector<mxArray*> dropped;
    for (mxArray* a : current_call.arrays) {
        // After an error this is false for every array, so results already placed in plhs are
        // released as well.
        const bool returned = keep_results && std::find(plhs, plhs + slots, a) != plhs + slots;
        // A held array is left out because release reaches it through its owner; listing it too
        // would free it twice.
        if (!returned && a->owner == nullptr)
            dropped.push_back(a);
    }
    for (mxArray* a : dropped)
        release(a);
    if (!keep_results)
        std::fill(plhs, plhs + slots, nullptr);
    // Also clears active, so arrays created from here on belong to no command.
    current_call = CallState{};
}

std::string formatted(const char* format, va_list args)
{
    char message[1024];
    // Text beyond 1023 characters is cut, and mexPrintf then returns the length of the cut text.
    std::vsnprintf(message, sizeof message, format, args);
    return message;
}

}  // namespace

extern "C" {

void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is complete before raise is called, so that va_end can run; the throw would skip
    // it.
    const std::string message = formatted(format, args);
    va_end(args);
    note_thread();
    raise(id, message.c_str());
}

void mexWarnMsgIdAndTxt(const char* id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = formatted(format, args);
    va_end(args);
    // A warning that is turned off leaves no trace. Others stay recorded after the command ends,
    // until take_warnings collects them.
    if (warnings_off.count(id) == 0)
        warnings.push_back({id, message});
}

int mexPrintf(const char* format, ...)
{
    note_thread();
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    printed += text;
    return static_cast<int>(text.size());
}

bool utIsInterruptPending(void)
{
    note_thread();
    ++queries_answered;
    // With interrupt_at_query(3), the first two queries bring the count to 2 and 1 and answer no;
    // the third reaches 0 and sets the flag, which stays set for later queries and commands.
    if (queries_until_interrupt > 0 && --queries_until_interrupt == 0)
        interrupt_pending = true;
    return interrupt_pending;
}

void* mxCalloc(size_t count, size_t size)
{
    return command_block(count, size, true);
}

void* mxMalloc(size_t size)
{
    return command_block(size, 1, false);
}

void mxFree(void* block)
{
    note_thread();
    const auto b = current_call.blocks.find(block);
    // Null, or a pointer that is not a block of this command, is ignored.
    if (b == current_call.blocks.end())
        return;
    // The size has to be read before the entry is erased. The peak is left alone, as it records
    // the highest point.
    current_call.live_bytes -= b->second;
    std::free(block);
    current_call.blocks.erase(b);
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID class_id, mxComplexity complexity)
{
    std::vector<mwSize> d = host_dims(ndim, dims);
    // Worked out in a statement of its own because the next one moves d away, and arguments are
    // evaluated in no fixed order.
    const size_t elements = checked_elements(d);
    return create(class_id, std::move(d), complexity == mxCOMPLEX, false, elements);
}

mxArray* mxCreateNumericMatrix(size_t m, size_t n, mxClassID class_id, mxComplexity complexity)
{
    const mwSize dims[] = {m, n};
    return mxCreateNumericArray(2, dims, class_id, complexity);
}

mxArray* mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity)
{
    return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, complexity);
}

mxArray* mxCreateDoubleScalar(double value)
{
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    *static_cast<double*>(a->real) = value;
    return a;
}

mxArray* mxCreateLogicalMatrix(size_t m, size_t n)
{
    return mxCreateNumericMatrix(m, n, mxLOGICAL_CLASS, mxREAL);
}

mxArray* mxCreateString(const char* text)
{
    const size_t length = std::strlen(text);
    // Empty text becomes 0 x 0, other text a single row.
    mxArray* a = mxCreateNumericMatrix(length == 0 ? 0 : 1, length, mxCHAR_CLASS, mxREAL);
    uint16_t* chars = static_cast<uint16_t*>(a->real);
    // Going through unsigned char keeps a byte of 0xE9 at 233; a signed char would widen it to
    // 65513.
    for (size_t i = 0; i < length; ++i)
        chars[i] = static_cast<unsigned char>(text[i]);
    return a;
}

int mxGetString(const mxArray* array, char* text, size_t size)
{
    // Returns without writing to text, so the caller must not read it after this result.
    if (array->class_id != mxCHAR_CLASS || size == 0)
        return 1;
    const size_t length = mxGetNumberOfElements(array);
    const uint16_t* chars = static_cast<const uint16_t*>(array->real);
    size_t i = 0;
    // Stops one short of size to leave room for the zero: with size 4, "hello" is stored as "hel"
    // and the result is 1. Characters from 128 up become question marks.
    for (; i < length && i + 1 < size; ++i)
        text[i] = chars[i] < 128 ? static_cast<char>(chars[i]) : '?';
    text[i] = '\0';
    return i < length ? 1 : 0;
}

mxArray* mxCreateCellArray(mwSize ndim, const mwSize* dims)
{
    std::vector<mwSize> d = host_dims(ndim, dims);
    const size_t elements = checked_elements(d);
    return create(mxCELL_CLASS, std::move(d), false, false, 0, elements);
}

mxArray* mxCreateCellMatrix(size_t m, size_t n)
{
    const mwSize dims[] = {m, n};
    return mxCreateCellArray(2, dims);
}

mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int field_count, const char** field_names)
{
    std::vector<mwSize> d = host_dims(ndim, dims);
    // The slots are checked as a product of their own: 10 elements with 3 fields need 30, and a
    // field count can overflow what the dimensions alone did not.
    const size_t items = checked_elements(checked_elements(d), static_cast<size_t>(field_count));
    mxArray* a = create(mxSTRUCT_CLASS, std::move(d), false, false, 0, items);
    // The names are copied, so the caller's strings need not outlive this call.
    for (int f = 0; f < field_count; ++f)
        a->fields.push_back(field_names[f]);
    return a;
}

mxArray* mxCreateStructMatrix(size_t m, size_t n, int field_count, const char** field_names)
{
    const mwSize dims[] = {m, n};
    return mxCreateStructArray(2, dims, field_count, field_names);
}

mxArray* mxCreateSparse(size_t m, size_t n, size_t nzmax, mxComplexity complexity)
{
    // Storage is sized by nzmax and not by m x n, so the number of elements from the dimensions
    // says nothing about how many may be read.
    return create(mxDOUBLE_CLASS, {m, n}, complexity == mxCOMPLEX, true, nzmax);
}

void mxDestroyArray(mxArray* array)
{
    if (array == nullptr)
        return;
    // A held array is cut out of its holder first; otherwise the holder would free it a second
    // time when it is released.
    if (array->owner != nullptr) {
        std::vector<mxArray*>& items = array->owner->items;
        std::replace(items.begin(), items.end(), array, static_cast<mxArray*>(nullptr));
    }
    // The array and everything it holds leave the command's list before they go.
    std::vector<mxArray*> gone{array};
    // The list grows while it is walked, which is why the loop uses an index: every nested level
    // is added and then searched in turn.
    for (size_t i = 0; i < gone.size(); ++i)
        for (mxArray* item : gone[i]->items)
            if (item != nullptr)
                gone.push_back(item);
    auto& arrays = current_call.arrays;
    // Without this, end_call would read the owner of an array that no longer exists.
    arrays.erase(std::remove_if(arrays.begin(), arrays.end(),
                                [&](mxArray* a) { return std::find(gone.begin(), gone.end(), a) != gone.end(); }),
                 arrays.end());
    release(array);
}

bool mxIsStruct(const mxArray* array) { return array->class_id == mxSTRUCT_CLASS; }
int mxGetNumberOfFields(const mxArray* array) { return static_cast<int>(array->fields.size()); }

const char* mxGetFieldNameByNumber(const mxArray* array, int field)
{
    // The pointer belongs to the array's own field list and ends with the array.
    return field >= 0 && field < mxGetNumberOfFields(array) ? array->fields[field].c_str() : nullptr;
}

mxArray* mxGetFieldByNumber(const mxArray* array, size_t index, int field)
{
    if (field < 0 || field >= mxGetNumberOfFields(array) || index >= mxGetNumberOfElements(array))
        return nullptr;
    // Slots run element by element: with 3 fields, field 2 of element 4 is slot 4 * 3 + 2 = 14.
    return array->items[index * array->fields.size() + field];
}

mxArray* mxGetField(const mxArray* array, size_t index, const char* name)
{
    return mxGetFieldByNumber(array, index, field_number(array, name));
}

void mxSetField(mxArray* array, size_t index, const char* name, mxArray* value)
{
    const int field = field_number(array, name);
    // With an unknown name or an index past the end, value is not taken over and stays the
    // caller's or the command's to release.
    if (field >= 0 && index < mxGetNumberOfElements(array))
        store_item(array, index * array->fields.size() + field, value);
}

bool mxIsCell(const mxArray* array) { return array->class_id == mxCELL_CLASS; }

mxArray* mxGetCell(const mxArray* array, size_t index)
{
    return index < array->items.size() ? array->items[index] : nullptr;
}

void mxSetCell(mxArray* array, size_t index, mxArray* value)
{
    // Past the end nothing is stored, and value gets no owner.
    if (index < array->items.size())
        store_item(array, index, value);
}

mxClassID mxGetClassID(const mxArray* array) { return array->class_id; }
bool mxIsDouble(const mxArray* array) { return array->class_id == mxDOUBLE_CLASS; }
bool mxIsNumeric(const mxArray* array) { return is_numeric_class(array->class_id); }
bool mxIsComplex(const mxArray* array) { return array->complex; }
bool mxIsSparse(const mxArray* array) { return array->sparse; }
bool mxIsLogical(const mxArray* array) { return array->class_id == mxLOGICAL_CLASS; }
bool mxIsChar(const mxArray* array) { return array->class_id == mxCHAR_CLASS; }
size_t mxGetM(const mxArray* array) { return array->dims[0]; }
// Folds the higher dimensions into the columns: 2 x 3 x 4 gives 12, so M times N is still the
// number of elements.
size_t mxGetN(const mxArray* array) { return product(array->dims.begin() + 1, array->dims.end()); }
size_t mxGetNumberOfElements(const mxArray* array) { return product(array->dims.begin(), array->dims.end()); }
mwSize mxGetNumberOfDimensions(const mxArray* array) { return array->dims.size(); }
const mwSize* mxGetDimensions(const mxArray* array) { return array->dims.data(); }

const char* mxGetClassName(const mxArray* array)
{
    switch (array->class_id) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    default: return "unknown";
    }
}

double* mxGetPr(const mxArray* array)
{
    // An empty double array still gives a pointer that is not null, since new_bytes hands out at
    // least one byte; test the element count to detect emptiness.
    return array->class_id == mxDOUBLE_CLASS ? static_cast<double*>(array->real) : nullptr;
}

void* mxGetData(const mxArray* array) { return array->real; }

double mxGetScalar(const mxArray* array)
{
    // The pointer alone does not show that there is an element to read, as empty arrays have
    // storage too.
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
    // A character gives its 16-bit code, so "A" reads as 65.
    case mxCHAR_CLASS: return first_as_double<uint16_t>(array->real);
    case mxINT32_CLASS: return first_as_double<int32_t>(array->real);
    case mxUINT32_CLASS: return first_as_double<uint32_t>(array->real);
    // Magnitudes above 2^53 may be rounded, as a double cannot hold every 64-bit integer.
    case mxINT64_CLASS: return first_as_double<int64_t>(array->real);
    case mxUINT64_CLASS: return first_as_double<uint64_t>(array->real);
    default: return 0.0;
    }
}

}  // extern "C"

namespace ownhost {

// entry points into library, so it is valid only until unload_plugin closes it.
struct Plugin {
    void* library;
    void (*entry)(int, mxArray*[], int, const mxArray*[]);
};

Plugin* load_plugin(const std::string& path)
{
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a command.
    // RTLD_LOCAL keeps one plug-in's symbols, mexFunction among them, from serving another loaded
    // later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    void* entry = dlsym(library, "mexFunction");
    if (entry == nullptr) {
        // No Plugin exists yet to own the handle, so it is closed before the throw.
        dlclose(library);
        throw std::runtime_error(path + " exports no mexFunction");
    }
    return new Plugin{library, reinterpret_cast<void (*)(int, mxArray*[], int, const mxArray*[])>(entry)};
}

void unload_plugin(Plugin* plugin)
{
    // Closed before the delete, which takes the handle with it; the caller's pointer is dead
    // afterwards.
    dlclose(plugin->library);
    delete plugin;
}

CallResult call_plugin(Plugin* plugin, int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* const prhs[])
{
    // A gateway may fill plhs[0] even when nlhs is 0, as kernel_predict does, so one slot is
    // always cleared and searched.
    const int slots = std::max(nlhs, 1);
    // end_call compares the command's arrays with these slots, so they must not hold leftovers; a
    // result the plug-in never sets reads as null.
    std::fill(plhs, plhs + slots, nullptr);
    current_call = CallState{};
    current_call.active = true;
    current_call.thread = std::this_thread::get_id();
    peak_block_bytes = 0;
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

void poison_uninitialised(bool on) { poison = on; }
bool poisoning() { return poison; }

void interrupt_at_query(long nth)
{
    queries_until_interrupt = nth;
    interrupt_pending = false;
}

long interrupt_queries() { return queries_answered; }

std::vector<Warning> take_warnings()
{
    std::vector<Warning> taken;
    // The swap hands the records over and leaves the list empty for the next command.
    taken.swap(warnings);
    return taken;
}

std::string take_printed()
{
    std::string text;
    text.swap(printed);
    return text;
}

void turn_off_warning(const std::string& id) { warnings_off.insert(id); }
void turn_on_warnings() { warnings_off.clear(); }

Usage usage()
{
    // After a command, live_blocks is 0 because end_call has reset current_call, while peak_bytes
    // keeps that command's value until the next one starts.
    return {current_call.blocks.size(), live_arrays, block_requests, block_bytes, peak_block_bytes, foreign_calls};
}

}  // namespace ownhost
