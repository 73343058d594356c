// The values of the install run that the driver list reads (declared in matching/manager.h). They
// belong to the install thread; until it is part of the build they are defined here.
#include "matching/manager.h"

#if !__has_include("matching/install.h")
std::atomic<int> installmode{0};
std::atomic<int> install_flags{0};
std::atomic<int> itembar_act{0};
std::atomic<int64_t> extract_completed{0}, extract_total{0};
std::atomic<int> need_reboot{0};
#endif
