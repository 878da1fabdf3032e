# x86-64 benchmark targets, int f(int x) = x + 1 with x in ecx: one with a
# plain frame, one whose first instruction is a RIP-relative load.
        .text
        .p2align 4
        .globl bench_plain
bench_plain:
        .byte 0x55                          # push rbp
        .byte 0x48, 0x89, 0xE5              # mov rbp, rsp
        .byte 0x8D, 0x41, 0x01              # lea eax, [rcx+1]
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret

        .p2align 4
        .globl bench_rip
bench_rip:
        .byte 0x8B, 0x05                    # mov eax, [rip+bench_one]
        .long bench_one - . - 4
        .byte 0x01, 0xC8                    # add eax, ecx
        .byte 0xC3                          # ret

        .data
        .p2align 2
bench_one:
        .long 1
