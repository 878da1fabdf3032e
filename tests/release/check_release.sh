#!/usr/bin/env bash
# The player's zip, unpacked into a fresh folder as a player would: its file
# list and checksums, every binary's imports, symbols and version resource, and the
# launcher run from that folder on the demo game to a capped, clean end.
# Usage: check_release.sh PACKAGE_DIR WORK_DIR VERSION VERSION_INFO_EXE CHECK_IMPORTS EXPECTED_FILES
#        MUST_SHIP HOOK_IMPORTS
# EXPECTED_FILES: the zip's files by the build's targets; MUST_SHIP: what a
# player must get, by name; HOOK_IMPORTS: for CHECK_IMPORTS.
# Needs the wine environment of scripts/test.
set -u
package=$1 work=$2 version=$3 version_info=$4 check_imports=$5 expected_list=$6 must_ship=$7 hook_imports=$8
status=0
fail() { echo "FAIL: $*"; status=1; }

zips=$(cd "$package" 2>/dev/null && ls *.zip 2>/dev/null)
[ "$zips" = "Pacemark-$version-win32.zip" ] || { echo "FAIL: the package is '$zips', not Pacemark-$version-win32.zip"; exit 1; }
zip=$package/$zips
rm -rf "$work"
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL: the zip does not unpack"; exit 1; }

root=Pacemark-$version
top=$(ls -A "$work/unpacked")
[ "$top" = "$root" ] || { echo "FAIL: top level of the zip is '$top', not $root/"; exit 1; }
folder=$work/unpacked/$root

# The list of files: what the build ships, nothing missing, nothing more.
(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort) >"$work/actual.txt"
LC_ALL=C sort "$expected_list" >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/actual.txt" >"$work/list.diff"; then
  fail "the zip's files differ from what ships (- missing, + extra):"; cat "$work/list.diff"
fi
[ -s "$must_ship" ] || fail "no list of what must ship: $must_ship"
while read -r file; do
  grep -qx "$file" "$work/actual.txt" || fail "missing from the zip: $file"
done <"$must_ship"

# Checksums: one line for every other file, each right.
grep -vx SHA256SUMS.txt "$work/actual.txt" >"$work/summed-expected.txt"
sed 's/^[0-9a-f]\{64\}  //' "$folder/SHA256SUMS.txt" | LC_ALL=C sort >"$work/summed.txt"
diff -u "$work/summed-expected.txt" "$work/summed.txt" >/dev/null || fail "SHA256SUMS.txt does not list exactly the other files"
grep -vqE '^[0-9a-f]{64}  [^ /]+$' "$folder/SHA256SUMS.txt" && fail "SHA256SUMS.txt has lines not of the form 'hash  name'"
(cd "$folder" && sha256sum --check --strict --quiet SHA256SUMS.txt) || fail "a checksum does not match"

# Imports: system libraries, the renderer's API and Latchkit.dll only.
mapfile -t binaries < <(grep -E '\.(exe|dll)$' "$work/actual.txt")
bash "$check_imports" "$hook_imports" "$folder" "${binaries[@]}" || fail "a binary imports a library a player may not have"

# Stripped for the player: no symbols, no debugging sections.
for file in "${binaries[@]}"; do
  x86_64-w64-mingw32-objdump -h "$folder/$file" | grep -q ' \.debug_' && fail "$file: still carries debugging sections"
  x86_64-w64-mingw32-objdump -t "$folder/$file" | grep -q '^\[' && fail "$file: still carries its symbol table"
done

# Version resource, read with GetFileVersionInfo as Windows' file properties do.
cp "$version_info" "$work/version_info.exe"
for file in "${binaries[@]}"; do
  info=$( (cd "$folder" && wine "$work/version_info.exe" "$file" </dev/null 2>/dev/null) | tr -d '\r')
  value() { printf '%s\n' "$info" | sed -n "s/^$1=//p"; }
  [ "$(value FileVersion)" = "$version" ] || fail "$file: FileVersion '$(value FileVersion)', not $version"
  [ "$(value ProductVersion)" = "$version" ] || fail "$file: ProductVersion '$(value ProductVersion)'"
  [ "$(value fixed.file)" = "$version.0" ] || fail "$file: fixed file version '$(value fixed.file)'"
  [ "$(value ProductName)" = Pacemark ] || fail "$file: ProductName '$(value ProductName)'"
  [ "$(value OriginalFilename)" = "$file" ] || fail "$file: OriginalFilename '$(value OriginalFilename)'"
  [ -n "$(value FileDescription)" ] || fail "$file: no FileDescription"
  case "$(value LegalCopyright)" in *"The Pacemark developers"*) ;; *) fail "$file: LegalCopyright '$(value LegalCopyright)'" ;; esac
  [ -n "$(value CompanyName)" ] || fail "$file: no CompanyName"
done

# The launcher from the unpacked folder (its libraries in its current
# directory) on the demo game: 40 fps asked, a log, the game's exit code.
# The exit code stays below 256: wine's own status keeps the low 8 bits only.
rate=40 game_exit=37
(
  cd "$folder" &&
  PACEMARK_DEMO_SECONDS=4 PACEMARK_DEMO_WARMUP_SECONDS=1.5 PACEMARK_DEMO_REPORT=demo-report.txt \
  PACEMARK_DEMO_EXIT_CODE=$game_exit timeout 120 wine Pacemark.exe /f:$rate /l:ON DemoGame.exe \
    </dev/null >"$work/launcher.txt" 2>/dev/null
)
code=$?
tr -d '\r' <"$work/launcher.txt" >"$work/launcher-lf.txt"
[ "$code" = "$game_exit" ] || fail "launcher ended with $code, not the game's $game_exit"
expected_out="Using Direct3D 9 Renderer Hook.
Starting: $(cd "$folder" && winepath -w DemoGame.exe 2>/dev/null)

Press a key to quit."
[ "$(cat "$work/launcher-lf.txt")" = "$expected_out" ] || {
  fail "the launcher's output differs:"; diff <(printf '%s\n' "$expected_out") "$work/launcher-lf.txt"
}
report=$folder/demo-report.txt
if [ ! -f "$report" ]; then
  fail "the demo game wrote no report"
else
  tr -d '\r' <"$report" >"$work/report.txt"
  key() { sed -n "s/^$1=//p" "$work/report.txt"; }
  [ "$(key latchkit_loaded)" = 1 ] && [ "$(key hook_loaded)" = 1 ] || fail "the libraries were not in the game from its start"
  fps=$(key fps)
  # Wide margins: a shared machine; the pacing itself is measured in bench/.
  awk -v f="$fps" -v r=$rate 'BEGIN { exit !(f > r * 0.8 && f < r * 1.1) }' ||
    fail "the demo game ran at '$fps' fps, not about $rate"
  echo "demo game: $fps fps at $rate asked, $(key frames) frames measured"
fi
log=$folder/pacemark.txt
if [ ! -s "$log" ]; then
  fail "no log pacemark.txt in the launcher's current directory"
else
  lines=$(wc -l <"$log")
  bad=$(tr -d '\r' <"$log" | grep -cvE '^Real Frame Time: -?[0-9]+, Sleep Time: -?[0-9]+, Real Sleep Time: -?[0-9]+$')
  [ "$bad" = 0 ] || fail "$bad of $lines log lines are not timing lines"
  [ "$lines" -gt 50 ] || fail "only $lines log lines"
fi
# The same command on the 64-bit demo game: Pacemark.exe hands it to
# Pacemark64.exe in the same folder; the same lines, the game's exit code.
(
  cd "$folder" &&
  PACEMARK_DEMO_SECONDS=3 PACEMARK_DEMO_WARMUP_SECONDS=1.5 PACEMARK_DEMO_REPORT=demo64-report.txt \
  PACEMARK_DEMO_EXIT_CODE=$game_exit timeout 120 wine Pacemark.exe /f:$rate DemoGame64.exe \
    </dev/null >"$work/launcher64.txt" 2>/dev/null
)
code=$?
[ "$code" = "$game_exit" ] || fail "with the 64-bit game the launcher ended with $code, not the game's $game_exit"
expected_out="Using Direct3D 9 Renderer Hook.
Starting: $(cd "$folder" && winepath -w DemoGame64.exe 2>/dev/null)

Press a key to quit."
[ "$(tr -d '\r' <"$work/launcher64.txt")" = "$expected_out" ] || {
  fail "the launcher's output on the 64-bit game differs:"; diff <(printf '%s\n' "$expected_out") <(tr -d '\r' <"$work/launcher64.txt")
}
fps64=$(tr -d '\r' <"$folder/demo64-report.txt" 2>/dev/null | sed -n 's/^fps=//p')
awk -v f="$fps64" -v r=$rate 'BEGIN { exit !(f > r * 0.8 && f < r * 1.1) }' ||
  fail "the 64-bit demo game ran at '$fps64' fps, not about $rate"
echo "64-bit demo game: $fps64 fps at $rate asked"
[ $status = 0 ] && echo "release zip $root: $(wc -l <"$work/actual.txt") files, all checks passed"
exit $status
