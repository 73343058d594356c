#pragma once
// What the text stores need from the rest of the program: resources, the installed language groups,
// the folder monitor and the main window. Kept in one place so the stores stay independent of them.
#include <memory>
#include <string>

class ThemeImages;
class VaultMonitor;

// The built-in text with that resource number (type 100); false after a log line when there is none.
bool vault_resource(int number, std::string &out);
bool vault_langgroup_installed(int group);
// Watches folder and its subfolders; every reported change posts msg to the main window.
std::unique_ptr<VaultMonitor> vault_monitor_start(const std::u16string &folder, int msg);
void vault_post(int msg);
std::unique_ptr<ThemeImages> vault_make_images(bool icons);
