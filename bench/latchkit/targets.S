# Benchmark targets, fastcall int f(int x) = x + 1: one behind a hot-patch
# prologue as wine's DLLs have, one with a plain frame.
        .text
        .p2align 4
        .byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC
        .globl bench_hot
bench_hot:
        .byte 0x8B, 0xFF                    # mov edi, edi
        .byte 0x55                          # push ebp
        .byte 0x8B, 0xEC                    # mov ebp, esp
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

        .p2align 4
        .globl bench_plain
bench_plain:
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret
