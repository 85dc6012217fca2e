#!/usr/bin/env bash
# The ctest entries XylListCases.cmake writes for a program's GoogleTest list: the per-suite
# costs, labels and isolated cases land on the right entries (plain, parameterized "Inst/Suite",
# typed "Suite/0"), and a cost pair that names no listed suite, or is no Suite=seconds pair,
# fails the step instead of being dropped; a build narrowed to a label writes only its label's
# entries, under the tree's prefix; the real-time suites' entries take one job slot
# more than the cores ./test.sh names, when it names them, and a cost that ranks them
# before every other entry, longest first; a misspelt one fails.
#   list_cases_test.sh <cmake> <XylListCases.cmake> <work folder>
set -euo pipefail
cmake=$1 script=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
program=$work/fake_tests
cat >"$program" <<'LIST'
#!/usr/bin/env bash
cat <<'OUT'
Plain.
  A
  B
Inst/Param.
  C  # GetParam() = 1
Typed/0.  # TypeParam = int
  D
Iso.
  E
  F
OUT
LIST
chmod +x "$program"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the script with the given SUITE_COSTS and extra -D settings; its output in $work/out.
list_cases() {
  local costs=$1; shift
  rm -f "$work/entries.cmake"
  "$cmake" -DPROGRAM="$program" -DCASES_FILE="$work/entries.cmake" -DPREFIX=fake. \
    -DWORKING_DIRECTORY="$work" -DENVIRONMENT= -DLABELS=fake -DCASE_TIMEOUT=100 -DISOLATED=Iso \
    -DSUITE_COSTS="$costs" "$@" -P "$script" >"$work/out" 2>&1
}
# The set_tests_properties line of one entry.
entry() { grep -F "set_tests_properties(\"fake.$1\" " "$work/entries.cmake" || true; }

if list_cases "Plain=10;Param=20;Typed=30;Iso=5" -DSUITE_LABELS="Typed=threads" -DONLY_LABEL=; then
  for pair in Plain=10 Inst/Param=20 Typed/0=30 Iso.E=5 Iso.F=5; do
    [[ $(entry "${pair%=*}") == *" COST ${pair#*=} "* ]] || fail "no COST ${pair#*=} on ${pair%=*}: $(entry "${pair%=*}")"
  done
  [[ $(entry Typed/0) == *'LABELS "fake;threads"'* ]] || fail "the typed suite lost its label: $(entry Typed/0)"
  [[ $(entry Plain) != *threads* ]] || fail "the label landed on another suite: $(entry Plain)"
else
  fail "well-formed costs were refused: $(cat "$work/out")"
fi

# Refused, naming the pair, and no entries left behind.
for costs in "Plain=10;Plian=20" "Plain=ten" "Plain;10" "Inst/Param=20" "Param=2.5"; do
  if list_cases "$costs" -DONLY_LABEL=; then
    fail "SUITE_COSTS '$costs' was taken"
  else
    [[ ! -e $work/entries.cmake ]] || fail "'$costs' left an entries file"
    grep -q "SUITE_COSTS" "$work/out" || fail "'$costs': no word of SUITE_COSTS in: $(cat "$work/out")"
  fi
done

# A build narrowed to a label may leave out a costed suite without the label, not one with it.
list_cases "Plain=10;Elsewhere=5" -DSUITE_LABELS="Plain=threads" -DONLY_LABEL=threads ||
  fail "a narrowed build refused a cost of a suite it leaves out: $(cat "$work/out")"
[[ $(entry Plain) == *" COST 10 "* ]] || fail "the narrowed build lost the cost of Plain"
if list_cases "Plain=10;Gone=5" -DSUITE_LABELS="Plain=threads;Iso=threads" -DONLY_LABEL=threads \
   -DLABELS="fake;threads"; then
  fail "a program built whole for the label took a cost of a suite it does not list"
fi

# A narrowed build writes only the entries carrying its label (the other suites of the files it
# compiles stay out of a run of the whole tree), a program built whole for the label keeps them
# all, and a tree prefix goes before every name.
names() { grep -o '^add_test("[^"]*"' "$work/entries.cmake" | sed 's/^add_test("//; s/"$//' | tr '\n' ' '; }
list_cases "" -DSUITE_LABELS="Plain=threads;Iso=threads" -DONLY_LABEL=threads -DTREE_PREFIX=tsan. ||
  fail "a narrowed build was refused: $(cat "$work/out")"
[[ $(names) == "tsan.fake.Plain tsan.fake.Iso.E tsan.fake.Iso.F " ]] ||
  fail "a narrowed build wrote other entries than its label's, or without the prefix: $(names)"
list_cases "" -DSUITE_LABELS="Plain=threads" -DONLY_LABEL=threads -DLABELS="fake;threads" ||
  fail "a program built whole for the label was refused: $(cat "$work/out")"
[[ $(names) == "fake.Plain fake.Inst/Param fake.Typed/0 fake.Iso.E fake.Iso.F " ]] ||
  fail "a program built whole for the label lost entries: $(names)"
# A program listing no case is one failing entry, prefixed, which its tree's label run sees.
empty_program=$work/empty_tests
printf '#!/usr/bin/env bash\n' >"$empty_program" && chmod +x "$empty_program"
"$cmake" -DPROGRAM="$empty_program" -DCASES_FILE="$work/entries.cmake" -DPREFIX=fake. -DWORKING_DIRECTORY="$work" \
  -DENVIRONMENT= -DLABELS=fake -DCASE_TIMEOUT=100 -DONLY_LABEL=threads -DTREE_PREFIX=tsan. -P "$script" >"$work/out" 2>&1 ||
  fail "a program listing no case failed the step: $(cat "$work/out")"
grep -qF 'set_tests_properties("tsan.empty_tests_LISTED_NO_CASES" PROPERTIES LABELS "fake;threads")' "$work/entries.cmake" ||
  fail "the empty program's entry lacks the prefix or the label: $(cat "$work/entries.cmake")"

# The slots of the real-time suites' entries, as ctest reads them with XYL_TEST_CORES set to
# $1 (empty: unset): "name=slots" per entry, sorted.
ctest_bin=$(dirname "$cmake")/ctest
slots_with_cores() {
  printf 'include("%s")\n' "$work/entries.cmake" >"$work/CTestTestfile.cmake"
  (cd "$work" && if [[ -n $1 ]]; then export XYL_TEST_CORES=$1; else unset XYL_TEST_CORES; fi &&
    "$ctest_bin" --show-only=json-v1) | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    p = [x["value"] for x in t.get("properties", []) if x["name"] == "PROCESSORS"]
    print(t["name"] + "=" + str(p[0] if p else 1))' | sort | tr '\n' ' '
}
if list_cases "" -DREAL_TIME="Param;Typed;Iso" -DONLY_LABEL=; then
  want="fake.Inst/Param=3 fake.Iso.E=3 fake.Iso.F=3 fake.Plain=1 fake.Typed/0=3 "
  [[ $(slots_with_cores 2) == "$want" ]] || fail "with 2 cores: $(slots_with_cores 2), not $want"
  want="fake.Inst/Param=1 fake.Iso.E=1 fake.Iso.F=1 fake.Plain=1 fake.Typed/0=1 "
  [[ $(slots_with_cores "") == "$want" ]] || fail "without cores: $(slots_with_cores ""), not $want"
  [[ $(entry Typed/0) == *" COST 100000 "* ]] || fail "a real-time suite is not ranked first: $(entry Typed/0)"
  [[ $(entry Plain) != *" COST "* ]] || fail "a suite without a cost got one: $(entry Plain)"
else
  fail "well-formed real-time suites were refused: $(cat "$work/out")"
fi
list_cases "Typed=30" -DREAL_TIME="Typed" -DONLY_LABEL= && [[ $(entry Typed/0) == *" COST 100030 PROCESSORS "* ]] ||
  fail "a real-time suite is not ranked first by its own cost: $(entry Typed/0)"
if list_cases "" -DREAL_TIME="Plain;Plian" -DONLY_LABEL=; then
  fail "a misspelt real-time suite was taken"
else
  [[ ! -e $work/entries.cmake ]] || fail "the misspelt real-time suite left an entries file"
  tr "\n" " " <"$work/out" | grep -q "REAL_TIME.*Plian" || fail "the refusal does not name Plian: $(cat "$work/out")"
fi
list_cases "" -DREAL_TIME="Elsewhere" -DSUITE_LABELS="Plain=threads" -DONLY_LABEL=threads ||
  fail "a narrowed build refused a real-time suite it leaves out: $(cat "$work/out")"

((failures == 0)) && echo "all passed"
exit $((failures > 0))
