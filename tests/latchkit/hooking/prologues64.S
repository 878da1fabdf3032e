# x86-64 prologue fixtures for the 64-bit hooking tests. Every function is
# int f(int x) with x in ecx (the Windows x64 convention), so a result shows
# which path ran. Encodings are spelled out with .byte where the assembler
# might pick another form; RIP-relative displacements are the assembler's.
        .text

        .globl fixture64_helper400
fixture64_helper400:                    # returns 400, leaves ecx alone
        .byte 0xB8, 0x90, 0x01, 0x00, 0x00  # mov eax, 400
        .byte 0xC3                          # ret

# push rbp; mov rbp, rsp: x + 200.
        .p2align 4
        .globl fixture64_frame
fixture64_frame:
        .byte 0x55                          # push rbp
        .byte 0x48, 0x89, 0xE5              # mov rbp, rsp
        .byte 0x8D, 0x81, 0xC8, 0x00, 0x00, 0x00  # lea eax, [rcx+200]
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret

# sub rsp, 0x28 first, as compilers open a frame: x + 300.
        .p2align 4
        .globl fixture64_sub_rsp
fixture64_sub_rsp:
        .byte 0x48, 0x83, 0xEC, 0x28        # sub rsp, 0x28
        .byte 0x8D, 0x81, 0x2C, 0x01, 0x00, 0x00  # lea eax, [rcx+300]
        .byte 0x48, 0x83, 0xC4, 0x28        # add rsp, 0x28
        .byte 0xC3                          # ret

# RIP-relative load in the moved bytes: x + fixture64_value (800).
        .p2align 4
        .globl fixture64_rip_load
fixture64_rip_load:
        .byte 0x8B, 0x05                    # mov eax, [rip+fixture64_value]
        .long fixture64_value - . - 4
        .byte 0x01, 0xC8                    # add eax, ecx
        .byte 0xC3                          # ret

# RIP-relative store in the moved bytes: fixture64_slot = x; x + 900.
        .p2align 4
        .globl fixture64_rip_store
fixture64_rip_store:
        .byte 0x89, 0x0D                    # mov [rip+fixture64_slot], ecx
        .long fixture64_slot - . - 4
        .byte 0x8D, 0x81, 0x84, 0x03, 0x00, 0x00  # lea eax, [rcx+900]
        .byte 0xC3                          # ret

# REX.W lea of a RIP-relative address: x + fixture64_value (800) + 50.
        .p2align 4
        .globl fixture64_rip_lea
fixture64_rip_lea:
        .byte 0x48, 0x8D, 0x05              # lea rax, [rip+fixture64_value]
        .long fixture64_value - . - 4
        .byte 0x8B, 0x00                    # mov eax, [rax]
        .byte 0x8D, 0x44, 0x08, 0x32        # lea eax, [rax+rcx+50]
        .byte 0xC3                          # ret

# call rel32 as the first instruction: x + 400.
        .p2align 4
        .globl fixture64_call
fixture64_call:
        .byte 0xE8                          # call fixture64_helper400
        .long fixture64_helper400 - . - 4
        .byte 0x01, 0xC8                    # add eax, ecx
        .byte 0xC3                          # ret

# jcc rel8 in the moved bytes: x ? x + 500 : -1.
        .p2align 4
        .globl fixture64_jcc8
fixture64_jcc8:
        .byte 0x85, 0xC9                    # test ecx, ecx
        .byte 0x74, 1f - . - 1              # jz 1f
        .byte 0x8D, 0x81, 0xF4, 0x01, 0x00, 0x00  # lea eax, [rcx+500]
        .byte 0xC3                          # ret
1:      .byte 0xB8, 0xFF, 0xFF, 0xFF, 0xFF  # mov eax, -1
        .byte 0xC3                          # ret

# jcc rel32 in the moved bytes: x ? x + 510 : -2.
        .p2align 4
        .globl fixture64_jcc32
fixture64_jcc32:
        .byte 0x85, 0xC9                    # test ecx, ecx
        .byte 0x0F, 0x84                    # jz 1f
        .long 1f - . - 4
        .byte 0x8D, 0x81, 0xFE, 0x01, 0x00, 0x00  # lea eax, [rcx+510]
        .byte 0xC3                          # ret
1:      .byte 0xB8, 0xFE, 0xFF, 0xFF, 0xFF  # mov eax, -2
        .byte 0xC3                          # ret

# jmp rel8 ends the moved bytes: x + 12.
        .p2align 4
        .globl fixture64_jmp8
fixture64_jmp8:
        .byte 0x8D, 0x41, 0x0C              # lea eax, [rcx+12]
        .byte 0xEB, 1f - . - 1              # jmp 1f
        .byte 0xCC, 0xCC, 0xCC
1:      .byte 0xC3                          # ret

# jmp rel32 ends the moved bytes: x + 13.
        .p2align 4
        .globl fixture64_jmp32
fixture64_jmp32:
        .byte 0x8D, 0x41, 0x0D              # lea eax, [rcx+13]
        .byte 0xE9                          # jmp 1f
        .long 1f - . - 4
        .byte 0xCC, 0xCC, 0xCC
1:      .byte 0xC3                          # ret

# Starts with jmp rel32 to the function that does the work: x + 600.
        .p2align 4
        .globl fixture64_jmp
fixture64_jmp:
        .byte 0xE9                          # jmp fixture64_jmp_target
        .long fixture64_jmp_target - . - 4
        .byte 0xCC, 0xCC, 0xCC
        .p2align 4
        .globl fixture64_jmp_target
fixture64_jmp_target:
        .byte 0x55                          # push rbp
        .byte 0x48, 0x89, 0xE5              # mov rbp, rsp
        .byte 0x8D, 0x81, 0x58, 0x02, 0x00, 0x00  # lea eax, [rcx+600]
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret

# Import stub jmp [rip+cell]: x + 700; and the REX.W form of it.
        .p2align 4
        .globl fixture64_stub
fixture64_stub:
        .byte 0xFF, 0x25                    # jmp [rip+fixture64_stub_cell]
        .long fixture64_stub_cell - . - 4
        .byte 0xCC, 0xCC
        .p2align 4
        .globl fixture64_stub_rex
fixture64_stub_rex:
        .byte 0x48, 0xFF, 0x25              # rex.W jmp [rip+fixture64_stub_cell]
        .long fixture64_stub_cell - . - 4
        .byte 0xCC
        .p2align 4
        .globl fixture64_stub_target
fixture64_stub_target:
        .byte 0x55                          # push rbp
        .byte 0x48, 0x89, 0xE5              # mov rbp, rsp
        .byte 0x8D, 0x81, 0xBC, 0x02, 0x00, 0x00  # lea eax, [rcx+700]
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret

# Short functions and what follows them.
# x + 7, int3 padding to spare.
        .p2align 4
        .globl fixture64_short_int3
fixture64_short_int3:
        .byte 0x8D, 0x41, 0x07              # lea eax, [rcx+7]
        .byte 0xC3                          # ret
        .byte 0xCC, 0xCC, 0xCC, 0xCC

# 0, then the compilers' nopw cs:[rax+rax+0] padding.
        .p2align 4
        .globl fixture64_short_nopw
fixture64_short_nopw:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00  # nopw cs:[rax+rax+0]
        .byte 0x90

# A lone ret (x itself never reaches eax: returns what eax held), then nopl padding.
        .p2align 4
        .globl fixture64_short_ret
fixture64_short_ret:
        .byte 0xC3                          # ret
        .byte 0x0F, 0x1F, 0x44, 0x00, 0x00  # nopl [rax+rax+0]

# 0, then code at once: too short.
        .p2align 4
        .globl fixture64_short
fixture64_short:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0x8D, 0x41, 0x01              # lea eax, [rcx+1]: other code
        .byte 0xC3                          # ret

# 0, one int3, then code: a byte short.
        .p2align 4
        .globl fixture64_short_little_padding
fixture64_short_little_padding:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0xCC                          # int3
        .byte 0x8D, 0x41, 0x01              # lea eax, [rcx+1]: other code
        .byte 0xC3                          # ret

# 0, then lea esi, [rsi+0]: a 32-bit assembler's padding, but code in 64-bit mode.
        .p2align 4
        .globl fixture64_short_lea
fixture64_short_lea:
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0xC3                          # ret
        .byte 0x8D, 0x76, 0x00              # lea esi, [rsi+0]
        .byte 0xC3                          # ret

# jrcxz in the first bytes: cannot be moved.
        .p2align 4
        .globl fixture64_jrcxz
fixture64_jrcxz:
        .byte 0x55                          # push rbp
        .byte 0xE3, 0x04                    # jrcxz +4
        .byte 0x89, 0xC8                    # mov eax, ecx
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret
        .byte 0x31, 0xC0                    # xor eax, eax
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret

# A branch back into the bytes the jump would cover.
        .p2align 4
        .globl fixture64_branch_back
fixture64_branch_back:
1:      .byte 0xFF, 0xC9                    # dec ecx
        .byte 0x90                          # nop
        .byte 0x75, 1b - . - 1              # jnz 1b
        .byte 0x89, 0xC8                    # mov eax, ecx
        .byte 0xC3                          # ret

# A branch over a ret into the code after it, within the patch: x + 100.
        .p2align 4
        .globl fixture64_over_ret
fixture64_over_ret:
        .byte 0xF8                          # clc
        .byte 0x73, 0x01                    # jnc +1
        .byte 0xC3                          # ret
        .byte 0x8D, 0x41, 0x64              # lea eax, [rcx+100]
        .byte 0xC3                          # ret

# The same, but the code after the ret is reached from beyond the patch.
        .p2align 4
        .globl fixture64_over_ret_far
fixture64_over_ret_far:
        .byte 0xF8                          # clc
        .byte 0x73, 2f - . - 1              # jnc 2f
        .byte 0xC3                          # ret
1:      .byte 0x8D, 0x41, 0x64              # lea eax, [rcx+100]
        .byte 0xC3                          # ret
2:      .byte 0xEB, 1b - . - 1              # jmp 1b

# An opcode 64-bit mode does not have (push es) at the start.
        .p2align 4
        .globl fixture64_invalid
fixture64_invalid:
        .byte 0x06                          # push es: invalid here
        .byte 0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC

# For the thread tests: counts every call that reaches its body; x + 1.
# Three instructions in the moved bytes, so a frozen thread can stand inside.
        .p2align 4
        .globl fixture64_counted
fixture64_counted:
        .byte 0x55                          # push rbp
        .byte 0x48, 0x89, 0xE5              # mov rbp, rsp
        .byte 0xF0, 0xFF, 0x05              # lock inc dword [rip+fixture64_calls]
        .long fixture64_calls - . - 4
        .byte 0x8D, 0x41, 0x01              # lea eax, [rcx+1]
        .byte 0x5D                          # pop rbp
        .byte 0xC3                          # ret

        .data
        .p2align 3
        .globl fixture64_stub_cell
fixture64_stub_cell:
        .quad fixture64_stub_target
        .globl fixture64_value
fixture64_value:
        .long 800
        .globl fixture64_slot
fixture64_slot:
        .long 0
        .globl fixture64_calls
fixture64_calls:
        .long 0
