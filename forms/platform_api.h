#pragma once
// The Windows user, graphics and shell functions the launcher calls: the real
// ones on Windows, our own layer of the same names elsewhere.
#ifdef _WIN32
// <shellapi.h> needs the types of <windows.h> first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include "forms/x11/win32_api.h"
#endif
