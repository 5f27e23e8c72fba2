// <windows.h> without its min and max macros and the parts of the API this module never calls,
// for the files that query the system on Windows. Include it under `#if defined(_WIN32)` only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
