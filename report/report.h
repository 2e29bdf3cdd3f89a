// report.h: the system information report of the text screen.
#pragma once

// Prints the DOS version, memory, XMS and mouse drivers and the processor's vendor.
void reportSystem();
