# Sourced by the scripts that run the content service on 127.0.0.1 (command-line tests,
# benchmarks, the demo): the service binds free ports itself and reports them in a ports file,
# so no script guesses a port that another process may take first.
#
#   content_service_start CONTENT CONFIG LOG [serve options…]
#     Starts `CONTENT serve --config CONFIG` (listeners "127.0.0.1:0" in CONFIG pick free ports),
#     output to LOG, and waits until it listens. Sets SERVICE (its pid), HTTP_PORT and
#     HTTPS_PORT (empty without that listener). Returns 1, with the log's tail, when it fails.
#   content_service_stop
#     SIGTERM and wait; fine to call twice or before a start.

content_service_start() {
  local exe="$1" config="$2" log="$3"
  shift 3
  local ports
  ports=$(mktemp /tmp/content-service-ports.XXXXXX)
  "$exe" serve --config "$config" --ports-file "$ports" "$@" > "$log" 2>&1 &
  SERVICE=$!
  HTTP_PORT= HTTPS_PORT=
  local _
  for _ in $(seq 300); do
    if [ -s "$ports" ]; then
      HTTP_PORT=$(awk '$1 == "http" { print $2 }' "$ports")
      HTTPS_PORT=$(awk '$1 == "https" { print $2 }' "$ports")
      rm -f "$ports"
      return 0
    fi
    kill -0 "$SERVICE" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$ports" "$ports.part"
  echo "the content service did not come up"
  [ -f "$log" ] && tail -n 20 "$log"
  content_service_stop
  return 1
}

content_service_stop() {
  [ -n "${SERVICE:-}" ] || return 0
  kill -TERM "$SERVICE" 2>/dev/null || true
  wait "$SERVICE" 2>/dev/null || true
  SERVICE=
}
