// switch.S: the DOS program between its 32-bit protected mode and DOS.
//
// The show runs in 32-bit protected mode (start.S enters it); DOS and the BIOS run in
// real mode (or virtual 8086 mode under a memory manager). Here:
//   callInterrupt  a DOS or BIOS interrupt with a set of registers: through DPMI's
//                  function 0300h, or by switching down, INT n, and switching back;
//   the gates      of our own interrupt table (raw and VCPI): a hardware interrupt is
//                  passed down to the real-mode handler of its vector (the BIOS's
//                  clock and keyboard go on as ever), a processor exception ends the
//                  program in text mode with one line (processorFault); under DPMI
//                  the host's exceptions are handed to processorFault the same way;
//   leaveToDos     the exit: back to real mode as it was found (raw: real mode's
//                  limits and interrupt table; VCPI: the manager's virtual 8086 mode;
//                  DPMI: the host's exit), then DOS function 4Ch;
//   the handlers   of interrupts 23h and 24h, which DOS calls in real mode.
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

// ---- The gates of our interrupt table (raw and VCPI) ---------------------------------

// Gates 0 to 15: the interrupt controllers' lines; 16: the NMI. Each calls irqCommon,
// which finds the line from where the call came from.
    .globl irqGates
irqGates:
    .rept 17
    call irqCommon
    .endr
irqCommon:
    pushal
    pushl %ds
    pushl %es
    movw $DATA32, %ax
    movw %ax, %ds
    movw %ax, %es
    movl 40(%esp), %eax
    subl $irqGates + 5, %eax
    movb $5, %cl
    divb %cl
    movzbl %al, %ebx
    cmpb $8, %bl
    jae 2f
    cmpw $0x20, masterBase
    jae 1f
    // The first controller's lines share their vectors with the processor's exceptions:
    // it is a line only if the controller has it in service.
    movb $0x0B, %al
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ah
    movb $0x0A, %al
    outb %al, $0x20
    movb %bl, %cl
    shrb %cl, %ah
    testb $1, %ah
    jz notALine
1:  addb $0x08, %bl
    jmp 3f
2:  movb $0x02, %al
    cmpb $16, %bl
    je 4f
    leal 0x70 - 8(%ebx), %eax
4:  movl %eax, %ebx
    // The vector's real-mode handler, called as INT calls it.
3:  shll $2, %ebx
    call protectedToReal
    .code16
    pushfw
    lcallw *%fs:(%bx)
    cli
    call realToProtected
    .code32
    popl %es
    popl %ds
    popal
    addl $4, %esp
    iretl
notALine:
    cmpb $7, %bl
    jne 1f
    // A spurious line 7: nothing to acknowledge.
    popl %es
    popl %ds
    popal
    addl $4, %esp
    iretl
1:  movzwl masterBase, %eax
    addl %ebx, %eax
    leal 44(%esp), %edx
    jmp fault

// Gates 0 to 31: the processor's exceptions.
    .globl exceptionGates
exceptionGates:
    .rept 32
    call exceptionCommon
    .endr
exceptionCommon:
    popl %eax
    subl $exceptionGates + 5, %eax
    movb $5, %cl
    divb %cl
    movzbl %al, %eax
    movl %esp, %edx
    jmp fault
    .globl strayInterrupt
strayInterrupt:
    movl $0xFF, %eax
    movl %esp, %edx

// EAX = the vector, SS:EDX = what the processor pushed: the error code first for
// exceptions 8, 10 to 14 and 17, then the instruction's address. A fresh stack, and
// processorFault says it in text mode.
fault:
    movl %ss:(%edx), %ecx
    cmpl $8, %eax
    je 1f
    cmpl $17, %eax
    je 1f
    cmpl $10, %eax
    jb 2f
    cmpl $14, %eax
    ja 2f
1:  movl %ss:4(%edx), %ecx
2:  movw $DATA32, %dx
    movw %dx, %ds
    movw %dx, %es
    movw %dx, %ss
    movl $0xFFFC, %esp
    movw $FLAT0, %dx
    movw %dx, %fs
    pushl %ecx
    pushl %eax
    sti
    call processorFault

// ---- The exception handlers under a DPMI host ----------------------------------------

// Handlers 0 to 14, which the host calls (function 0203h) with its return address, the
// error code and what the processor pushed: each makes the host resume the program at
// dpmiFaultResume on a fresh stack, the exception's vector and address noted.
    .globl dpmiExceptionGates
dpmiExceptionGates:
    .rept 15
    call dpmiExceptionCommon
    .endr
dpmiExceptionCommon:
    pushl %ds
    pushl %eax
    pushl %ecx
    movw %cs:dataSelector, %ax
    movw %ax, %ds
    movl 12(%esp), %eax
    subl $dpmiExceptionGates + 5, %eax
    movb $5, %cl
    divb %cl
    movzbl %al, %eax
    movl %eax, faultVector
    movl 16 + 0x0C(%esp), %eax         // where it happened
    movl %eax, faultAddress
    movl $dpmiFaultResume, 16 + 0x0C(%esp)
    movzwl codeSelector, %eax
    movl %eax, 16 + 0x10(%esp)
    andl $0xFFFFFEFF, 16 + 0x14(%esp)  // no single steps
    movl $0xFFFC, 16 + 0x18(%esp)
    movzwl dataSelector, %eax
    movl %eax, 16 + 0x1C(%esp)
    popl %ecx
    popl %eax
    popl %ds
    addl $4, %esp
    lretl
dpmiFaultResume:
    movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %cs:flatSelector, %ax
    movw %ax, %fs
    pushl faultAddress
    pushl faultVector
    call processorFault

// void installDpmiExceptionHandlers(): the handlers above for exceptions 0 to 14.
    .globl installDpmiExceptionHandlers
installDpmiExceptionHandlers:
    pushl %ebx
    xorl %ebx, %ebx
1:  movw codeSelector, %cx
    imull $5, %ebx, %edx
    addl $dpmiExceptionGates, %edx
    movw $0x0203, %ax
    int $0x31
    incl %ebx
    cmpl $15, %ebx
    jb 1b
    popl %ebx
    ret

// ---- DOS's handlers, in real mode -----------------------------------------------------

    .code16
// The interrupt 23h handler (Ctrl+C, Ctrl+Break): notes the request and returns with
// IRET, so DOS carries on with the function it was in.
    .globl breakHandler
breakHandler:
    movb $1, %cs:breakRequested
    iretw

// The interrupt 24h handler (a disk or device error, DOS's "Abort, Retry, Fail?"):
// fails the call, which then returns with the carry set, so no question is asked over
// the graphics and the program says what failed itself.
    .globl criticalErrorHandler
criticalErrorHandler:
    movb $3, %al
    iretw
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
faultVector:
    .long 0
faultAddress:
    .long 0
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
