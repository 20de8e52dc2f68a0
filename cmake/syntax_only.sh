#!/usr/bin/env bash
# The compiler launcher of the clang-syntax preset: each compile command runs through the compiler's front
# end only (-fsyntax-only: every error and warning of the source, no code generated), and an empty object
# is left in its place so that the build tool counts the source as done. Nothing is linked in that build.
set -euo pipefail
args=("$@")
out=
for ((i = 0; i + 1 < ${#args[@]}; ++i)); do
  [[ ${args[i]} == -o ]] && out=${args[i + 1]}
done
"$@" -fsyntax-only
if [[ -n $out ]]; then : >"$out"; fi
