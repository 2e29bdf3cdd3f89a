// gates.S: what interrupts the DOS program, and where it goes.
//   the gates      of our own interrupt table (raw and VCPI; start.S fills it): a
//                  hardware interrupt is passed down to the real-mode handler of its
//                  vector, so the BIOS's clock and keyboard go on as ever; a processor
//                  exception ends the program in text mode with one line
//                  (processorFault, machine.cpp);
//   under DPMI     the host's exception handlers, which hand an exception to
//                  processorFault the same way;
//   DOS's handlers of interrupts 23h and 24h, which DOS calls in real mode.
#include "dos/selectors.h"

    .text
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
    .p2align 2
faultVector:
    .long 0
faultAddress:
    .long 0

    .section .note.GNU-stack, "", @progbits
