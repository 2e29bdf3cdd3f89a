// start.S: the DOS program's start-up, in real mode, up to its 32-bit protected mode.
//
// DOS loads the .COM at offset 100h of one segment (CS = DS = ES = SS = the PSP's).
// The start-up runs on any 8086 up to the processor test: a processor below a 386 gets
// one line on the error output and exit code 1. Then it shrinks the program's memory
// block to its 64 KiB segment, puts the stack at its top, clears .bss and enters
// 32-bit protected mode by whichever way the PC offers, in this order:
//   DPMI  a DPMI host is there (a DOS box, CWSDPMI, HDPMI): it switches, and runs
//         our real-mode calls and the hardware interrupts itself;
//   VCPI  DOS runs in virtual 8086 mode under a memory manager that offers VCPI
//         (EMM386, JEMM386): our own tables, paging through the manager's first
//         page table, switches through its entry point;
//   raw   DOS runs in real mode (with or without an XMS driver): our own tables,
//         switches by the PE bit of CR0.
// In virtual 8086 mode without either the program says so in one line and exits with
// code 1. Every segment the show uses has the program segment's base and a 4 GiB
// limit, so a pointer is the same offset as in real mode, and FS covers all memory
// from address 0. The switches, the real-mode calls, the interrupt gates and the exit
// are in switch.S; after the switch the static constructors run and then dosMain,
// which never returns.
#include "dos/selectors.h"

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    // An 8086 or 80186 keeps FLAGS bits 12 to 15 set; a 286 in real mode keeps them clear.
    pushf
    popw %ax
    movw %ax, %cx
    andw $0x0FFF, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je .Lnot386
    movw %cx, %ax
    orw $0xF000, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    testw $0xF000, %ax
    jz .Lnot386
    pushw %cx
    popf
    // The memory block must hold the whole segment: PSP offset 2 is the first
    // paragraph beyond it.
    movw %cs, %ax
    movw 2, %bx
    subw %ax, %bx
    cmpw $0x1000, %bx
    jb .LnoMemory
    movb $0x4A, %ah
    movw $0x1000, %bx
    int $0x21
    jc .LnoMemory
    movl $0xFFFC, %esp

    // Clear .bss.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    // The segment and its linear address; the descriptors' bases.
    movw %cs, programSegmentValue
    movw %cs, realSegmentPatch
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    movl %eax, programBaseValue
    movw $gdt + CODE32, %bx
    call setBase
    movw $gdt + DATA32, %bx
    call setBase
    movw $gdt + CODE16, %bx
    call setBase
    movw $gdt + DATA16, %bx
    call setBase
    pushl %eax
    addl $taskState, %eax
    movw $gdt + TASK, %bx
    call setBase
    popl %eax
    movl %eax, %edx
    addl $gdt, %edx
    movl %edx, gdtRegister + 2
    movl %eax, %edx
    addl $gdtRegister, %edx
    movl %edx, vcpiSwitch + 4
    movl %eax, %edx
    addl $idtRegister, %edx
    movl %edx, vcpiSwitch + 8
    movl %eax, %edx
    addl $vcpiSwitch, %edx
    movl %edx, vcpiSwitchAddress
    sidtl realIdtRegister

    call findDpmi
    jnc enterDpmi
    smsw %ax
    testb $1, %al
    jz enterRaw
    call findVcpi
    jnc enterVcpi
    movw $messageVirtual8086, %dx
    movw $messageVirtual8086End - messageVirtual8086, %cx
    jmp .Lfail

.Lnot386:
    movw $messageNot386, %dx
    movw $messageNot386End - messageNot386, %cx
    jmp .Lfail
.LnoTables:
    movw $messageNoTables, %dx
    movw $messageNoTablesEnd - messageNoTables, %cx
    jmp .Lfail
.LdpmiRefused:
    movw $messageDpmiRefused, %dx
    movw $messageDpmiRefusedEnd - messageDpmiRefused, %cx
    jmp .Lfail
.LnoMemory:
    movw $messageNoMemory, %dx
    movw $messageNoMemoryEnd - messageNoMemory, %cx
.Lfail:
    movw $2, %bx
    movb $0x40, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

// Puts the base EAX into the descriptor at DS:BX.
setBase:
    movw %ax, 2(%bx)
    pushl %eax
    shrl $16, %eax
    movb %al, 4(%bx)
    movb %ah, 7(%bx)
    popl %eax
    ret

// ---- DPMI ---------------------------------------------------------------------------

// Interrupt 2Fh function 1687h: a DPMI host that takes 32-bit programs. Carry clear
// when there is one, its entry point and the paragraphs it needs noted.
findDpmi:
    movw $0x1687, %ax
    pushw %es
    int $0x2F
    testw %ax, %ax
    jnz 1f
    testb $1, %bl
    jz 1f
    movw %di, dpmiEntry
    movw %es, dpmiEntry + 2
    movw %si, dpmiParagraphs
    popw %es
    clc
    ret
1:  popw %es
    stc
    ret

enterDpmi:
    // The host's own data, in a block of conventional memory of the size it asks.
    movw dpmiParagraphs, %bx
    testw %bx, %bx
    jz 1f
    movb $0x48, %ah
    int $0x21
    jc .LnoTables
    movw %ax, %es
1:  movw $1, %ax                      // a 32-bit program
    lcallw *dpmiEntry
    jc .LdpmiRefused
    // In 16-bit protected mode now: CS, DS and SS have the program segment's base.
    // Three descriptors of our own: 32-bit code and data with that base, and all
    // memory from address 0, each of 4 GiB and at the privilege the host gave us.
    xorw %ax, %ax
    movw $3, %cx
    int $0x31
    jc .LdpmiRefused
    movw %ax, codeSelector
    movw %ax, %si
    movw $3, %ax
    int $0x31
    movw %ax, %dx
    movw %cs, %bp
    andw $3, %bp
    shlw $5, %bp                       // the privilege, in place in the access byte
    movw %si, %bx
    movw $gdt + CODE32, %si
    call dpmiDescriptor
    jc .LdpmiRefused
    addw %dx, %bx
    movw %bx, dataSelector
    movw $gdt + DATA32, %si
    call dpmiDescriptor
    jc .LdpmiRefused
    addw %dx, %bx
    movw %bx, flatSelector
    movw $gdt + FLAT0, %si
    call dpmiDescriptor
    jc .LdpmiRefused
    movb $methodDpmi, entryMethod
    movzwl codeSelector, %eax
    pushl %eax
    pushl $protectedStart
    lretl

// Sets the descriptor BX to a copy of ours at SI (its base, its 4 GiB limit, 32-bit)
// at the privilege BP. Carry set when the host refuses.
dpmiDescriptor:
    movl (%si), %eax
    movl %eax, descriptorCopy
    movl 4(%si), %eax
    movl %eax, descriptorCopy + 4
    movw %bp, %ax
    orb %al, descriptorCopy + 5
    pushw %ds
    popw %es
    movl $descriptorCopy, %edi
    movw $0x0C, %ax
    int $0x31
    ret

// ---- VCPI and raw -------------------------------------------------------------------

// Whether an expanded memory manager is there (interrupt 67h points at a driver named
// EMMXXXX0, or EMMQXXX0 when it offers no EMS) and answers VCPI's function DE00h.
// Carry clear when it does.
findVcpi:
    pushw %es
    xorw %ax, %ax
    movw %ax, %es
    movw %es:0x67 * 4 + 2, %ax
    testw %ax, %ax
    jz 1f
    movw %ax, %es
    cmpl $0x584D4D45, %es:10           // "EMMX"
    je 2f
    cmpl $0x514D4D45, %es:10           // "EMMQ"
    jne 1f
2:  cmpl $0x30585858, %es:14           // "XXX0"
    jne 1f
    movw $0xDE00, %ax
    int $0x67
    testb %ah, %ah
    jnz 1f
    popw %es
    clc
    ret
1:  popw %es
    stc
    ret

// The tables of our protected mode, in a block of conventional memory: the page
// directory and the first page table (VCPI), each on a 4 KiB boundary, then the
// interrupt table. ES = the block, EBX its linear address; on return ESI = the
// interrupt table's linear address. Carry set when there is no room.
allocateTables:
    movw $1024, %bx                    // 16 KiB
    movb $0x48, %ah
    int $0x21
    jc 1f
    movw %ax, %es
    xorw %di, %di
    movw $8192, %cx
    xorw %ax, %ax
    rep stosw
    xorl %ebx, %ebx
    movw %es, %bx
    shll $4, %ebx
    clc
1:  ret

// Fills the interrupt table at linear address ESI (ES:DI = the same) with 256 gates:
// the processor's exceptions, the two interrupt controllers' vectors (masterBase,
// slaveBase) and the NMI to their gates in switch.S, every other vector to the gate
// of an interrupt nothing should raise.
buildInterruptTable:
    movl %esi, idtRegister + 2
    xorw %cx, %cx
1:  movw $strayInterrupt, %ax
    cmpw $32, %cx
    jae 2f
    imulw $5, %cx, %ax
    addw $exceptionGates, %ax
2:  movw %cx, %dx
    subw masterBase, %dx
    cmpw $8, %dx
    jb 3f
    movw %cx, %dx
    subw slaveBase, %dx
    cmpw $8, %dx
    jae 4f
    addw $8, %dx
3:  imulw $5, %dx, %ax
    addw $irqGates, %ax
4:  cmpw $2, %cx
    jne 5f
    movw $irqGates + 5 * 16, %ax       // the NMI
5:  stosw
    movw $CODE32, %ax
    stosw
    movw $0x8E00, %ax                  // a 32-bit interrupt gate
    stosw
    xorw %ax, %ax
    stosw
    incw %cx
    cmpw $256, %cx
    jb 1b
    ret

enterRaw:
    call allocateTables
    jc .LnoTables
    movl %ebx, %esi
    xorw %di, %di
    call buildInterruptTable
    movb $methodRaw, entryMethod
    cli
    call realToProtected
    .code32
    jmp protectedStart
    .code16

enterVcpi:
    call allocateTables
    jc .LnoTables
    // The page directory at the block's first 4 KiB boundary, the first page table
    // after it, the interrupt table after that.
    movl %ebx, %esi
    addl $0xFFF, %esi
    andl $0xFFFFF000, %esi
    movl %esi, %edi
    subl %ebx, %edi                    // ES:DI = the page directory
    pushl %esi
    // The manager fills the first page table as it maps the first megabyte, and the
    // three descriptors of its own code.
    addw $0x1000, %di
    movw $gdt + VCPI_CODE, %si
    movw $0xDE01, %ax
    int $0x67
    testb %ah, %ah
    popl %esi
    jnz .LnoTables
    movl %ebx, vcpiEntry
    movw $VCPI_CODE, vcpiEntry + 4
    // The physical addresses of the directory and of the table.
    movl %esi, %ecx
    shrl $12, %ecx
    movw $0xDE06, %ax
    int $0x67
    testb %ah, %ah
    jnz .LnoTables
    andl $0xFFFFF000, %edx
    movl %edx, vcpiSwitch              // CR3
    movl %esi, %ecx
    shrl $12, %ecx
    incl %ecx
    movw $0xDE06, %ax
    int $0x67
    testb %ah, %ah
    jnz .LnoTables
    andl $0xFFFFF000, %edx
    orb $7, %dl                        // present, writable, user
    movl %esi, %edi
    movw %es, %ax
    movzwl %ax, %eax
    shll $4, %eax
    subl %eax, %edi
    movl %edx, %es:(%di)
    // The interrupt controllers' vectors as the manager has them.
    movw $0xDE0A, %ax
    int $0x67
    testb %ah, %ah
    jnz .LnoTables
    movw %bx, masterBase
    movw %cx, slaveBase
    addl $0x2000, %esi
    addw $0x2000, %di
    call buildInterruptTable
    movb $methodVcpi, entryMethod
    cli
    call realToProtected
    .code32
    jmp protectedStart

// ---- 32-bit from here -----------------------------------------------------------------

protectedStart:
    movw %cs:dataSelector, %ax
    movw %ax, %ss
    movl $0xFFFC, %esp
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %gs
    movw %cs:flatSelector, %ax
    movw %ax, %fs
    sti
    cmpb $methodDpmi, entryMethod
    jne 1f
    call installDpmiExceptionHandlers
1:
    // The static constructors, in order.
    movl $__init_array_start, %ebx
1:  cmpl $__init_array_end, %ebx
    jae 2f
    call *(%ebx)
    addl $4, %ebx
    jmp 1b
2:  call dosMain
    pushl $1
    call leaveToDos

    .data
    .globl programSegmentValue, programBaseValue, entryMethod, masterBase, slaveBase
programSegmentValue:
    .word 0
entryMethod:
    .byte 0
    .p2align 2
programBaseValue:
    .long 0
dpmiEntry:
    .long 0
dpmiParagraphs:
    .word 0
descriptorCopy:
    .quad 0
masterBase:
    .word 0x08
slaveBase:
    .word 0x70

messageNot386:
    .ascii "NOCTURN needs an 80386 or later processor.\r\n"
messageNot386End:
messageVirtual8086:
    .ascii "NOCTURN cannot run in virtual 8086 mode: remove the memory manager (EMM386 or the like) and start it again.\r\n"
messageVirtual8086End:
messageNoMemory:
    .ascii "NOCTURN needs 64 KB of conventional memory for its program segment.\r\n"
messageNoMemoryEnd:
messageNoTables:
    .ascii "NOCTURN needs 16 KB more of conventional memory for its protected mode.\r\n"
messageNoTablesEnd:
messageDpmiRefused:
    .ascii "NOCTURN: the DPMI host refused to switch to protected mode.\r\n"
messageDpmiRefusedEnd:

    .section .note.GNU-stack, "", @progbits
