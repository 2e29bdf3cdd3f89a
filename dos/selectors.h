// selectors.h: the descriptors of the DOS program's own protected mode (raw and VCPI),
// as offsets in its descriptor table (switch.S), and the ways in (start.S). Included by
// the assembly files only.
#pragma once

#define CODE32 0x08     // 32-bit code: the program segment's base, 4 GiB
#define DATA32 0x10     // 32-bit data and stack: the same base, 4 GiB
#define FLAT0 0x18      // all memory from address 0, 4 GiB (FS)
#define CODE16 0x20     // 16-bit code with the program's base and 64 KiB, to leave by
#define DATA16 0x28     // 16-bit data, 64 KiB: real mode's limits, to leave with
#define TASK 0x30       // the task state VCPI asks for
#define VCPI_CODE 0x38  // three descriptors the VCPI manager fills in

#define methodRaw 1
#define methodVcpi 2
#define methodDpmi 3
