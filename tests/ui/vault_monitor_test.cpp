// The folder monitors of the stores: a change in the watched folder posts the store's message.
#include <atomic>

#include "core/filemon.h"
#include "tests/ui/vault_test_util.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"

using namespace vault_test;

namespace {

std::atomic<int> g_langs_posted{0}, g_themes_posted{0};

void record_post(int msg) {
    if (msg == MSG_LANGS_CHANGED)
        g_langs_posted++;
    if (msg == MSG_THEMES_CHANGED)
        g_themes_posted++;
}

// Runs the monitors' callbacks until one posted or the time is up.
int wait_for(std::atomic<int> &count) {
    for (int i = 0; i < 50 && count.load() == 0; i++)
        filemon_wait(100);
    return count.load();
}

class VaultMonitorTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        g_langs_posted = 0;
        g_themes_posted = 0;
        vault_set_post(record_post);
        std::filesystem::create_directories(data("langs/sub"));
        std::filesystem::create_directories(data("themes"));
    }
    void TearDown() override {
        filemon_wait(0);
        vault_set_post(nullptr);
        VaultFixture::TearDown();
    }
};

TEST_F(VaultMonitorTest, ChangeInTheLanguagesFolderPostsLangsChanged) {
    std::unique_ptr<VaultLang> lang(create_lang_vault(lang_vars, LANG_VAR_COUNT, RES_LANG_ENGLISH));
    std::unique_ptr<VaultTheme> theme(create_theme_vault(theme_vars, THEME_VAR_COUNT, RES_THEME_DEFAULT));
    lang->startMonitor();
    theme->startMonitor();
    write_bytes(data("langs/new.txt"), "STR_INSTALL = \"Neu\"\n");
    EXPECT_GT(wait_for(g_langs_posted), 0);
    EXPECT_EQ(g_themes_posted.load(), 0);

    g_langs_posted = 0;
    write_bytes(data("langs/sub/deeper.txt"), "STR_INSTALL = \"Tief\"\n"); // subfolders are watched too
    EXPECT_GT(wait_for(g_langs_posted), 0);

    g_themes_posted = 0;
    write_bytes(data("themes/t.txt"), "THEME_NAME = \"T\"\n");
    EXPECT_GT(wait_for(g_themes_posted), 0);

    lang->stopMonitor();
    filemon_wait(200);
    g_langs_posted = 0;
    write_bytes(data("langs/after.txt"), "STR_INSTALL = \"Spaet\"\n");
    filemon_wait(300);
    EXPECT_EQ(g_langs_posted.load(), 0);
}

TEST_F(VaultMonitorTest, MonitorOnAMissingFolderNeverPosts) {
    str16_copy(g_settings.data_dir, SETTINGS_TEXT, u"V:\\nowhere");
    std::unique_ptr<VaultLang> lang(create_lang_vault(lang_vars, LANG_VAR_COUNT, RES_LANG_ENGLISH));
    lang->startMonitor();
    write_bytes(data("langs/new.txt"), "STR_INSTALL = \"Neu\"\n");
    filemon_wait(300);
    EXPECT_EQ(g_langs_posted.load(), 0);
    lang->stopMonitor();
}

} // namespace
