// switch.S: the DOS program between its 32-bit protected mode and DOS.
//
// The show runs in 32-bit protected mode (start.S enters it); DOS and the BIOS run in
// real mode (or virtual 8086 mode under a memory manager). Here:
//   callInterrupt  a DOS or BIOS interrupt with a set of registers: through DPMI's
//                  function 0300h, or by switching down, INT n, and switching back;
//   leaveToDos     the exit: back to real mode as it was found (raw: real mode's
//                  limits and interrupt table; VCPI: the manager's virtual 8086 mode;
//                  DPMI: the host's exit), then DOS function 4Ch.
// The interrupt table's gates and DOS's handlers are in gates.S.
// The switches leave every register but EAX as they were; the stack stays where it
// is, the same offset in the same segment in both modes. Interrupts are off across a
// switch.
#include "dos/selectors.h"

    .text
// ---- The switches (raw and VCPI) ------------------------------------------------------

// Called from 32-bit code; returns to the 16-bit code after the call, in real mode (or
// virtual 8086 mode), with DS = ES = SS = the program segment and FS = GS = 0.
    .code32
    .globl protectedToReal
protectedToReal:
    popl switchReturn
    cmpb $methodVcpi, entryMethod
    je 2f
    ljmpl $CODE16, $1f
    .code16
1:  movw $DATA16, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    movl %cr0, %eax
    andb $0xFE, %al
    movl %eax, %cr0
    .byte 0xEA                         // a far jump to the program segment (start.S puts it)
    .word 3f
    .globl realSegmentPatch
realSegmentPatch:
    .word 0
3:  movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    xorw %ax, %ax
    movw %ax, %fs
    movw %ax, %gs
    lidtl %cs:realIdtRegister
    jmpw *%cs:switchReturn
    .code32
    // VCPI: the manager's entry with the registers of virtual 8086 mode on the stack.
2:  movl %esp, vcpiStack
    movzwl programSegmentValue, %eax
    pushl $0                           // GS
    pushl $0                           // FS
    pushl %eax                         // DS
    pushl %eax                         // ES
    pushl %eax                         // SS
    pushl vcpiStack                    // ESP
    pushl $0                           // EFLAGS (the manager's)
    pushl %eax                         // CS
    pushl $4f                          // EIP
    movw $FLAT0, %ax
    movw %ax, %ds
    movw $0xDE0C, %ax
    lcalll *%cs:vcpiEntry
    .code16
4:  jmpw *%cs:switchReturn

// Called from 16-bit code in real mode (or virtual 8086 mode); returns to the 32-bit
// code after the call, in protected mode, with DS = ES = SS = GS = the 32-bit data
// segment and FS = all memory.
    .globl realToProtected
realToProtected:
    popw %cs:switchReturn
    cmpb $methodVcpi, %cs:entryMethod
    je 2f
    // A BIOS or a driver may have loaded tables of its own meanwhile.
    lgdtl %cs:gdtRegister
    lidtl %cs:idtRegister
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    ljmpl $CODE32, $1f
    .code32
1:  movw $DATA32, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw %ax, %gs
    movw $FLAT0, %ax
    movw %ax, %fs
    jmp *switchReturn
    .code16
    // VCPI: the manager loads our tables and comes to vcpiProtectedEntry. The task
    // state must not be marked busy, or loading it faults.
2:  andb $0xFD, %cs:gdt + TASK + 5
    movl %esp, %cs:vcpiStack
    movl %cs:vcpiSwitchAddress, %esi
    movw $0xDE0C, %ax
    int $0x67
    .code32
vcpiProtectedEntry:
    movw $DATA32, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl vcpiStack, %esp
    movw %ax, %gs
    movw $FLAT0, %ax
    movw %ax, %fs
    jmp *switchReturn

// ---- DOS and BIOS calls ------------------------------------------------------------------

// void callInterrupt(InterruptRegisters* r): loads EAX to EDI, DS and ES from *r,
// executes INT r->number in real mode and stores the registers, DS, ES and the flags
// back (the layout of dos.h).
    .globl callInterrupt
callInterrupt:
    pushal
    movl 36(%esp), %ebp
    cmpb $methodDpmi, entryMethod
    je dpmiInterrupt
    movb 36(%ebp), %al
    movb %al, .Lint + 1                // the interrupt's number, into the INT below
    pushfl
    cli
    call protectedToReal
    .code16
    movw 28(%ebp), %es
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 8(%ebp), %ecx
    movl 12(%ebp), %edx
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    pushl %ebp
    pushw 24(%ebp)
    popw %ds
    sti
.Lint:
    int $0
    cli
    pushfl
    pushl %ebp
    movl 8(%esp), %ebp
    movl %eax, %ss:0(%ebp)
    movl %ebx, %ss:4(%ebp)
    movl %ecx, %ss:8(%ebp)
    movl %edx, %ss:12(%ebp)
    movl %esi, %ss:16(%ebp)
    movl %edi, %ss:20(%ebp)
    movw %ds, %ss:24(%ebp)
    movw %es, %ss:28(%ebp)
    popl %eax
    popl %eax
    movl %eax, %ss:32(%ebp)
    popl %ebp
    call realToProtected
    .code32
    popfl
    popal
    ret

// DPMI's function 0300h, with a real-mode register set on our stack. Real mode runs on
// the stack below it, in the program segment.
dpmiInterrupt:
    subl $52, %esp
    movl 20(%ebp), %eax
    movl %eax, 0(%esp)                 // EDI
    movl 16(%ebp), %eax
    movl %eax, 4(%esp)                 // ESI
    xorl %eax, %eax
    movl %eax, 8(%esp)                 // EBP
    movl %eax, 12(%esp)
    movl 4(%ebp), %eax
    movl %eax, 16(%esp)                // EBX
    movl 12(%ebp), %eax
    movl %eax, 20(%esp)                // EDX
    movl 8(%ebp), %eax
    movl %eax, 24(%esp)                // ECX
    movl 0(%ebp), %eax
    movl %eax, 28(%esp)                // EAX
    movw $0x0202, 32(%esp)             // the flags: interrupts on
    movw 28(%ebp), %ax
    movw %ax, 34(%esp)                 // ES
    movw 24(%ebp), %ax
    movw %ax, 36(%esp)                 // DS
    xorl %eax, %eax
    movl %eax, 38(%esp)                // FS, GS
    movl %eax, 42(%esp)                // IP, CS
    movw %sp, 46(%esp)                 // SP
    movw programSegmentValue, %ax
    movw %ax, 48(%esp)                 // SS
    movl %esp, %edi
    movzbl 36(%ebp), %ebx
    xorl %ecx, %ecx
    movw $0x0300, %ax
    int $0x31
    sbbl %edx, %edx                    // all ones when the host refused
    movl 28(%esp), %eax
    movl %eax, 0(%ebp)
    movl 16(%esp), %eax
    movl %eax, 4(%ebp)
    movl 24(%esp), %eax
    movl %eax, 8(%ebp)
    movl 20(%esp), %eax
    movl %eax, 12(%ebp)
    movl 4(%esp), %eax
    movl %eax, 16(%ebp)
    movl 0(%esp), %eax
    movl %eax, 20(%ebp)
    movzwl 36(%esp), %eax
    movl %eax, 24(%ebp)
    movzwl 34(%esp), %eax
    movl %eax, 28(%ebp)
    movzwl 32(%esp), %eax
    andl $1, %edx                      // a refused call reads as a failed one
    orl %edx, %eax
    movl %eax, 32(%ebp)
    addl $52, %esp
    popal
    ret

// void leaveToDos(int code): DOS function 4Ch from real mode as it was found.
    .globl leaveToDos
leaveToDos:
    movb 4(%esp), %bl
    cmpb $methodDpmi, entryMethod
    jne 1f
    movb %bl, %al
    movb $0x4C, %ah
    int $0x21
1:  cli
    call protectedToReal
    .code16
    sti
    movb %bl, %al
    movb $0x4C, %ah
    int $0x21
    .code32

    .data
    .p2align 3
    .globl gdt
gdt:
    .quad 0
    .byte 0xFF, 0xFF, 0, 0, 0, 0x9A, 0xCF, 0    // CODE32: 4 GiB in pages, 32-bit
    .byte 0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0    // DATA32
    .byte 0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0    // FLAT0, base 0
    .byte 0xFF, 0xFF, 0, 0, 0, 0x9A, 0x00, 0    // CODE16: 64 KiB, 16-bit
    .byte 0xFF, 0xFF, 0, 0, 0, 0x92, 0x00, 0    // DATA16
    .byte 103, 0, 0, 0, 0, 0x89, 0x00, 0        // TASK: 104 bytes, available
    .quad 0, 0, 0                                // VCPI_CODE and two more
gdtEnd:
    .globl gdtRegister, idtRegister, realIdtRegister, vcpiSwitch, vcpiSwitchAddress, vcpiEntry
    .globl codeSelector, dataSelector, flatSelector
gdtRegister:
    .word gdtEnd - gdt - 1
    .long 0
idtRegister:
    .word 256 * 8 - 1
    .long 0
realIdtRegister:
    .word 0x3FF
    .long 0
    .p2align 2
// What VCPI's switch up loads: CR3, the linear addresses of the two table registers,
// the local table and the task state, and where it goes.
vcpiSwitch:
    .long 0
    .long 0
    .long 0
    .word 0
    .word TASK
    .long vcpiProtectedEntry
    .word CODE32
    .p2align 2
vcpiSwitchAddress:
    .long 0
vcpiEntry:
    .long 0
    .word 0
    .p2align 2
vcpiStack:
    .long 0
switchReturn:
    .long 0
codeSelector:
    .word CODE32
dataSelector:
    .word DATA32
flatSelector:
    .word FLAT0

    .bss
    .globl taskState
    .p2align 2
taskState:
    .space 104

    .section .note.GNU-stack, "", @progbits
