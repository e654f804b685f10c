#!/usr/bin/env bash
# Runs a command with a PostgreSQL server of its own:
#   scripts/with-postgres.sh CMD...
# initdb into a fresh temporary folder (as the unprivileged user "nobody" when run
# as root), a server on a free port of 127.0.0.1 with its socket in that folder,
# one database, VORNAL_TEST_PG_URI=postgresql://... exported for CMD. The server
# is stopped and the folder removed however CMD ends; CMD's exit status is kept.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD..." >&2
  exit 2
fi

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
for tool in initdb pg_ctl; do
  if [ ! -x "$pg_bin/$tool" ]; then
    echo "$0: $pg_bin/$tool not found (Debian package postgresql-15)" >&2
    exit 1
  fi
done

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/vornal-pg-XXXXXX")
data="$folder/data"
log="$folder/server.log"
started=0

cleanup() {
  if [ "$started" = 1 ]; then
    "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

chmod 700 "$folder"
if [ ${#as_owner[@]} -gt 0 ]; then
  chown nobody:nogroup "$folder"
fi

"${as_owner[@]}" "$pg_bin/initdb" -D "$data" -U vornal --auth=trust --no-sync -E UTF8 --locale=C >"$folder/initdb.log" 2>&1 || {
  cat "$folder/initdb.log" >&2
  exit 1
}

# A port nobody listens on; should another process take it first, the next one.
port=
for attempt in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  if (: </dev/tcp/127.0.0.1/"$candidate") 2>/dev/null; then continue; fi
  started=1
  if "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$data" -l "$log" -w -t 60 \
    -o "-h 127.0.0.1 -p $candidate -k $folder -c fsync=off -c max_connections=40" start >/dev/null; then
    port=$candidate
    break
  fi
  started=0
done
if [ -z "$port" ]; then
  echo "$0: the PostgreSQL server did not start:" >&2
  cat "$log" >&2 || true
  exit 1
fi
"${as_owner[@]}" "$pg_bin/createdb" -h "$folder" -p "$port" -U vornal vornal_test

export VORNAL_TEST_PG_URI="postgresql://vornal@127.0.0.1:$port/vornal_test"
set +e
"$@"
status=$?
set -e
exit "$status"
