// Forward declarations of the interpreter's object types, so that engine
// headers can name them without including the interpreter's headers.
#pragma once

struct _object;
typedef struct _object PyObject;
struct _ts;
typedef struct _ts PyThreadState;
