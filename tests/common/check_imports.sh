#!/usr/bin/env bash
# Every deliverable imports only Windows system DLLs, its graphics API's DLLs
# and Latchkit.dll, so that it runs on a user's Windows as it is.
# Usage: check_imports.sh DIR [FILE...]   (default: the deliverables below)
set -u
bin=$1
shift
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(Latchkit.dll Pacemark.exe Sprocket.exe
  Pacemark_D3D9.dll Pacemark_D3D8.dll Pacemark_OGL.dll Pacemark_D3D10.dll)
system='kernel32|user32|gdi32|winmm|advapi32|shell32|shlwapi|psapi|ntdll|msvcrt|ole32|latchkit'
status=0

# The graphics DLLs a file may import besides the system's.
api_of() {
  case $1 in
    Pacemark_D3D8.dll) echo d3d8 ;;
    Pacemark_OGL.dll) echo opengl32 ;;
    Pacemark_D3D10.dll) echo 'dxgi|d3d10|d3d10_1|d3d11' ;;
    *) echo d3d9 ;;
  esac
}

for file in "${files[@]}"; do
  allowed="^($system|$(api_of "$file"))\.dll$"
  if [ ! -f "$bin/$file" ]; then
    echo "missing deliverable: $file"; status=1; continue
  fi
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    if ! printf '%s' "$lower" | grep -Eq "$allowed"; then
      echo "$file imports $dll"; status=1
    fi
  done < <(i686-w64-mingw32-objdump -p "$bin/$file" | sed -n 's/^\s*DLL Name: //p')
done
exit $status
