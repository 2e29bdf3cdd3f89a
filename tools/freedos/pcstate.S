// pcstate.S: PCSTATE.COM adds one line to A:\PCSTATE.TXT with what a program must leave
// as it found it, so that a run before and a run after a program tell whether it did:
//   ivt XXXXXXXX pic XXXX mode XX a20 X pit XX dos XXXX vcpi XXXXXXXX ticks XXXXXXXX
// ivt: a checksum of the interrupt vectors (all but 22h to 24h, which DOS sets for
// each program it starts); pic: the two interrupt controllers' masks; mode: the video
// mode the BIOS notes; a20: 1 when address line 20 is on (the first 16 bytes of
// memory differ from those at FFFF:0010); pit: the timer's channel 0 mode (read back);
// dos: the largest block of conventional memory DOS can give, in paragraphs; vcpi: the
// free 4 KiB pages a VCPI manager has (0 without one); ticks: the BIOS's count of timer
// ticks since midnight (18.2 a second), which DOS's time of day is read from: it must
// have gone on counting while the program ran.
    .code16
    .text
    .globl _start
_start:
    cld
    # The program's own memory down to its 64 KiB, so that DOS's largest block is the
    # free memory around it.
    movb $0x4A, %ah
    movw $0x1000, %bx
    int $0x21
    movw $line, %di
    # The interrupt vectors.
    xorw %ax, %ax
    movw %ax, %fs
    xorl %edx, %edx
    xorw %si, %si
1:  cmpw $0x22 * 4, %si
    jb 2f
    cmpw $0x25 * 4, %si
    jb 3f
2:  roll $5, %edx
    xorl %fs:(%si), %edx
3:  addw $4, %si
    cmpw $1024, %si
    jb 1b
    movw $textIvt, %si
    call text
    call hex32
    # The interrupt controllers' masks.
    movw $textPic, %si
    call text
    inb $0x21, %al
    movb %al, %dh
    inb $0xA1, %al
    movb %al, %dl
    call hex16
    # The video mode.
    movw $textMode, %si
    call text
    movb %fs:0x449, %dl
    call hex8
    # Address line 20.
    movw $textA20, %si
    call text
    pushw %ds
    movw $0xFFFF, %ax
    movw %ax, %ds
    movw $0x10, %si
    xorw %bx, %bx
    movb $0x30, %dl
    movw $16, %cx
4:  movb (%si), %al
    cmpb %fs:(%bx), %al
    jne 5f
    incw %si
    incw %bx
    loop 4b
    jmp 6f
5:  movb $0x31, %dl
6:  popw %ds
    movb %dl, (%di)
    incw %di
    # The timer's channel 0: its mode and access from a read-back of its status.
    movw $textPit, %si
    call text
    cli
    movb $0xE2, %al
    outb %al, $0x43
    inb $0x40, %al
    sti
    andb $0x3F, %al
    movb %al, %dl
    call hex8
    # The largest block DOS can give.
    movw $textDos, %si
    call text
    movb $0x48, %ah
    movw $0xFFFF, %bx
    int $0x21
    movw %bx, %dx
    call hex16
    # VCPI's free pages.
    movw $textVcpi, %si
    call text
    xorl %edx, %edx
    movw %fs:0x67 * 4 + 2, %ax
    testw %ax, %ax
    jz 7f
    movw %ax, %es
    cmpl $0x30585858, %es:14         # XXX0, the end of EMMXXXX0 or EMMQXXX0
    jne 7f
    movw $0xDE00, %ax
    int $0x67
    testb %ah, %ah
    jnz 7f
    movw $0xDE03, %ax
    int $0x67
    testb %ah, %ah
    jz 7f
    xorl %edx, %edx
7:  pushw %ds
    popw %es
    call hex32
    movw $textTicks, %si
    call text
    movl %fs:0x46C, %edx
    call hex32
    movw $0x0A0D, (%di)
    addw $2, %di
    # Onto the end of A:\PCSTATE.TXT.
    movw $0x3D01, %ax
    movw $name, %dx
    int $0x21
    jnc 8f
    movw $0x3C00, %ax
    xorw %cx, %cx
    int $0x21
    jc 9f
8:  movw %ax, %bx
    movw $0x4202, %ax
    xorw %cx, %cx
    xorw %dx, %dx
    int $0x21
    movb $0x40, %ah
    movw %di, %cx
    subw $line, %cx
    movw $line, %dx
    int $0x21
    movb $0x3E, %ah
    int $0x21
9:  movw $0x4C00, %ax
    int $0x21

// Copies the zero-terminated text at SI to DI.
text:
    lodsb
    testb %al, %al
    jz 1f
    stosb
    jmp text
1:  ret

// EDX, DX or DL in hexadecimal at DI.
hex32:
    movw $8, %cx
    jmp hex
hex16:
    shll $16, %edx
    movw $4, %cx
    jmp hex
hex8:
    shll $24, %edx
    movw $2, %cx
hex:
    roll $4, %edx
    movb %dl, %al
    andb $15, %al
    addb $0x30, %al
    cmpb $0x39, %al
    jbe 1f
    addb $7, %al
1:  stosb
    loop hex
    ret

name:
    .asciz "A:\\PCSTATE.TXT"
textIvt:
    .asciz "ivt "
textPic:
    .asciz " pic "
textMode:
    .asciz " mode "
textA20:
    .asciz " a20 "
textPit:
    .asciz " pit "
textDos:
    .asciz " dos "
textVcpi:
    .asciz " vcpi "
textTicks:
    .asciz " ticks "
line:
