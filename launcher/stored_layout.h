#pragma once
#include "forms/layout.h"

// The window and its six controls as stored, front to back.
const forms::WindowLayout& KalduLayout();
