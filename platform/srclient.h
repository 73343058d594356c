#pragma once
// System Restore's restore-point call, answered by the stand-in: each point is recorded in the action
// log with the creation frequency that was set at that moment; the status is the stand-in's.
#include "platform/wintypes.h"

BOOL SRSetRestorePointW(PRESTOREPOINTINFOW info, PSTATEMGRSTATUS status);
