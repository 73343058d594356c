#pragma once
// The registry as the stand-in keeps it: a tree of keys (names compared case-insensitively, subkeys
// kept in the registry's sorted order) holding typed values in the order they were set.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RegValue {
    std::u16string name; // empty: the default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool deleted = false; // in a change set: "name"=- removes the value
};

struct RegKey {
    std::u16string name;
    bool deleted = false; // in a change set: [-key] removes the key before anything below is added
    std::map<std::u16string, std::unique_ptr<RegKey>> subkeys; // by upper-cased name
    std::vector<RegValue> values;

    RegKey *child(std::u16string_view n) const;
    RegKey *child_create(std::u16string_view n);
    bool remove_child(std::u16string_view n);
    const RegValue *value(std::u16string_view n) const;
    RegValue *value(std::u16string_view n);
    void set(std::u16string_view n, uint32_t type, std::vector<uint8_t> data);
    bool remove_value(std::u16string_view n);
    std::unique_ptr<RegKey> clone() const;
};

// Splits "A\B\C" into its components (empty components are dropped).
std::vector<std::u16string> reg_split_path(std::u16string_view path);

// A whole registry: the roots (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, ...) are the top keys.
class RegTree {
public:
    RegTree();
    RegKey &root() { return *root_; }
    const RegKey &root() const { return *root_; }
    // Full paths begin with the root name ("HKEY_LOCAL_MACHINE\SOFTWARE\...").
    RegKey *find(std::u16string_view full_path) const;
    RegKey *create(std::u16string_view full_path);
    bool remove(std::u16string_view full_path);
    void set(std::u16string_view key_path, std::u16string_view name, uint32_t type,
             std::vector<uint8_t> data);
    void set_sz(std::u16string_view key_path, std::u16string_view name, std::u16string_view text);
    void set_multi_sz(std::u16string_view key_path, std::u16string_view name,
                      const std::vector<std::u16string> &list);
    void set_dword(std::u16string_view key_path, std::u16string_view name, uint32_t v);
    // Applies a change set (deleted keys and values remove, everything else is set).
    void apply(const RegTree &changes);
    void clear();

private:
    std::unique_ptr<RegKey> root_;
};

// Root names: the full names regedit writes; HKLM, HKCU, HKCR, HKU and HKCC are accepted too.
// Returns the full name, or an empty text for an unknown root.
std::u16string reg_root_name(std::u16string_view name);
// "SYSTEM\ControlSet001\..." is kept as "SYSTEM\CurrentControlSet\...".
std::u16string reg_normalize_path(std::u16string_view full_path);
