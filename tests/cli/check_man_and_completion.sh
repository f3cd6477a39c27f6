#!/usr/bin/env bash
# The manual page and the bash completion of velmora-link name exactly the commands and options
# that the tool's own usage text lists: a command or option added to the tool, or dropped from it,
# fails here until both are brought along.
# Usage: check_man_and_completion.sh VELMORA_LINK MAN_PAGE COMPLETION
set -euo pipefail
link=$(realpath "$1") man=$(realpath "$2") completion=$(realpath "$3")
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Compares two newline-separated sets, the expected one first; $1 names what is compared.
same_set() {
  local what=$1 expected actual
  expected=$(printf '%s\n' "$2" | sed '/^$/d' | sort -u)
  actual=$(printf '%s\n' "$3" | sed '/^$/d' | sort -u)
  if [ "$expected" != "$actual" ]; then
    fail "$what differs (< expected, > $what):"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
  fi
}

# The leading lower-case words of each line: "settings set NAME=VALUE ..." gives "settings set".
command_words() {
  awk '{ c = ""; for (i = 1; i <= NF && $i ~ /^[a-z]+$/; i++) c = c (c == "" ? "" : " ") $i;
         if (c != "") print c }'
}

# Roff source as plain words: no font changes, no hyphen or break escapes, no macro names.
plain_roff() {
  sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/\\%//g; s/^\.(B|I|BI|IB|BR|RB|IR|RI) //; s/"//g'
}

# The tag lines (the line after each .TP) of one section of the page.
section_tags() {
  awk -v section="$1" '
    /^\.SH / { in_section = ($0 == ".SH " section); next }
    in_section && tag { print; tag = 0; next }
    in_section && /^\.TP/ { tag = 1 }' "$man" | plain_roff
}

usage=$("$link" --help) || { echo "FAIL: $link --help exited with $?" >&2; exit 1; }
# Each command line is the command, then two blanks or more, then what it does.
usage_commands=$(printf "%s\n" "$usage" | sed -n "/^commands:/,\$p" | sed 1d | sed -E "s/^ +//; s/  .*//" |
  command_words)
# --help itself is how the usage was obtained.
usage_options=$( (printf '%s\n' "$usage" | grep -oE -- '--[a-z][a-z-]*'; echo --help) | sort -u)
[ -n "$usage_commands" ] || { echo "FAIL: no commands found in the usage text" >&2; exit 1; }

# The manual page: its COMMANDS and OPTIONS sections, and any option it names anywhere.
same_set "the manual page's COMMANDS" "$usage_commands" "$(section_tags COMMANDS | command_words)"
same_set "the manual page's OPTIONS" "$usage_options" \
  "$(section_tags OPTIONS | grep -oE -- '--[a-z][a-z-]*')"
mentioned=$(plain_roff < "$man" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
unknown=$(comm -13 <(printf '%s\n' "$usage_options") <(printf '%s\n' "$mentioned"))
[ -z "$unknown" ] || fail "the manual page names options the tool does not have: $unknown"

# The completion, asked as bash asks it.
complete_at() {
  bash -c 'source "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
           _velmora_link; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" velmora-link "$@"
}
first_words=$(printf '%s\n' "$usage_commands" | cut -d' ' -f1 | sort -u)
same_set "the completion of a command" "$first_words" "$(complete_at "")"
same_set "the completion of a command after options" "$first_words" \
  "$(complete_at --json --adaptor unix:/tmp/x.sock "")"
same_set "the completion of an option" "$usage_options" "$(complete_at --)"
for first in $first_words; do
  subs=$(printf '%s\n' "$usage_commands" | awk -v f="$first" '$1 == f && NF > 1 { print $2 }')
  [ -n "$subs" ] || continue
  same_set "the completion after '$first'" "$subs" "$(complete_at "$first" "")"
done

# Operands that are files: only the kind the command takes, and folders to get there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
touch "$work/plane.json" "$work/notes.txt" "$work/vendor.db3"
cd "$work"
same_set "the completion of a settings file" "$(printf 'plane.json\nfolder')" \
  "$(complete_at settings load "")"
same_set "the completion of a database" "$(printf 'vendor.db3\nfolder')" "$(complete_at db "")"
same_set "the completion of --db" "$(printf 'vendor.db3\nfolder')" \
  "$(complete_at firmware list --db "")"
same_set "the completion of --interim" "$(printf 'yes\nno')" "$(complete_at upgrade 2.0 --interim "")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "manual page and completion agree with the usage text"
