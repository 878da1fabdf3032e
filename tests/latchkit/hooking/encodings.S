# Instruction forms for the objdump cross-check: one of each family the
# compilers of games and system DLLs emit, and the rarer prefix forms.
# The library is read by the checker, never loaded.
        .intel_syntax noprefix
        .text
encodings_start:
        add al, 1
        add eax, 0x12345678
        add ax, 0x1234
        add byte ptr [eax], 1
        add dword ptr [ebx+ecx*4+0x12345678], 0x11223344
        add word ptr [esp+8], 0x1234
        sub dword ptr [ebp-4], 1
        adc ecx, [edx]
        sbb esi, [0x12345678]
        imul eax, ebx, 5
        imul eax, ebx, 500
        imul ax, bx, 500
        test byte ptr [eax], 1
        test dword ptr [eax+4], 0x10000
        test word ptr [eax], 0x100
        not dword ptr [eax]
        neg ecx
        mul ebx
        div dword ptr [ecx+edx]
        inc byte ptr [eax]
        dec word ptr [eax]
        call dword ptr [eax]
        call fword ptr [eax]
        jmp dword ptr [eax+4]
        jmp fword ptr [eax]
        push dword ptr [eax]
        pop dword ptr [eax]
        push 1
        push 0x12345678
        pushw 0x1234
        mov eax, [0x12345678]
        mov [0x12345678], al
        mov ax, [0x1234]
        mov eax, cr0
        mov cr3, eax
        mov eax, dr7
        mov eax, 0x12345678
        mov ax, 0x1234
        mov al, 0x12
        mov byte ptr [eax], 0x12
        mov dword ptr [eax], 0x12345678
        mov word ptr [eax], 0x1234
        movzx eax, byte ptr [eax]
        movsx eax, word ptr [eax]
        lea eax, [eax+eax*2]
        lea esi, [esi*8+0x10]
        lea eax, [ebp]
        lea eax, [esp]
        rol eax, 3
        shr dword ptr [eax], 1
        sar ecx, cl
        shld eax, ebx, 4
        shrd eax, ebx, cl
        bt eax, 3
        bts dword ptr [eax], ecx
        bsf eax, ebx
        bswap ecx
        xchg eax, ebx
        cmpxchg [eax], ecx
        lock cmpxchg8b qword ptr [esi]
        lock xadd [eax], ecx
        rep movsb
        repne scasb
        rep stosd
        cld
        std
        cpuid
        rdtsc
        rdtscp
        xgetbv
        pause
        lfence
        mfence
        sfence
        clflush [eax]
        prefetchnta [eax]
        prefetcht0 [eax+8]
        nop dword ptr [eax+eax*1+0]
        nop word ptr [eax+eax*1+0]
        enter 0x10, 0
        leave
        ret
        ret 8
        retf
        retf 4
        int 3
        int 0x2e
        into
        iret
        hlt
        sahf
        lahf
        cwde
        cdq
        cbw
        cwd
        aam
        aad
        aaa
        daa
        xlatb
        in al, 0x60
        out 0x60, al
        in eax, dx
        bound eax, [ebx]
        arpl [eax], cx
        les eax, [ebx]
        lds eax, [ebx]
        lss eax, [ebx]
        lgdt [eax]
        sidt [eax]
        lldt ax
        str ax
        invlpg [eax]
        wbinvd
        rdmsr
        wrmsr
        sysenter
        ud2
        push fs
        pop gs
        push es
        pop ds
        jecxz 1f
        loop 1f
        loope 1f
        loopne 1f
1:      jz 2f
        jnz near ptr 2f
2:      call 3f
3:      jmp 4f
4:      cmovz eax, ebx
        setnz al
        setg byte ptr [eax]
        fld dword ptr [eax]
        fld qword ptr [eax+8]
        fld tbyte ptr [eax]
        fild word ptr [eax]
        fistp qword ptr [eax]
        fadd st, st(1)
        faddp st(1), st
        fmul dword ptr [eax]
        fdivr qword ptr [eax]
        fxch st(2)
        fldz
        fld1
        fldpi
        fsin
        fsqrt
        fchs
        fabs
        fcomip st, st(1)
        fucomi st, st(1)
        fnstsw ax
        fnstcw word ptr [eax]
        fldcw word ptr [eax]
        fnstenv [eax]
        fnsave [eax]
        frstor [eax]
        fxsave [eax]
        fxrstor [eax]
        fnclex
        fninit
        fcmovb st, st(1)
        emms
        movd mm0, eax
        movq mm1, [eax]
        paddb mm0, mm1
        pshufw mm0, mm1, 0x1b
        psrlw mm0, 3
        psllq mm1, 5
        pextrw eax, mm0, 1
        pinsrw mm0, eax, 2
        movups xmm0, [eax]
        movaps xmm1, xmm2
        movss xmm0, dword ptr [eax]
        movsd xmm0, qword ptr [eax]
        movupd xmm0, [eax]
        addps xmm0, xmm1
        addsd xmm0, xmm1
        mulps xmm0, [eax+ecx*8+0x100]
        cmpps xmm0, xmm1, 2
        cmpsd xmm0, xmm1, 1
        shufps xmm0, xmm1, 0x44
        shufpd xmm0, xmm1, 1
        cvtsi2sd xmm0, eax
        cvttsd2si eax, xmm0
        cvtps2pd xmm0, xmm1
        ucomiss xmm0, xmm1
        comisd xmm0, [eax]
        sqrtps xmm0, xmm1
        rsqrtss xmm0, xmm1
        andps xmm0, xmm1
        xorpd xmm0, xmm0
        unpcklps xmm0, xmm1
        movhps xmm0, qword ptr [eax]
        movlps qword ptr [eax], xmm0
        movmskps eax, xmm0
        movdqa xmm0, [eax]
        movdqu [eax], xmm1
        movq xmm0, qword ptr [eax]
        movd xmm0, eax
        pshufd xmm0, xmm1, 0x1b
        pshuflw xmm0, xmm1, 0x1b
        pshufhw xmm0, xmm1, 0x1b
        psrldq xmm0, 4
        pslldq xmm0, 4
        psraw xmm0, 2
        pextrw eax, xmm0, 3
        pinsrw xmm0, eax, 3
        paddq xmm0, xmm1
        pmuludq xmm0, xmm1
        pcmpeqb xmm0, xmm1
        pmovmskb eax, xmm0
        maskmovdqu xmm0, xmm1
        movntdq [eax], xmm0
        movnti [eax], ecx
        haddps xmm0, xmm1
        addsubpd xmm0, xmm1
        lddqu xmm0, [eax]
        movddup xmm0, xmm1
        movshdup xmm0, xmm1
        pshufb xmm0, xmm1
        phaddw xmm0, xmm1
        pabsb xmm0, xmm1
        palignr xmm0, xmm1, 3
        pshufb mm0, mm1
        palignr mm0, mm1, 2
        pmulhrsw xmm0, [eax]
        pblendw xmm0, xmm1, 0x0f
        blendps xmm0, xmm1, 3
        blendvps xmm0, xmm1
        roundss xmm0, xmm1, 1
        roundpd xmm0, xmm1, 1
        dpps xmm0, xmm1, 0xff
        insertps xmm0, xmm1, 0x10
        extractps eax, xmm0, 1
        pextrb eax, xmm0, 1
        pextrd eax, xmm0, 1
        pinsrb xmm0, eax, 1
        pinsrd xmm0, eax, 1
        pmovzxbw xmm0, xmm1
        pmovsxdq xmm0, qword ptr [eax]
        pminsd xmm0, xmm1
        pmaxud xmm0, xmm1
        pmulld xmm0, xmm1
        ptest xmm0, xmm1
        packusdw xmm0, xmm1
        pcmpeqq xmm0, xmm1
        pcmpgtq xmm0, xmm1
        movntdqa xmm0, [eax]
        mpsadbw xmm0, xmm1, 1
        phminposuw xmm0, xmm1
        pcmpestri xmm0, xmm1, 0
        pcmpistrm xmm0, [eax], 0x40
        crc32 eax, byte ptr [eax]
        crc32 eax, dword ptr [eax]
        popcnt eax, ebx
        lzcnt eax, ebx
        tzcnt eax, ebx
        movbe eax, [ebx]
        aesenc xmm0, xmm1
        aesdeclast xmm0, [eax]
        aesimc xmm0, xmm1
        aeskeygenassist xmm0, xmm1, 1
        pclmulqdq xmm0, xmm1, 0x11
        sha1rnds4 xmm0, xmm1, 1
        sha256rnds2 xmm0, xmm1
        vzeroupper
        vzeroall
        vmovups ymm0, [eax]
        vmovaps xmm1, xmm2
        vaddps ymm0, ymm1, ymm2
        vmulsd xmm0, xmm1, qword ptr [eax+8]
        vxorps xmm0, xmm0, xmm0
        vpshufd xmm0, xmm1, 0x1b
        vcmpps ymm0, ymm1, ymm2, 3
        vshufps xmm0, xmm1, xmm2, 1
        vpinsrw xmm0, xmm1, eax, 1
        vpextrw eax, xmm0, 1
        vpsrlw xmm0, xmm1, 3
        vcvtsi2sd xmm0, xmm0, eax
        vbroadcastss ymm0, dword ptr [eax]
        vpermilps ymm0, ymm1, ymm2
        vperm2f128 ymm0, ymm1, ymm2, 1
        vinsertf128 ymm0, ymm1, xmm2, 1
        vextractf128 xmm0, ymm1, 1
        vblendvps ymm0, ymm1, ymm2, ymm3
        vpshufb ymm0, ymm1, ymm2
        vpbroadcastd ymm0, xmm1
        vpermq ymm0, ymm1, 0x1b
        vpermd ymm0, ymm1, ymm2
        vpgatherdd xmm0, [eax+xmm1*4], xmm2
        vfmadd132ps ymm0, ymm1, ymm2
        vfmadd231sd xmm0, xmm1, qword ptr [eax]
        andn eax, ebx, ecx
        bextr eax, ebx, ecx
        blsr eax, ebx
        bzhi eax, ebx, ecx
        pdep eax, ebx, ecx
        pext eax, ebx, ecx
        rorx eax, ebx, 3
        sarx eax, ebx, ecx
        shlx eax, ebx, ecx
        mulx eax, ebx, ecx
        adcx eax, ebx
        adox eax, ebx
        vcvtph2ps ymm0, xmm1
        vcvtps2ph xmm0, ymm1, 0
        rdrand eax
        rdseed eax
        xsave [eax]
        xrstor [eax]
        fs mov eax, [0x18]
        gs mov eax, [eax]
        es movsb
        addr16 mov eax, [bx+si]
        addr16 mov eax, [bp+0x10]
        addr16 mov eax, [bx+0x1234]
        addr16 mov eax, [0x1234]
        addr16 lea eax, [bp+di-2]
        addr16 mov word ptr [si], 0x1234
        call 0x10:0x12345678
        jmp 0x10:0x12345678
        lock add dword ptr [eax], 1
        xacquire lock add dword ptr [eax], 1
        bnd jmp 5f
5:      ret
encodings_end:
        ret
