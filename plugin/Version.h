// The host's version word for each supported host release: release number in the upper 16 bits, API
// number in bits 8 to 15, SDK revision 0 in the low byte.
#pragma once

#include "sdk/platform.h"

constexpr ULONG HostVersionWord(ULONG releaseNumber, ULONG apiNumber) {
    return (releaseNumber << 16) | (apiNumber << 8);
}

// 0 for a release this library is not built for.
constexpr ULONG ApiWordForRelease(int release) {
    switch (release) {
        case 2016:
            return HostVersionWord(18000, 46);
        case 2017:
            return HostVersionWord(19000, 48);
        case 2018:
            return HostVersionWord(20000, 50);
        case 2019:
            return HostVersionWord(21000, 52);
        case 2020:
            return HostVersionWord(22000, 55);
        case 2022:
            return HostVersionWord(24000, 60);
        case 2023:
            return HostVersionWord(25000, 62);
        case 2024:
            return HostVersionWord(26000, 64);
        default:
            return 0;
    }
}

static_assert(ApiWordForRelease(FROSTMANTLE_HOST_RELEASE) != 0, "unsupported host release");
