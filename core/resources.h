#pragma once
// Resources embedded into the program by the build (resources/CMakeLists.txt, crvn_resource).
#include <cstddef>

// Numbers of the built-in resources.
enum : int {
    RESOURCE_THEME = 202,
    RESOURCE_LANG = 203,
    RESOURCE_HELP = 210,
};

// The data and size of resource id; false when the program holds no such resource.
bool find_resource(int id, const void **data, size_t *size);
