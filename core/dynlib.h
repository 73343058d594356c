#pragma once
// A shared library opened when it is first needed, and its functions looked up by name. It stays
// loaded for the rest of the process.
#include <string>

class DynLib {
public:
    // Opens the library by its file name, as the dynamic loader finds it; false, with error() telling
    // why, when it cannot be opened.
    bool open(const char *soname);
    // Looks fn up by name: false, and fn null, when the library lacks it (error() names it).
    template <class F> bool find(F &fn, const char *name) {
        fn = reinterpret_cast<F>(symbol(name));
        return fn != nullptr;
    }
    const std::string &error() const { return error_; }

private:
    void *symbol(const char *name);

    void *handle_ = nullptr;
    std::string soname_;
    std::string error_;
};
