#pragma once
// The Windows calls and types the inventory uses, answered by the stand-in system.
#include "platform/registry.h"
#include "platform/setupapi.h"
#include "platform/sysinfo.h"
#include "platform/wintypes.h"
