// report.h: the system information report of the text screen.
#pragma once

// Prints the DOS version, conventional memory, XMS and mouse drivers and, where the
// processor can identify itself, its vendor and 3DNow!. Called by runShow after
// "Loading...", once.
void reportSystem();
