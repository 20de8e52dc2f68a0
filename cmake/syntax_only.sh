#!/usr/bin/env bash
# The compiler launcher of the clang-syntax preset: each compile command runs through the compiler's front
# end only (-fsyntax-only: every error and warning of the source, no code generated), and an empty object
# is left in its place so that the build tool counts the source as done. Nothing is linked in that build.
#
# The standard headers (syntax_pch.hpp) make most of a source's time in the front end; they are parsed once
# for each set of flags that shape them (all but the defines, include folders and file names) into a
# precompiled header in <build>/syntax-pch, and each source reads that first. Should a source fail with it,
# the source is checked again without it, so that what is reported is the source's own fault.
set -euo pipefail
args=("$@")
out=
key=()
for ((i = 1; i < ${#args[@]}; ++i)); do
  a=${args[i]}
  case $a in
    -o | -MF | -MT | -MQ | -isystem | -iquote | -include | -I | -D) ((++i)) ;;
    -o* | -D* | -I* | -MD | -MMD | -c) ;;
    -*) key+=("$a") ;;
  esac
  [[ $a == -o ]] && out=${args[i]}
done

header="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/syntax_pch.hpp"
pch=
if [[ -f $header ]]; then
  hash=$({ printf '%s\n' "${args[0]}" "${key[@]}"; cat "$header"; } | md5sum | cut -c1-16)
  dir=$PWD/syntax-pch
  pch=$dir/$hash.pch
  if [[ ! -f $pch ]]; then
    mkdir -p "$dir"
    (
      flock 9
      if [[ ! -f $pch ]]; then
        if "${args[0]}" "${key[@]}" -x c++-header "$header" -o "$pch.$$" 2>/dev/null; then
          mv "$pch.$$" "$pch"
        else
          rm -f "$pch.$$"
        fi
      fi
    ) 9>"$dir/$hash.lock"
  fi
  [[ -f $pch ]] || pch=
fi

if [[ -n $pch ]] && said=$("$@" -include-pch "$pch" -fsyntax-only 2>&1); then
  [[ -z $said ]] || printf '%s\n' "$said" >&2
else
  "$@" -fsyntax-only
fi
if [[ -n $out ]]; then : >"$out"; fi
