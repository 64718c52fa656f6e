#!/usr/bin/env bash
# Runs a build with its whole output in a log and one line for it on standard error.
#
#   build_steps.sh LABEL LOG COMMAND...
#
# On a terminal the line counts the build's steps as they finish ("qualmira: building native
# 57/113"); elsewhere it is said once, when the first step finishes. A build with nothing to do
# shows nothing. When the build fails, every line of its output that is not a step is shown (the
# compiler's errors and warnings, ninja's FAILED lines) and where the log is; the build's exit
# status is the script's.
set -uo pipefail
label="$1" log="$2"; shift 2
: >"$log" || exit 1
# Steps of ninja ("[57/113] ...") and of make ("[ 42%] ..."); ninja's "[0/2] Re-checking globbed
# directories..." comes before any step.
is_step() { [[ "$1" =~ ^\[([1-9][0-9]*/[0-9]+)\]\  ]] || [[ "$1" =~ ^\[\ *([0-9]+%)\]\  ]]; }
is_shown_when_failed() { ! is_step "$1" && [[ "$1" != "ninja: Entering directory"* ]] && [[ ! "$1" =~ ^\[0/[0-9]+\]\  ]]; }

show() {
  local line shown=0 tty=0
  [ -t 2 ] && tty=1
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line" >>"$log"
    is_step "$line" || continue
    if [ $tty -eq 1 ]; then
      printf '\r\033[Kqualmira: building %s %s' "$label" "${BASH_REMATCH[1]}" >&2
    elif [ $shown -eq 0 ]; then
      printf 'qualmira: building %s (the log: %s)\n' "$label" "$log" >&2
    fi
    shown=1
  done
  if [ $shown -eq 1 ] && [ $tty -eq 1 ]; then printf '\n' >&2; fi
  return 0
}

status=0
"$@" 2>&1 | show || status=$?
if [ $status -ne 0 ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    if is_shown_when_failed "$line"; then printf '%s\n' "$line" >&2; fi
  done <"$log"
  echo "qualmira: the build of $label failed; its whole log: $log" >&2
fi
exit $status
