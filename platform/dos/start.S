// start.S: the DOS program's start-up and its few routines in assembly.
//
// DOS loads the .COM at offset 100h of one segment (CS = DS = ES = SS = the PSP's).
// The start-up runs on any 8086 up to the processor test: a processor below a 386,
// or a 386 in virtual 8086 mode (a memory manager such as EMM386), gets one line on
// the error output and exit code 1. Then it shrinks the program's memory block to its
// 64 KiB segment, puts the stack at its top, loads 4 GiB limits into DS, ES, FS and
// GS ("unreal" mode: a brief switch to protected mode and back, the segment values
// stay the real-mode ones) so 32-bit offsets reach the frame buffers above the
// segment and video memory, clears .bss, runs the static constructors and calls
// dosMain, which never returns.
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
    // The protection-enable bit is set in virtual 8086 mode, where the segment limits
    // cannot be changed.
    smsw %ax
    testb $1, %al
    jnz .Lvirtual8086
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
    calll enterUnrealMode

    // Clear .bss.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    // The static constructors, in order.
    movl $__init_array_start, %ebx
1:  cmpl $__init_array_end, %ebx
    jae 2f
    pushl %ebx
    calll *(%ebx)
    popl %ebx
    addl $4, %ebx
    jmp 1b
2:  calll dosMain
    // dosMain never returns; should it, end the program as a failure.
    movw $0x4C01, %ax
    int $0x21

.Lnot386:
    movw $messageNot386, %dx
    movw $messageNot386End - messageNot386, %cx
    jmp .Lfail
.Lvirtual8086:
    movw $messageVirtual8086, %dx
    movw $messageVirtual8086End - messageVirtual8086, %cx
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

// Loads 4 GiB limits into DS, ES, FS and GS and returns with each of them holding
// the program's segment again (FS and GS: segment 0). Interrupts are off meanwhile.
// Called at start-up and after every interrupt call (callInterrupt).
    .text
    .globl enterUnrealMode
enterUnrealMode:
    pushfl
    pushal
    cli
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    addl $flatDescriptors, %eax
    movl %eax, %cs:flatTableBase
    lgdtl %cs:flatTableRegister
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  movw $8, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %fs
    movw %bx, %gs
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 2f
2:  movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    xorw %ax, %ax
    movw %ax, %fs
    movw %ax, %gs
    popal
    popfl
    retl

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

// void callInterrupt(InterruptRegisters* r): loads EAX to EDI, DS and ES from *r,
// executes INT r->number and stores the registers, DS, ES and the flags back. The
// interrupt's number is patched into the INT instruction.
    .globl callInterrupt
callInterrupt:
    pushal
    pushw %ds
    pushw %es
    movl 40(%esp), %ebp
    movb 36(%ebp), %al
    movb %al, %cs:.Lint + 1
    jmp 1f
1:  movw 28(%ebp), %es
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 8(%ebp), %ecx
    movl 12(%ebp), %edx
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    pushl %ebp
    pushw 24(%ebp)
    popw %ds
.Lint:
    int $0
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
    popw %es
    popw %ds
    popal
    // A BIOS, a disk cache moving XMS or a resident program may have left real-mode
    // limits in the segment registers: the next 32-bit offset would fault.
    calll enterUnrealMode
    retl

    .data
    .p2align 3
flatDescriptors:
    .quad 0
    // Base 0, limit FFFFFh in 4 KiB pages, a writable data segment.
    .byte 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0x8F, 0x00
flatTableRegister:
    .word 15
flatTableBase:
    .long 0

messageNot386:
    .ascii "NOCTURN needs an 80386 or later processor.\r\n"
messageNot386End:
messageVirtual8086:
    .ascii "NOCTURN cannot run in virtual 8086 mode: remove the memory manager (EMM386 or the like) and start it again.\r\n"
messageVirtual8086End:
messageNoMemory:
    .ascii "NOCTURN needs 64 KB of conventional memory for its program segment.\r\n"
messageNoMemoryEnd:

    .section .note.GNU-stack, "", @progbits
