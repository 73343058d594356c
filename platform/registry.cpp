#include "platform/registry.h"

#include <cstring>
#include <map>

#include "platform/regtree.h"
#include "platform/standin.h"
#include "platform/wtext.h"

namespace {

struct Handle {
    std::u16string path;
    REGSAM access;
};

std::map<uintptr_t, Handle> &handles() {
    static std::map<uintptr_t, Handle> h;
    return h;
}
uintptr_t g_next_handle = 0x1000;

const char16_t *predefined(HKEY key) {
    switch ((uintptr_t)key) {
    case 0x80000000u:
        return u"HKEY_CLASSES_ROOT";
    case 0x80000001u:
        return u"HKEY_CURRENT_USER";
    case 0x80000002u:
        return u"HKEY_LOCAL_MACHINE";
    case 0x80000003u:
        return u"HKEY_USERS";
    case 0x80000005u:
        return u"HKEY_CURRENT_CONFIG";
    default:
        return nullptr;
    }
}

// Resolves a handle to its path and rights.
bool resolve(HKEY key, std::u16string &path, REGSAM &access) {
    if (const char16_t *root = predefined(key)) {
        path = root;
        access = KEY_ALL_ACCESS;
        return true;
    }
    auto it = handles().find((uintptr_t)key);
    if (it == handles().end())
        return false;
    path = it->second.path;
    access = it->second.access;
    return true;
}

// The path of an open handle that carries the right the call needs; ERROR_SUCCESS or the call's error.
LSTATUS resolve_for(HKEY key, REGSAM right, std::u16string &path) {
    REGSAM access;
    if (!resolve(key, path, access))
        return ERROR_INVALID_HANDLE;
    return (access & right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The key below the root, as faults name it ("SYSTEM\CurrentControlSet\...").
std::u16string below_root(const std::u16string &path) {
    size_t bs = path.find(u'\\');
    return bs == std::u16string::npos ? std::u16string() : path.substr(bs + 1);
}

const RegKey *lookup(const std::u16string &path) {
    if (reg_split_path(path).size() == 1) {
        static RegKey empty_root;
        const RegKey *k = standin_system().reg.find(path);
        return k ? k : &empty_root;
    }
    return standin_system().reg.find(path);
}

} // namespace

bool reg_key_path(HKEY key, std::u16string &path) {
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    REGSAM access;
    return resolve(key, path, access);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM desired, PHKEY result) {
    (void)options;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    *result = nullptr;
    std::u16string base;
    REGSAM access;
    if (!resolve(key, base, access))
        return ERROR_INVALID_HANDLE;
    if (predefined(key))
        standin_refresh();
    std::u16string path = base;
    for (auto &part : reg_split_path(wtext::view(subkey)))
        path += u"\\" + part;
    path = reg_normalize_path(path);
    if (DWORD fault = standin_fault("RegOpenKeyExW", below_root(path)))
        return LSTATUS(fault);
    if (!lookup(path))
        return ERROR_FILE_NOT_FOUND;
    uintptr_t h = g_next_handle;
    g_next_handle += 4;
    handles()[h] = {path, desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY)};
    *result = (HKEY)h;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    (void)reserved;
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    std::u16string path;
    if (LSTATUS st = resolve_for(key, KEY_QUERY_VALUE, path))
        return st;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = standin_fault("RegQueryValueExW", wtext::view(name)))
        return LSTATUS(fault);
    const RegKey *k = lookup(path);
    if (!k)
        return ERROR_KEY_DELETED;
    const RegValue *v = k->value(wtext::view(name));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    DWORD need = DWORD(v->data.size());
    if (!data) {
        if (size)
            *size = need;
        return ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (need)
        memcpy(data, v->data.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
                      LPWSTR class_name, LPDWORD class_chars, FILETIME *last_write) {
    (void)reserved;
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    std::u16string path;
    if (LSTATUS st = resolve_for(key, KEY_ENUMERATE_SUB_KEYS, path))
        return st;
    if (!name || !name_chars)
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = standin_fault("RegEnumKeyExW", below_root(path)))
        return LSTATUS(fault);
    const RegKey *k = lookup(path);
    if (!k)
        return ERROR_KEY_DELETED;
    if (index >= k->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = k->subkeys.begin();
    std::advance(it, index);
    const std::u16string &n = it->second->name;
    if (*name_chars < n.size() + 1)
        return ERROR_MORE_DATA;
    memcpy(name, n.data(), n.size() * 2);
    name[n.size()] = 0;
    *name_chars = DWORD(n.size());
    if (class_name && class_chars && *class_chars)
        class_name[0] = 0;
    if (class_chars)
        *class_chars = 0;
    if (last_write)
        *last_write = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size) {
    (void)reserved;
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    std::u16string path;
    if (LSTATUS st = resolve_for(key, KEY_QUERY_VALUE, path))
        return st;
    if (!name || !name_chars || (data && !size))
        return ERROR_INVALID_PARAMETER;
    const RegKey *k = lookup(path);
    if (!k)
        return ERROR_KEY_DELETED;
    if (index >= k->values.size())
        return ERROR_NO_MORE_ITEMS;
    const RegValue &v = k->values[index];
    if (*name_chars < v.name.size() + 1)
        return ERROR_MORE_DATA;
    DWORD need = DWORD(v.data.size());
    if (data && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    memcpy(name, v.name.data(), v.name.size() * 2);
    name[v.name.size()] = 0;
    *name_chars = DWORD(v.name.size());
    if (type)
        *type = v.type;
    if (data && need)
        memcpy(data, v.data.data(), need);
    if (size)
        *size = need;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size) {
    (void)reserved;
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    std::u16string path;
    if (LSTATUS st = resolve_for(key, KEY_SET_VALUE, path))
        return st;
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    if (reg_split_path(path).size() < 2)
        return ERROR_ACCESS_DENIED; // no values on the roots
    if (DWORD fault = standin_fault("RegSetValueExW", wtext::view(name)))
        return LSTATUS(fault);
    if (!lookup(path))
        return ERROR_KEY_DELETED;
    std::vector<uint8_t> bytes(data, data + size);
    std::u16string n(wtext::view(name));
    bool ok = standin_change([&](StandinChanges &c) {
        c.set(path, n, type, bytes);
        return true;
    });
    return ok ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_CANTWRITE);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    std::u16string path;
    if (LSTATUS st = resolve_for(key, KEY_SET_VALUE, path))
        return st;
    if (DWORD fault = standin_fault("RegDeleteValueW", wtext::view(name)))
        return LSTATUS(fault);
    const RegKey *k = lookup(path);
    if (!k)
        return ERROR_KEY_DELETED;
    if (!k->value(wtext::view(name)))
        return ERROR_FILE_NOT_FOUND;
    std::u16string n(wtext::view(name));
    bool ok = standin_change([&](StandinChanges &c) {
        c.delete_value(path, n);
        return true;
    });
    return ok ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_CANTWRITE);
}

LSTATUS RegCloseKey(HKEY key) {
    if (predefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    return handles().erase((uintptr_t)key) ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_INVALID_HANDLE);
}
