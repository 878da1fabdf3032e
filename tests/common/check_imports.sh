#!/usr/bin/env bash
# Every deliverable imports only Windows system DLLs, its graphics API's DLLs
# and Latchkit.dll, so that it runs on a user's Windows as it is.
# Usage: check_imports.sh HOOK_IMPORTS DIR [FILE...]
# HOOK_IMPORTS: the build's hook-library-imports.txt, one "file dll|dll" line
# per hook library (from cmake/renderers.cmake; "none" for one that may
# import no graphics DLL). Default FILEs: the launcher,
# the starter, Latchkit.dll and every hook library listed there.
set -u
hook_imports=$1 bin=$2
shift 2
[ -f "$hook_imports" ] || { echo "no list of hook libraries: $hook_imports"; exit 1; }
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(Latchkit.dll Pacemark.exe Sprocket.exe $(cut -d' ' -f1 "$hook_imports"))
system='kernel32|user32|gdi32|winmm|advapi32|shell32|shlwapi|psapi|ntdll|msvcrt|ole32|latchkit|latchkit64'
status=0

# The graphics DLLs a file may import besides the system's: a hook library its
# API's, anything else Direct3D 9's (the demo game draws with it).
api_of() {
  local apis
  apis=$(awk -v f="$1" '$1 == f { print $2 }' "$hook_imports")
  echo "${apis:-d3d9}"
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
  done < <(x86_64-w64-mingw32-objdump -p "$bin/$file" | sed -n 's/^\s*DLL Name: //p')
done
exit $status
