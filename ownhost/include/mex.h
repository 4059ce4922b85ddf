/* The host operations that a plug-in may call, as our own host provides them.
   Arrays are opaque; every one is column-major.  A plug-in exports only
   mexFunction, which the host enters once per command. */
#ifndef OWNHOST_MEX_H
#define OWNHOST_MEX_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;

/* Counts of elements and dimensions. */
typedef size_t mwSize;

typedef enum {
    mxUNKNOWN_CLASS,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS
} mxClassID;

typedef enum { mxREAL, mxCOMPLEX } mxComplexity;

/* The gateway of every plug-in. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* Ends the current command with an error; does not return into the plug-in. */
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

/* Issues a warning with an identifier; the host may have turned that identifier off. */
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);

/* Prints to the host's output. */
int mexPrintf(const char* format, ...);

/* True once the user has asked to interrupt the running command. */
bool utIsInterruptPending(void);

/* Storage that belongs to the current command and is released when it ends: zero-filled
   (mxCalloc) or not initialised (mxMalloc).  A request that cannot be met ends the
   command with an error. */
void* mxCalloc(size_t count, size_t size);
void* mxMalloc(size_t size);
/* Releases a block of the current command before the command ends. */
void mxFree(void* block);

mxArray* mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity);
mxArray* mxCreateNumericMatrix(size_t m, size_t n, mxClassID class_id, mxComplexity complexity);
/* An array of ndim dimensions dims[0] x dims[1] x ...; as in every host, it has at
   least two, and trailing 1s beyond the second are dropped. */
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID class_id, mxComplexity complexity);
mxArray* mxCreateCellArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int field_count, const char** field_names);
mxArray* mxCreateLogicalMatrix(size_t m, size_t n);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateCellMatrix(size_t m, size_t n);
mxArray* mxCreateStructMatrix(size_t m, size_t n, int field_count, const char** field_names);
mxArray* mxCreateSparse(size_t m, size_t n, size_t nzmax, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
void mxDestroyArray(mxArray* array);

/* Structs and cells own the arrays stored in them. */
bool mxIsStruct(const mxArray* array);
int mxGetNumberOfFields(const mxArray* array);
const char* mxGetFieldNameByNumber(const mxArray* array, int field);
mxArray* mxGetFieldByNumber(const mxArray* array, size_t index, int field);
mxArray* mxGetField(const mxArray* array, size_t index, const char* name);
void mxSetField(mxArray* array, size_t index, const char* name, mxArray* value);
bool mxIsCell(const mxArray* array);
mxArray* mxGetCell(const mxArray* array, size_t index);
void mxSetCell(mxArray* array, size_t index, mxArray* value);

mxClassID mxGetClassID(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsChar(const mxArray* array);
const char* mxGetClassName(const mxArray* array);
/* The first dimension, and the product of all the others. */
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
/* At least 2. */
mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);

/* The real part of a double array, column-major; writable for a created array. */
double* mxGetPr(const mxArray* array);
/* The elements of any numeric, logical or character array. */
void* mxGetData(const mxArray* array);
/* The first real element as a double, 0 for an empty array. */
double mxGetScalar(const mxArray* array);
/* Copies a char array's text, at most size - 1 characters and a terminating zero, into
   text; 0 when the whole text fitted. */
int mxGetString(const mxArray* array, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
