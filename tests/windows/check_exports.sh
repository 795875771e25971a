#!/bin/sh
# Checks a built Harrowlensio.dll as objdump reads it: module name, ordinal base 11, exactly the
# eleven undecorated names with their ordinals, the name table sorted, and imports of Windows
# system DLLs only (libgcc, libstdc++ and winpthread are linked in statically).
# Usage: check_exports.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2

expected='11 GetQRXUVCDevCount
12 GetDevFriendlyNameByIndex
13 AttachUVCDeviceByIndex
14 DetachUVCDeviceALL
15 LOG_Init
16 LOG_UNInit
17 GetSnapLevel
18 SetGPIO9Level
19 SetOV5640AFMode
20 SetOV5640AFTrg
21 GetGPIOStatus'
system_dlls='kernel32.dll msvcrt.dll ole32.dll oleaut32.dll advapi32.dll user32.dll'

dump=$("$objdump" -p "$dll")
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

module=$(printf '%s\n' "$dump" | awk '/^Name[ \t]/ && !done { print $3; done = 1 }')
[ "$module" = "Harrowlensio.dll" ] || fail "module name is '$module'"

base=$(printf '%s\n' "$dump" | awk '/^Ordinal Base/ { print $3; exit }')
[ "$base" = "11" ] || fail "ordinal base is '$base'"

# The address table: one slot per ordinal, 11 to 21, none empty or forwarded.
slots=$(printf '%s\n' "$dump" | awk '/^Export Address Table -- Ordinal Base/ { on = 1; next }
  on && /^$/ { exit }
  on { sub(/.*\+base\[ */, ""); sub(/\]/, ""); print }')
[ "$(printf '%s\n' "$slots" | awk '{ print $1 }' | tr '\n' ' ')" = "11 12 13 14 15 16 17 18 19 20 21 " ] ||
  fail "address table slots are: $slots"
printf '%s\n' "$slots" | grep -q -v 'Export RVA$' && fail "an address table slot is not a plain export: $slots"

# The name table lists each name with its slot in the address table (ordinal minus base).
names=$(printf '%s\n' "$dump" | awk -v base="$base" '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
  on && /^$/ { exit }
  on { gsub(/[][]/, " "); print $1 + base, $2 }')
[ "$(printf '%s\n' "$names" | sort -n)" = "$expected" ] || fail "exported names are:
$names"
[ "$(printf '%s\n' "$names" | awk '{ print $2 }')" = "$(printf '%s\n' "$names" | awk '{ print $2 }' | LC_ALL=C sort)" ] ||
  fail "the name table is not sorted"

imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ { print tolower($3) }')
[ -n "$imports" ] || fail "no imports found"
for dll_name in $imports; do
  case " $system_dlls " in
    *" $dll_name "*) ;;
    *) fail "imports $dll_name, which is not a Windows system DLL" ;;
  esac
done

[ $status -eq 0 ] && echo "$dll: exports and imports as expected"
exit $status
