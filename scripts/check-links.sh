#!/usr/bin/env bash
# The include order of the subsystems, checked on the object files: a symbol
# that an object of one floor takes (undefined in it) must be defined on that
# floor or a lower one,
#   position < movegen < hash < eval < search < book < display < engine
# What a lower floor needs from a higher one reaches it through a record of
# calls that the higher floor fills (the search's report, the output
# channel), never by name. Symbols that no object of the library defines
# (the C++ and C libraries, curses) are not the check's business.
#   scripts/check-links.sh <build dir>   names every offending symbol; exit 1 if any
#   scripts/check-links.sh --self-test   shows that an upward call is caught
# Run by the test suite over the library's objects (CMake's
# CMakeFiles/vorek.dir/src/<floor>/*.o); needs nm (binutils).
set -u

if ! command -v nm >/dev/null 2>&1; then
  echo "nm not found: sudo apt-get install -y --no-install-recommends binutils"
  exit 2
fi

# check <object dir>: the objects are <dir>/<floor>/<name>.o, at any depth.
check() {
  local dir=$1
  mapfile -t objects < <(find "$dir" -name '*.o' -path '*/src/*' | sort)
  if [ ${#objects[@]} -eq 0 ]; then
    echo "no object files under $dir (build the library first)"
    return 2
  fi
  # One line per symbol an object defines (D) or takes (U):
  #   D|U <floor> <object> <symbol>
  local o floor
  for o in "${objects[@]}"; do
    floor=${o##*/src/}
    floor=${floor%%/*}
    # Only what another object can link to: global and weak definitions, not
    # the local (lowercase) ones.
    nm -P --defined-only "$o" | awk -v f="$floor" -v o="${o##*/src/}" \
      '$2 ~ /^[A-Z]$/ || $2 == "u" { print "D", f, o, $1 }'
    nm -P --undefined-only "$o" | awk -v f="$floor" -v o="${o##*/src/}" '{ print "U", f, o, $1 }'
  done | awk '
    BEGIN {
      n = split("position movegen hash eval search book display engine", names, " ")
      for (i = 1; i <= n; i++) rank[names[i]] = i
    }
    $1 == "D" {
      if (!($2 in rank)) { unknown[$3] = 1; next }
      r = rank[$2]
      if (!($4 in lowest) || r < lowest[$4]) { lowest[$4] = r; where[$4] = $2 }
      next
    }
    !seen[$0]++ { uses[++u] = $0 }
    END {
      bad = 0
      for (o in unknown) { print o ": not in a known subsystem folder"; bad = 1 }
      for (i = 1; i <= u; i++) {
        split(uses[i], w, " ")
        if (!(w[2] in rank)) continue
        if ((w[4] in lowest) && lowest[w[4]] > rank[w[2]]) {
          print w[3] " (" w[2] ") takes " w[4] ", defined only from " where[w[4]] " up"
          bad = 1
        }
      }
      exit bad
    }' | c++filt
  local status=${PIPESTATUS[1]}
  [ "$status" = 0 ] && echo "link order: ok"
  return "$status"
}

# Two objects, the position floor calling into the engine floor: the check
# must name the call and fail, and pass once the call is gone.
selfTest() {
  local cxx=${CXX:-c++} tmp
  tmp=$(mktemp -d) || return 2
  trap 'rm -rf "$tmp"' RETURN
  mkdir -p "$tmp/src/position" "$tmp/src/engine"
  printf 'void engineOnly();\nvoid low() { engineOnly(); }\n' >"$tmp/low.cpp"
  printf 'void engineOnly() {}\nvoid low();\nvoid high() { low(); }\n' >"$tmp/high.cpp"
  "$cxx" -c "$tmp/low.cpp" -o "$tmp/src/position/low.o" &&
    "$cxx" -c "$tmp/high.cpp" -o "$tmp/src/engine/high.o" || return 2
  local out
  out=$(check "$tmp")
  if [ $? -ne 1 ] || ! grep -q 'position/low.o (position) takes engineOnly(), defined only from engine up' <<<"$out"; then
    echo "self-test: the upward call was not caught:"
    echo "$out"
    return 1
  fi
  printf 'void low() {}\n' >"$tmp/low.cpp"
  "$cxx" -c "$tmp/low.cpp" -o "$tmp/src/position/low.o" || return 2
  if ! out=$(check "$tmp"); then
    echo "self-test: a downward call was refused:"
    echo "$out"
    return 1
  fi
  echo "self-test: ok"
}

case "${1:-}" in
  --self-test) selfTest ;;
  "") echo "usage: check-links.sh <build dir> | --self-test"; exit 2 ;;
  *)
    dir="$1/CMakeFiles/vorek.dir"
    [ -d "$dir" ] || dir="$1"
    check "$dir"
    ;;
esac
