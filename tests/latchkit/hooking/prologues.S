# Prologue fixtures for the hooking tests. Every function is fastcall,
# int f(int x) with x in ecx, so a result shows which path ran. Encodings are
# spelled out with .byte where the assembler might pick another form.
        .text

        .globl fixture_helper400
fixture_helper400:                      # returns 400, leaves ecx alone
        .byte 0xB8, 0x90, 0x01, 0x00, 0x00  # mov eax, 400
        .byte 0xC3                          # ret

# Hot patch with int3 padding, as wine's d3d9 Direct3DCreate9: x + 100.
        .p2align 4
        .byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC
        .globl fixture_hot_int3
fixture_hot_int3:
        .byte 0x8B, 0xFF                    # mov edi, edi
        .byte 0x55                          # push ebp
        .byte 0x8B, 0xEC                    # mov ebp, esp
        .byte 0x8D, 0x41, 0x64              # lea eax, [ecx+100]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# Hot patch with nop padding: x + 110.
        .p2align 4
        .byte 0x90, 0x90, 0x90, 0x90, 0x90
        .globl fixture_hot_nop
fixture_hot_nop:
        .byte 0x8B, 0xFF                    # mov edi, edi
        .byte 0x55                          # push ebp
        .byte 0x8B, 0xEC                    # mov ebp, esp
        .byte 0x8D, 0x41, 0x6E              # lea eax, [ecx+110]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# push ebp; mov ebp, esp: x + 200.
        .p2align 4
        .globl fixture_frame
fixture_frame:
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0x8D, 0x81, 0xC8, 0x00, 0x00, 0x00  # lea eax, [ecx+200]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# sub esp, imm32 first: x + 300.
        .p2align 4
        .globl fixture_sub_esp
fixture_sub_esp:
        .byte 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00  # sub esp, 0x100
        .byte 0x8D, 0x81, 0x2C, 0x01, 0x00, 0x00  # lea eax, [ecx+300]
        .byte 0x81, 0xC4, 0x00, 0x01, 0x00, 0x00  # add esp, 0x100
        .byte 0xC3                          # ret

# call rel32 inside the first five bytes: x + 400.
        .p2align 4
        .globl fixture_call
fixture_call:
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0xE8                          # call fixture_helper400
        .long fixture_helper400 - . - 4
        .byte 0x01, 0xC8                    # add eax, ecx
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# jcc rel8 inside the first five bytes: x ? x + 500 : -1.
        .p2align 4
        .globl fixture_jcc
fixture_jcc:
        .byte 0x85, 0xC9                    # test ecx, ecx
        .byte 0x74, 1f - . - 1              # jz 1f
        .byte 0x8D, 0x81, 0xF4, 0x01, 0x00, 0x00  # lea eax, [ecx+500]
        .byte 0xC3                          # ret
1:      .byte 0xB8, 0xFF, 0xFF, 0xFF, 0xFF  # mov eax, -1
        .byte 0xC3                          # ret

# Starts with jmp rel32 to the function that does the work: x + 600.
        .p2align 4
        .globl fixture_jmp
fixture_jmp:
        .byte 0xE9                          # jmp fixture_jmp_target
        .long fixture_jmp_target - . - 4
        .byte 0xCC, 0xCC, 0xCC
        .p2align 4
        .globl fixture_jmp_target
fixture_jmp_target:
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0x8D, 0x81, 0x58, 0x02, 0x00, 0x00  # lea eax, [ecx+600]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# Hot-patched by someone else: EB F9 into a long jump in the padding, which
# leads to fixture_jmp_target: x + 600.
        .p2align 4
        .byte 0xE9                          # jmp fixture_jmp_target
        .long fixture_jmp_target - . - 4
        .globl fixture_foreign_hot
fixture_foreign_hot:
        .byte 0xEB, 0xF9                    # jmp $-5
        .byte 0x55                          # push ebp
        .byte 0x8B, 0xEC                    # mov ebp, esp
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# A short jump into the function's own code is not followed: too short.
        .p2align 4
        .globl fixture_short_jump
fixture_short_jump:
        .byte 0xEB, 0x02                    # jmp +2
        .byte 0xCC, 0xCC
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]
        .byte 0xC3                          # ret

# Import stub jmp [cell]: x + 700.
        .p2align 4
        .globl fixture_stub
fixture_stub:
        .byte 0xFF, 0x25                    # jmp [fixture_stub_cell]
        .long fixture_stub_cell
        .byte 0xCC, 0xCC
        .p2align 4
        .globl fixture_stub_target
fixture_stub_target:
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0x8D, 0x81, 0xBC, 0x02, 0x00, 0x00  # lea eax, [ecx+700]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# Too short to hook: ends before five bytes, and other code follows at once.
        .p2align 4
        .globl fixture_short
fixture_short:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]: other code
        .byte 0xC3                          # ret
        .byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC

# Short functions and what follows them: x + 7 with int3 padding to spare.
        .p2align 4
        .globl fixture_short_int3
fixture_short_int3:
        .byte 0x8D, 0x41, 0x07              # lea eax, [ecx+7]
        .byte 0xC3                          # ret
        .byte 0xCC, 0xCC, 0xCC, 0xCC

# x + 8 with exactly the one nop that the jump needs, then other code.
        .p2align 4
        .globl fixture_short_nop
fixture_short_nop:
        .byte 0x8D, 0x41, 0x08              # lea eax, [ecx+8]
        .byte 0xC3                          # ret
        .byte 0x90                          # nop
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]: other code
        .byte 0xC3                          # ret

# 0 with the assembler's own padding after it: lea esi, [esi+0].
        .p2align 4
        .globl fixture_short_lea_padding
fixture_short_lea_padding:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0x8D, 0xB4, 0x26, 0x00, 0x00, 0x00, 0x00  # lea esi, [esi+0]

# ret 4 is 3 bytes; one int3 leaves the jump a byte short, then other code.
        .p2align 4
        .globl fixture_short_little_padding
fixture_short_little_padding:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0xCC                          # int3
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]: other code
        .byte 0xC3                          # ret

# jecxz in the first bytes: cannot be moved.
        .p2align 4
        .globl fixture_jecxz
fixture_jecxz:
        .byte 0x55                          # push ebp
        .byte 0xE3, 0x04                    # jecxz +4
        .byte 0x89, 0xC8                    # mov eax, ecx
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# A branch back into the bytes the jump would cover.
        .p2align 4
        .globl fixture_branch_back
fixture_branch_back:
1:      .byte 0x49                          # dec ecx
        .byte 0x90, 0x90                    # nop; nop
        .byte 0x75, 1b - . - 1              # jnz 1b
        .byte 0x89, 0xC8                    # mov eax, ecx
        .byte 0xC3                          # ret

# The C runtimes' _chkesp: a branch over a ret into the code after it, all
# within the patch: x + 100 for x other than 1.
        .p2align 4
        .globl fixture_over_ret
fixture_over_ret:
        .byte 0x49                          # dec ecx
        .byte 0x75, 0x01                    # jnz +1
        .byte 0xC3                          # ret
        .byte 0x41                          # inc ecx
        .byte 0x8D, 0x41, 0x64              # lea eax, [ecx+100]
        .byte 0xC3                          # ret

# The same, but the code after the ret is reached from beyond the patch.
        .p2align 4
        .globl fixture_over_ret_far
fixture_over_ret_far:
        .byte 0x49                          # dec ecx
        .byte 0x75, 2f - . - 1              # jnz 2f
        .byte 0xC3                          # ret
1:      .byte 0x41                          # inc ecx
        .byte 0x8D, 0x41, 0x64              # lea eax, [ecx+100]
        .byte 0xC3                          # ret
2:      .byte 0xEB, 1b - . - 1              # jmp 1b

# An invalid opcode at the start.
        .p2align 4
        .globl fixture_invalid
fixture_invalid:
        .byte 0x0F, 0x04                    # not assigned
        .byte 0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC

# For the stress test: counts every call that reaches its body; x + 1.
# Three instructions in the moved bytes, so a frozen thread can stand inside.
        .p2align 4
        .globl fixture_counted
fixture_counted:
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0xFF, 0x05                    # inc dword [fixture_calls]
        .long fixture_calls
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

# The same behind a hot-patch prologue.
        .p2align 4
        .byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC
        .globl fixture_counted_hot
fixture_counted_hot:
        .byte 0x8B, 0xFF                    # mov edi, edi
        .byte 0x55                          # push ebp
        .byte 0x89, 0xE5                    # mov ebp, esp
        .byte 0xFF, 0x05                    # inc dword [fixture_calls]
        .long fixture_calls
        .byte 0x8D, 0x41, 0x01              # lea eax, [ecx+1]
        .byte 0x5D                          # pop ebp
        .byte 0xC3                          # ret

        .data
        .p2align 2
        .globl fixture_stub_cell
fixture_stub_cell:
        .long fixture_stub_target
        .globl fixture_calls
fixture_calls:
        .long 0
