#!/usr/bin/env bash
# Backs up a database of the local cluster into a folder: the logins (roles belong to the
# cluster, so pg_dump leaves them out) with pg_dumpall --roles-only as roles.sql, and the
# database with pg_dump -Fc as <database>.dump. scripts/restore.sh puts them back. The owner
# login connects through the cluster's own socket (trust): no password goes anywhere.
#   scripts/backup.sh [folder] [database]   (default: .local/backup/<date-time>, stavrel)
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/run.sh first"
folder="${1:-$LOCAL/backup/$(date +%Y%m%d-%H%M%S)}"
database="${2:-$PG_DB}"
pg_start

# The roles carry their passwords' hashes: the folder and its files are the user's alone.
umask 077
mkdir -p "$folder"
connect=(-h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN")
# Written beside the final name and renamed, so that a failed backup never looks whole.
as_pg "$PG_BIN/pg_dumpall" "${connect[@]}" --roles-only > "$folder/roles.sql.part"
as_pg "$PG_BIN/pg_dump" "${connect[@]}" -Fc -d "$database" > "$folder/$database.dump.part"
mv -f "$folder/roles.sql.part" "$folder/roles.sql"
mv -f "$folder/$database.dump.part" "$folder/$database.dump"
log "backup of $database in $folder: roles.sql and $database.dump"
