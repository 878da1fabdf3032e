#!/usr/bin/env bash
# Our instruction lengths against objdump's at every instruction objdump lists
# in the code sections of wine's own DLLs (the four the hook chain meets, and
# three more with SSE, x87 and system code). Runs under ctest, which exports the
# wine environment. Fails on any disagreement. With LATCHKIT_DECODE_ARCH=x64,
# wine's 64-bit DLLs (and the graphics ones 64-bit games meet) in 64-bit mode.
# Usage: decoder_vs_objdump.sh BIN WORK [MORE.dll...]
set -u
bin=$1
work=$2
shift 2
mkdir -p "$work"
if [ "${LATCHKIT_DECODE_ARCH:-}" = x64 ]; then
  dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  names="d3d9 d3d11 dxgi opengl32 kernel32 kernelbase user32 gdi32 wined3d ntdll msvcrt"
  objdump=x86_64-w64-mingw32-objdump
  check=(/usr/lib/wine/wine64 "$bin/latchkit64_decode_check.exe")
else
  dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
  names="d3d9 kernel32 user32 gdi32 wined3d ntdll msvcrt"
  objdump=i686-w64-mingw32-objdump
  check=(wine "$bin/latchkit_decode_check.exe")
fi
status=0
files=()
for name in $names; do files+=("$dlls/$name.dll"); done
files+=("$@")
for dll in "${files[@]}"; do
  name=$(basename "$dll" .dll)
  if [ ! -f "$dll" ]; then
    echo "missing $dll"; status=1; continue
  fi
  # "addr:<TAB>bytes<TAB>text": all bytes on one line with --insn-width=16.
  # objdump's (bad) is skipped; it knows no length either.
  "$objdump" -d --insn-width=16 "$dll" |
    awk -F'\t' '/^ *[0-9a-f]+:\t/ && NF >= 3 && $3 !~ /\(bad\)/ {
      addr = $1; sub(/:$/, "", addr); gsub(/ /, "", addr)
      n = split($2, b, " ")
      print addr, n, $3
    }' > "$work/objdump_$name.txt"
  if ! "${check[@]}" "$(winepath -w "$dll" 2>/dev/null)" < "$work/objdump_$name.txt"; then
    status=1
  fi
done
exit $status
