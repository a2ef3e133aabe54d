/*
 * Turns an icon size into pixels per icon unit and clamps float pixel values to the badge's
 * integer limit.
 */
#include "core/ObjectIcon.h"

#include <algorithm>
#include <cmath>

float ObjectIconScale(float iconSize, float worldWidth, int winX, int winY) {
    // Written as a negated comparison so that a NaN width also returns 0.
    if (!(worldWidth > 0.0f)) return 0.0f;
    const float m = static_cast<float>(std::min(winX, winY));
    return ((iconSize * 0.00312f) / worldWidth) * m;
}

int ClampToIconPixels(float v) {
    if (std::isnan(v)) return 0;
    constexpr float limit = static_cast<float>(kIconPixelLimit);
    return static_cast<int>(std::clamp(v, -limit, limit));
}

int ObjectIconOffset(float c, int k) {
    return ClampToIconPixels(c * static_cast<float>(k));
}
