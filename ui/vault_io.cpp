#include "ui/vault_io.h"

#include <atomic>

#include "core/log.h"
#include "ui/vault.h"

namespace {
std::atomic<VaultPostFn> g_post{nullptr};
std::atomic<ThemeImagesFactory> g_images{nullptr};
std::atomic<VaultResourceFn> g_resource{nullptr};
std::atomic<VaultLangGroupFn> g_langgroup{nullptr};
} // namespace

void vault_set_post(VaultPostFn fn) {
    g_post.store(fn);
}
void vault_set_images_factory(ThemeImagesFactory fn) {
    g_images.store(fn);
}
void vault_set_resource_source(VaultResourceFn fn) {
    g_resource.store(fn);
}
void vault_set_langgroup_query(VaultLangGroupFn fn) {
    g_langgroup.store(fn);
}

bool vault_resource(int number, std::string &out) {
    if (VaultResourceFn fn = g_resource.load())
        return fn(number, out);
    log_error("ERROR in get_resource(): failed FindResource(%d)\n", number);
    return false;
}

bool vault_langgroup_installed(int group) {
    if (VaultLangGroupFn fn = g_langgroup.load())
        return fn(group);
    return group == 1;
}

void vault_post(int msg) {
    if (VaultPostFn fn = g_post.load())
        fn(msg);
}

std::unique_ptr<VaultMonitor> vault_monitor_start(const std::u16string &, int) {
    return nullptr;
}

std::unique_ptr<ThemeImages> vault_make_images(bool icons) {
    if (ThemeImagesFactory fn = g_images.load())
        return fn(icons);
    return nullptr;
}
