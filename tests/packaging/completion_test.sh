#!/usr/bin/env bash
# The bash completion offers, after every option whose --help value reads as a
# fixed set ("--look classic|refined"), exactly that set's words.
# Usage: completion_test.sh TAVRIN_BLUR COMPLETION_SCRIPT. Exit 77 without
# bash-completion.
set -uo pipefail
program=$1
script=$2
[ -f /usr/share/bash-completion/bash_completion ] || { echo "skipped: no bash-completion"; exit 77; }
source /usr/share/bash-completion/bash_completion
source "$script"
status=0
checked=0
# "  -q, --quality high|low   ..." gives "--quality high|low"; FILE|- is a file.
while read -r option values; do
  [ "$values" = "FILE|-" ] && continue
  COMP_WORDS=(tavrin-blur "$option" ""); COMP_CWORD=2
  COMP_LINE="tavrin-blur $option "; COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tavrin_blur tavrin-blur "" "$option"
  expected=$(tr '|' '\n' <<< "$values" | sort | tr '\n' ' ')
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$expected" = "$offered" ]; then
    echo "ok - $option: $values"
  else
    echo "FAILED - $option offers '$offered', --help says $values"; status=1
  fi
  checked=$((checked + 1))
done < <("$program" --help | grep -oE -- '--[a-z-]+ [a-z0-9-]+(\|[a-zA-Z0-9-]+)+' )
[ "$checked" -ge 4 ] || { echo "FAILED: only $checked options with fixed values found in --help"; status=1; }
exit $status
