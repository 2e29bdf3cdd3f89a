// answers.cpp: what the emulated PC answers to the system report's queries.
// (Placeholder answers until the report's own answers land.)
#include "platform/machine.h"

DosVersion queryDosVersion() { return {6, 22, 0xFF}; }
std::uint16_t queryConventionalMemory() { return 640; }
std::uint8_t queryXmsDriver() { return 0; }
MouseReset resetMouseDriver() { return {0, 0}; }
MouseVersion queryMouseDriver() { return {0, 0, 0}; }
bool cpuidAvailable() { return false; }
CpuVendor queryCpuVendor() { return {{0, 0, 0}}; }
std::uint32_t queryExtendedCpuFeatures() { return 0; }
