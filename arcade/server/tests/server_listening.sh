# Sourced by the server's end-to-end tests. wait_until_listening SERVER_PID OUTPUT waits (up to
# ten seconds) for the server to print that it listens, so that the player's first key datagram
# finds the port open; it fails if the server ends or never says so.
wait_until_listening() {
  local server_pid=$1 output=$2
  for _ in $(seq 100); do
    grep -q '^Listening on' "$output" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^Listening on' "$output" && return 0
  kill "$server_pid" 2>/dev/null
  echo "FAILED: the server did not listen:"
  cat "$output"
  return 1
}
