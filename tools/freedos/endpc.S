// endpc.S: ENDPC.COM, the last line of AUTOEXEC.BAT on the test floppy: it ends the
// emulator the floppy was booted in. QEMU (with its isa-debug-exit device at F4h)
// ends on any byte written to port F4h; Bochs ends when "Shutdown" is written to
// port 8900h one byte at a time. On a PC that has neither it returns to DOS.
    .code16
    .text
    .globl _start
_start:
    xorb %al, %al
    outb %al, $0xF4
    movw $0x8900, %dx
    movw $shutdown, %si
    movw $shutdownEnd - shutdown, %cx
    cld
1:  lodsb
    outb %al, %dx
    loop 1b
    movw $0x4C00, %ax
    int $0x21
shutdown:
    .ascii "Shutdown"
shutdownEnd:
