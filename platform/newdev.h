#pragma once
// Driver installation (newdev), done on the stand-in system: the INF is checked against the present
// devices as Windows does, published as oemNN.inf, and the driver key and the device's link written,
// so that the next device scan shows the new driver. The host is never changed.
#include "platform/wintypes.h"

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND parent, LPCWSTR hardware_id, LPCWSTR inf_path, DWORD flags,
                                        BOOL *reboot_required);
