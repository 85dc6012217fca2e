#!/usr/bin/env bash
# In the AddressSanitizer tree every program is linked at a fixed address (ELF type EXEC, not
# the position-independent DYN): each process a test starts would otherwise relocate the
# sanitizers' millions of pointers first. Checks the programs in bin/ and the test programs.
#   fixed_address_test.sh <build folder>
set -euo pipefail
build=$1
checked=0 failures=0
while IFS= read -r -d '' program; do
  # Scripts (the made-up programs of other checks) are no concern here.
  [[ $(head -c4 "$program" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  # The show starter is built without the sanitizers, as it ships (it heads every show).
  [[ $(basename "$program") == PCExecutable.dat ]] && continue
  # e_type, the 16-bit field at offset 16 of the ELF header: 2 EXEC, 3 DYN.
  type=$(od -An -tu2 -j16 -N2 "$program" | tr -d ' ')
  if [[ $type != 2 ]]; then
    echo "FAIL: $program is not linked at a fixed address (ELF type $type)" >&2
    failures=$((failures + 1))
  fi
  checked=$((checked + 1))
done < <(find "$build/bin" "$build" -maxdepth 3 -type f -perm -u+x \( -path "$build/bin/*" -o -name "*_tests" -o -name "xyl_fuzz_seeds_*" \) -print0)
if ((checked < 10)); then
  echo "FAIL: only $checked programs found in $build" >&2
  exit 1
fi
((failures == 0)) && echo "$checked programs checked"
exit $((failures > 0))
