// trig.cpp: sine and cosine over a 256-step circle, as integer tables.
//
// Built once at start-up. The angle of step i is (i / 256) * 6.283185 in double
// precision, a little short of 2 pi; with truncation toward zero this keeps the
// quarter-circle entries just below full amplitude (7, 127, -127), and only
// cos128Table[0] reaches 128. Single precision would not: it rounds those to 8 and 128.
#include "effects/trig.h"

#include <cmath>

std::int16_t sin8Table[256];
std::int16_t sin128Table[256];
std::int16_t cos128Table[256];

namespace {

constexpr double circle = 6.283185;

double angleOf(int i) {
    return (double(i) / 256.0) * circle;
}

}  // namespace

void buildTrigTables() {
    for (int i = 0; i < 256; ++i) sin8Table[i] = std::int16_t(std::trunc(8.0 * std::sin(angleOf(i))));
    for (int i = 0; i < 256; ++i) sin128Table[i] = std::int16_t(std::trunc(128.0 * std::sin(angleOf(i))));
    for (int i = 0; i < 256; ++i) cos128Table[i] = std::int16_t(std::trunc(128.0 * std::cos(angleOf(i))));
}
