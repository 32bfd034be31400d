# A throwaway PostgreSQL 15 cluster on a loopback port, for the tests.
# PostgreSQL refuses to run as root, so the cluster belongs to the postgres
# user. Usage (sourced):  sb_pg_start DIR PORT ; ... ; sb_pg_stop DIR
# The tests' cluster skips flushing to disk (fsync, synchronous commit) for
# speed; SB_PG_DURABLE=1 starts it as PostgreSQL ships, for benchmarks whose
# figures compare against the cost of a commit.
SB_PG_BIN=/usr/lib/postgresql/15/bin
sb_as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
sb_pg_start() {
  local dir=$1 port=$2
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"
  if [ ! -f "$dir/PG_VERSION" ]; then
    sb_as_pg "$SB_PG_BIN/initdb" -D "$dir" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
  fi
  local fast="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  [ "${SB_PG_DURABLE:-0}" = 1 ] && fast=""
  sb_as_pg "$SB_PG_BIN/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='$dir' $fast -c max_connections=200" start >/dev/null
  export STOCKBOOK_TEST_PG_HOST=127.0.0.1 STOCKBOOK_TEST_PG_PORT=$port STOCKBOOK_TEST_PG_USER=postgres
}
sb_pg_stop() {
  local dir=$1
  [ -f "$dir/postmaster.pid" ] && sb_as_pg "$SB_PG_BIN/pg_ctl" -D "$dir" -m immediate -w stop >/dev/null 2>&1
  return 0
}
