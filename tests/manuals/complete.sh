#!/bin/bash
# complete.sh COMPLETION LINE: the words bash-completion's function for LINE's program offers
# with the cursor at the end of LINE, one a line. COMP_WORDS are split as readline splits
# them: at blanks, with ':' and '=' words of their own.
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
line=$2
read -ra parts <<<"$line"
[[ -z $line || $line == *' ' ]] && parts+=("")
COMP_WORDS=()
for w in "${parts[@]}"; do
    empty=0
    [[ -z $w ]] && empty=1
    while [[ $w =~ ^([^:=]*)([:=])(.*)$ ]]; do
        [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
        COMP_WORDS+=("${BASH_REMATCH[2]}")
        w=${BASH_REMATCH[3]}
    done
    [[ -n $w || $empty == 1 ]] && COMP_WORDS+=("$w")
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
registered=$(complete -p "${COMP_WORDS[0]}") || exit 3
function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registered")
COMPREPLY=()
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
