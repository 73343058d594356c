#include "core/resources.h"

#include <cstdint>

// The table that the build generates from the crvn_resource() list: id, data, size; id 0 ends it.
struct ResourceEntry {
    uint64_t id;
    const unsigned char *data;
    uint64_t size;
};
extern "C" const ResourceEntry crvn_resource_table[];

bool find_resource(int id, const void **data, size_t *size) {
    if (id <= 0)
        return false;
    for (const ResourceEntry *e = crvn_resource_table; e->id != 0; e++) {
        if (e->id != uint64_t(id))
            continue;
        *data = e->data;
        *size = size_t(e->size);
        return true;
    }
    return false;
}
