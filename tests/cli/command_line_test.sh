#!/usr/bin/env bash
# The command line as a user meets it: --help and -h print the usage on
# standard output with status 0 for every command and benchmark; unknown
# commands, options and bad values print it on standard error with status 2;
# "--settings FILE" comes first for every command, serve included.
#
#   command_line_test.sh STOCKBOOK [BENCH_DIR]
set -u
sb=$1
bench_dir=${2:-}
tmp=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0

# expect STATUS STREAM(out|err) PATTERN -- command...: the command exits with
# STATUS, STREAM holds PATTERN and the other stream is empty.
expect() {
  local status=$1 stream=$2 pattern=$3
  shift 4
  "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  local other=err
  [ "$stream" = err ] && other=out
  if [ "$got" != "$status" ] || ! grep -q -- "$pattern" "$tmp/$stream" || [ -s "$tmp/$other" ]; then
    echo "FAILED: $* (status $got, expected $status with \"$pattern\" on std$stream only)"
    sed 's/^/  out: /' "$tmp/out"
    sed 's/^/  err: /' "$tmp/err"
    failures=$((failures + 1))
  fi
}

settings=$tmp/settings.json
mkdir -p "$tmp/data"
cat >"$settings" <<JSON
{"database": {"engine": "sqlite"},
 "host": {"listen_address": "127.0.0.1", "data_folder": "$tmp/data"}}
JSON

for help in --help -h; do
  expect 0 out "usage: stockbook" -- "$sb" $help
  expect 0 out "usage: stockbook" -- "$sb" --settings "$settings" $help
  for command in db account encipher serve; do
    expect 0 out "usage: .*$command" -- "$sb" $command $help
    expect 0 out "usage: .*$command" -- "$sb" --settings "$settings" $command $help
  done
  expect 0 out "account create" -- "$sb" account create $help
  for sub in init backup restore copy check; do
    expect 0 out "stockbook .*db $sub" -- "$sb" db $sub $help
  done
done
for sub in init "backup x.backup" "restore x.backup" "copy --to x.json" check; do
  expect 2 err "usage: .*db" -- "$sb" db $sub --frob
done
expect 0 out "^stockbook " -- "$sb" --version

expect 2 err "usage: stockbook" -- "$sb"
expect 2 err "unknown command frobnicate" -- "$sb" frobnicate
expect 2 err "unknown option --frob" -- "$sb" --frob db init
expect 2 err "needs a value" -- "$sb" --settings
expect 2 err "usage: .*db init" -- "$sb" db migrate
expect 2 err "unknown option --frob" -- "$sb" account create X --company Y --frob 1
expect 2 err "unknown option -x" -- "$sb" account create -x --company Y
expect 2 err "unknown option --frob" -- "$sb" encipher --frob
expect 2 err "usage: .*serve" -- "$sb" serve --frob
expect 2 err "usage: .*serve" -- "$sb" serve --port x

# The settings file named first reaches the command.
expect 0 out "database schema version" -- "$sb" --settings "$settings" db init
[ -f "$tmp/data/stockbook.db" ] || { echo "FAILED: db init did not use $settings"; failures=$((failures + 1)); }
echo '{' >"$tmp/broken.json"
expect 1 err "broken.json" -- "$sb" --settings "$tmp/broken.json" serve --port 0
expect 1 err "broken.json" -- "$sb" --settings "$tmp/broken.json" db init

# serve with the settings first starts and listens where they say.
"$sb" --settings "$settings" serve --port 0 >"$tmp/serve.out" 2>"$tmp/serve.err" &
server=$!
for _ in $(seq 1 100); do
  grep -q "listening" "$tmp/serve.out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "listening on http://127.0.0.1:" "$tmp/serve.out"; then
  echo "FAILED: --settings FILE serve --port 0 did not start"
  cat "$tmp/serve.out" "$tmp/serve.err"
  failures=$((failures + 1))
fi
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
server=

if [ -n "$bench_dir" ]; then
  for path in "$bench_dir"/*_bench; do
    [ -x "$path" ] || continue
    bench=$(basename "$path")
    expect 0 out "usage: $bench" -- "$bench_dir/$bench" --help
    expect 2 err "unknown option" -- "$bench_dir/$bench" --frob
    expect 2 err "usage: $bench" -- "$bench_dir/$bench" 100
  done
  expect 2 err "whole number" -- "$bench_dir/host_bench" --requests many
  expect 2 err "whole number" -- "$bench_dir/report_bench" --lines -5
  expect 2 err "sqlite|postgres" -- "$bench_dir/db_stream_bench" --engine mysql
  expect 2 err "whole number" -- "$bench_dir/list_bench" --rows 12x
  expect 2 err "needs a value" -- "$bench_dir/xlsx_export_bench" --rows
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures command line checks failed"
  exit 1
fi
echo "command line checks passed"
