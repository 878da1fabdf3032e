// The assembly prologue fixtures (prologues.S); all fastcall int f(int).
#pragma once

#include <cstdint>

using FixtureFn = int(__fastcall*)(int);

#define LATCHKIT_FIXTURE(name) extern "C" int __fastcall name(int) asm(#name)
LATCHKIT_FIXTURE(fixture_hot_int3);
LATCHKIT_FIXTURE(fixture_hot_nop);
LATCHKIT_FIXTURE(fixture_frame);
LATCHKIT_FIXTURE(fixture_sub_esp);
LATCHKIT_FIXTURE(fixture_call);
LATCHKIT_FIXTURE(fixture_jcc);
LATCHKIT_FIXTURE(fixture_jmp);
LATCHKIT_FIXTURE(fixture_jmp_target);
LATCHKIT_FIXTURE(fixture_foreign_hot);
LATCHKIT_FIXTURE(fixture_short_jump);
LATCHKIT_FIXTURE(fixture_stub);
LATCHKIT_FIXTURE(fixture_stub_target);
LATCHKIT_FIXTURE(fixture_short);
LATCHKIT_FIXTURE(fixture_short_int3);
LATCHKIT_FIXTURE(fixture_short_nop);
LATCHKIT_FIXTURE(fixture_short_lea_padding);
LATCHKIT_FIXTURE(fixture_short_little_padding);
LATCHKIT_FIXTURE(fixture_jecxz);
LATCHKIT_FIXTURE(fixture_branch_back);
LATCHKIT_FIXTURE(fixture_over_ret);
LATCHKIT_FIXTURE(fixture_over_ret_far);
LATCHKIT_FIXTURE(fixture_invalid);
LATCHKIT_FIXTURE(fixture_counted);
LATCHKIT_FIXTURE(fixture_counted_hot);
#undef LATCHKIT_FIXTURE

extern "C" volatile uint32_t fixture_calls asm("fixture_calls");
