// textscr.S: TEXTSCR.COM writes what the 80x25 text screen shows into A:\TEXTSCR.TXT,
// one line of 80 characters (CR LF after each) per row, read from video memory at
// B800h. With it a run can see text that went to the screen and not to a redirected
// standard output, such as a program's error output.
    .code16
    .text
    .globl _start
_start:
    movw $0x3C00, %ax     # create the file
    xorw %cx, %cx
    movw $name, %dx
    int $0x21
    jc done
    movw %ax, %bx
    movw $0xB800, %ax
    movw %ax, %es
    xorw %si, %si
    movw $25, %bp
row:
    movw $line, %di
    movw $80, %cx
1:  movb %es:(%si), %al
    movb %al, (%di)
    addw $2, %si
    incw %di
    loop 1b
    movw $0x0A0D, (%di)
    movw $0x4000, %ax     # write the row
    movw $82, %cx
    movw $line, %dx
    int $0x21
    decw %bp
    jnz row
    movb $0x3E, %ah     # close
    int $0x21
done:
    movw $0x4C00, %ax
    int $0x21
name:
    .asciz "A:\\TEXTSCR.TXT"
line:
