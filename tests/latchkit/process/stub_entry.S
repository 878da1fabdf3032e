# A stand-in for the system loader's call of an entry point: RunThroughStub
# enters the loader stub with known values in every register and the carry flag
# set; StubEntry, the stub's "entry point", records what arrives and returns to
# RunThroughStub's caller.
        .intel_syntax noprefix

        .data
        .globl _stubSeen
_stubSeen:                  # eax ecx edx ebx esp ebp esi edi eflags
        .space 36
        .globl _stubCallerEsp
_stubCallerEsp:             # esp at the jump into the stub
        .long 0
stubTarget:
        .long 0

        .text
        .globl _RunThroughStub
_RunThroughStub:            # void __cdecl RunThroughStub(void* stub)
        push ebp
        push ebx
        push esi
        push edi
        mov eax, [esp + 20]
        mov dword ptr [stubTarget], eax
        mov dword ptr [_stubCallerEsp], esp
        mov eax, 0x11111111
        mov ecx, 0x22222222
        mov edx, 0x33333333
        mov ebx, 0x44444444
        mov ebp, 0x55555555
        mov esi, 0x66666666
        mov edi, 0x77777777
        stc
        jmp dword ptr [stubTarget]

        .globl _StubEntry
_StubEntry:
        mov dword ptr [_stubSeen], eax
        mov dword ptr [_stubSeen + 4], ecx
        mov dword ptr [_stubSeen + 8], edx
        mov dword ptr [_stubSeen + 12], ebx
        mov dword ptr [_stubSeen + 16], esp
        mov dword ptr [_stubSeen + 20], ebp
        mov dword ptr [_stubSeen + 24], esi
        mov dword ptr [_stubSeen + 28], edi
        pushfd
        pop dword ptr [_stubSeen + 32]
        mov esp, dword ptr [_stubCallerEsp]
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret
