#!/usr/bin/env bash
# Every deliverable imports only Windows system DLLs, its graphics API's DLLs
# and Latchkit.dll, so that it runs on a user's Windows as it is.
set -u
bin=$1
system='kernel32|user32|gdi32|winmm|advapi32|shell32|shlwapi|psapi|ntdll|msvcrt|ole32|latchkit'
status=0
# check FILE API: FILE may import the system's DLLs, Latchkit.dll and the
# DLLs named by the pattern API (empty: none).
check() {
  local file=$1 api=$2
  local allowed="^($system${api:+|$api})\.dll$"
  if [ ! -f "$bin/$file" ]; then
    echo "missing deliverable: $file"; status=1; return
  fi
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    if ! printf '%s' "$lower" | grep -Eq "$allowed"; then
      echo "$file imports $dll"; status=1
    fi
  done < <(i686-w64-mingw32-objdump -p "$bin/$file" | sed -n 's/^\s*DLL Name: //p')
}
check Latchkit.dll d3d9
check Pacemark.exe d3d9
check Sprocket.exe d3d9
check Pacemark_D3D9.dll d3d9
check Pacemark_D3D8.dll d3d8
check Pacemark_OGL.dll opengl32
exit $status
