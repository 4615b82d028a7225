# Sourced by the set-up scripts: one line per step on the terminal, the tools' own output in a log
# that is named when a step fails. ZORVA_STEP_LOG names the log; a caller that sets it shares it
# with the scripts it starts.
#   step_log_at <default path>   start a fresh log there unless a caller already named one
#   step "Doing this…"           the step's one line
#   quiet <command...>           runs a command with its output in the log; a failure names the log

step_log_at() {
  if [ -z "${ZORVA_STEP_LOG:-}" ]; then
    ZORVA_STEP_LOG="$1"
    mkdir -p "$(dirname "$ZORVA_STEP_LOG")"
    : >"$ZORVA_STEP_LOG"
  fi
  export ZORVA_STEP_LOG
}

step() { printf '%s\n' "$1" >&2; }

quiet() {
  local status=0
  printf '\n$ %s\n' "$*" >>"$ZORVA_STEP_LOG"
  "$@" >>"$ZORVA_STEP_LOG" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    {
      echo "Failed (exit status $status): $*"
      echo "The last lines of its output; all of it is in $ZORVA_STEP_LOG:"
      tail -n 20 "$ZORVA_STEP_LOG" | sed 's/^/  /'
    } >&2
    return "$status"
  fi
}
