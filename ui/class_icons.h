#pragma once
// The program's own pictures of the device setup classes, and class GUIDs in their registry form.
#include <cstdint>

#if __has_include("platform/wintypes.h")
#include "platform/wintypes.h"
using ClassGuid = GUID;
#else
struct ClassGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#endif

class QImage;

// Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (38 characters, hexadecimal digits of either case).
// Anything else, shorter or longer, is refused.
bool parse_class_guid(const char *text, ClassGuid *out);

// The icon of a class at size x size pixels, or nullptr for a class the program has no picture of.
// The picture lives as long as the program.
const QImage *class_icon(const ClassGuid &guid, int size);
