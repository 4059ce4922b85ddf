/*
 * Formats gateway messages printf-style and passes them to the host's error or warning call.
 * Errors and warnings share one formatter and differ in the host function handed to it. Argument
 * descriptions are built separately, from an array's dimensions, storage and class, for callers to
 * insert in their messages.
 */
#include "gateway_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Hands the host's error or warning call the identifier "command:what" and the message.
void identified(void (*host_call)(const char*, const char*, ...), const char* command, const char* what,
                const char* format, va_list args)
{
    char id[128];
    std::snprintf(id, sizeof id, "%s:%s", command, what);
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    // Passing the finished text through "%s" keeps a percent sign in a quoted value from being
    // read as a conversion.
    host_call(id, "%s", message);
}

}  // namespace

void raise_error(const char* command, const char* what, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    identified(mexErrMsgIdAndTxt, command, what, format, args);
    va_end(args);
    std::abort();  // the host does not return from its error call
}

void warn(const char* command, const char* what, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    identified(mexWarnMsgIdAndTxt, command, what, format, args);
    va_end(args);
}

std::string described(const mxArray* array)
{
    const mwSize* dims = mxGetDimensions(array);
    std::string text = "a " + std::to_string(dims[0]);
    // Starts at 1 because dims[0] already opened the text.
    for (size_t d = 1; d < static_cast<size_t>(mxGetNumberOfDimensions(array)); ++d)
        text += "x" + std::to_string(dims[d]);
    if (mxIsStruct(array))
        return text + " struct";
    if (mxIsCell(array))
        return text + " cell array";
    return text + (mxIsSparse(array) ? " sparse" : "") + (mxIsComplex(array) ? " complex " : " ") +
           mxGetClassName(array) + " array";
}
