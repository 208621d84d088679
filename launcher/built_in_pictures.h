#pragma once
// The pictures and the window icon that come with the program.
#include <string_view>

#include "forms/layout.h"
#include "forms/picture.h"

// A picture compiled into the program, by file name ("background.bmp", ...), decoded from
// the program's own bytes; throws forms::Error for a name it does not hold.
forms::PicturePtr BuiltInPicture(std::string_view fileName);

// The window icon, 32 x 32.
forms::IconImage BuiltInIcon();
