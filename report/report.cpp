// report.cpp: the system information report.
//
// Asks the machine for its DOS version, conventional memory, XMS driver, mouse driver
// and processor, and prints one line for each answer on the text screen, starting with
// a line break of its own. Keeps nothing: every answer lives only while it is printed.
#include "report/report.h"

#include "platform/machine.h"

namespace {

// Version bytes are printed as signed 8-bit numbers: a byte of 128 or more is negative.
int versionNumber(std::uint8_t byte) {
    return static_cast<std::int8_t>(byte);
}

// The mouse line by the driver's mouse type; any other type has the line without a kind.
const char* mouseFormat(std::uint8_t type) {
    static const char* const byType[] = {
        "Mouse driver %d.%.2d detected with %d buttons.\n",
        "Bus Mouse driver %d.%.2d detected with %d buttons.\n",
        "Serial Mouse driver %d.%.2d detected with %d buttons.\n",
        "InPort Mouse driver %d.%.2d detected with %d buttons.\n",
        "PS/2 Mouse driver %d.%.2d detected with %d buttons.\n",
        "Hewlett Packard Mouse driver %d.%.2d detected with %d buttons.\n",
    };
    return type <= 5 ? byType[type] : byType[0];
}

// The twelve vendor bytes, least significant byte of each word first, one output call each.
void printVendor(const CpuVendor& vendor) {
    dosPrintf("CPU Vendor name: ");
    for (int i = 0; i < 12; ++i) {
        unsigned byte = (vendor.word[i / 4] >> (i % 4 * 8)) & 0xFF;
        dosPrintf(i < 11 ? "%lc" : "%lc\n", byte);
    }
}

}  // namespace

void reportSystem() {
    DosVersion dos = queryDosVersion();
    if (dos.oem == 0xFF)
        dosPrintf("\nMS-");
    else
        dosPrintf("\n");
    dosPrintf("DOS version %d.%.2d\n", versionNumber(dos.major), versionNumber(dos.minor));

    dosPrintf("Total Conversional memory: %dKB\n", int(queryConventionalMemory()));

    if (queryXmsDriver() == 0x80)
        dosPrintf("XMS Driver Detected.\n");
    else
        dosPrintf("No XMS driver Detected!\n");

    MouseReset reset = resetMouseDriver();
    if (reset.status != 0xFFFF) {
        dosPrintf("No Mouse driver detected!!!\n");
    } else {
        MouseVersion mouse = queryMouseDriver();
        dosPrintf(mouseFormat(mouse.type), versionNumber(mouse.major), versionNumber(mouse.minor),
                  int(reset.buttons));
    }

    if (!cpuidAvailable()) return;
    dosPrintf("CPUID detected!\n");
    printVendor(queryCpuVendor());
    if (queryExtendedCpuFeatures() & 0x80000000u) dosPrintf("3DNow! detected! But not used :)\n");
}
