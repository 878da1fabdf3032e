// The x86-64 assembly prologue fixtures (prologues64.S); all int f(int).
#pragma once

#include <cstdint>

using FixtureFn = int (*)(int);

#define LATCHKIT_FIXTURE(name) extern "C" int name(int)
LATCHKIT_FIXTURE(fixture64_frame);
LATCHKIT_FIXTURE(fixture64_over_ret);
LATCHKIT_FIXTURE(fixture64_over_ret_far);
LATCHKIT_FIXTURE(fixture64_sub_rsp);
LATCHKIT_FIXTURE(fixture64_rip_load);
LATCHKIT_FIXTURE(fixture64_rip_store);
LATCHKIT_FIXTURE(fixture64_rip_lea);
LATCHKIT_FIXTURE(fixture64_call);
LATCHKIT_FIXTURE(fixture64_jcc8);
LATCHKIT_FIXTURE(fixture64_jcc32);
LATCHKIT_FIXTURE(fixture64_jmp8);
LATCHKIT_FIXTURE(fixture64_jmp32);
LATCHKIT_FIXTURE(fixture64_jmp);
LATCHKIT_FIXTURE(fixture64_jmp_target);
LATCHKIT_FIXTURE(fixture64_stub);
LATCHKIT_FIXTURE(fixture64_stub_rex);
LATCHKIT_FIXTURE(fixture64_stub_target);
LATCHKIT_FIXTURE(fixture64_short_int3);
LATCHKIT_FIXTURE(fixture64_short_nopw);
LATCHKIT_FIXTURE(fixture64_short_ret);
LATCHKIT_FIXTURE(fixture64_short);
LATCHKIT_FIXTURE(fixture64_short_little_padding);
LATCHKIT_FIXTURE(fixture64_short_lea);
LATCHKIT_FIXTURE(fixture64_jrcxz);
LATCHKIT_FIXTURE(fixture64_branch_back);
LATCHKIT_FIXTURE(fixture64_invalid);
LATCHKIT_FIXTURE(fixture64_counted);
#undef LATCHKIT_FIXTURE

extern "C" volatile int32_t fixture64_slot;
extern "C" volatile uint32_t fixture64_calls;
