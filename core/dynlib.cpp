#include "core/dynlib.h"

#include <dlfcn.h>

bool DynLib::open(const char *soname) {
    soname_ = soname;
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *e = dlerror();
        error_ = e ? e : "cannot open " + soname_;
    }
    return handle_ != nullptr;
}

void *DynLib::symbol(const char *name) {
    void *p = handle_ ? dlsym(handle_, name) : nullptr;
    if (!p)
        error_ = soname_ + " lacks " + name;
    return p;
}
