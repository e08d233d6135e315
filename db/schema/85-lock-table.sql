-- The server's table of locks is shared by every session of every database, and a connection
-- takes entries of it too: full, it lets no one connect, the guard of the sessions included. A
-- session's locks of relations are bounded by the relations it may reach (the server's
-- max_locks_per_transaction gives room for all of them, scripts/db-setup.sh), advisory locks are
-- refused to the logins (10-platform.sql); what else a login's session may pile up there is a
-- lock of each savepoint it opened and wrote in, kept until the savepoint ends, as many as it
-- nests. The programs keep a handful outside relations (their transaction's own); a session of a
-- login that holds more is ended by the guard's round (scripts/session-guard.sh), as the others'
-- blockers are (80-sessions.sql), recorded and logged. The guard's watch of the table of locks,
-- which runs in the database postgres where this function is not, repeats its statement (the
-- count, the bound, the reason): a change here goes there too.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- The logins' sessions that hold more than most locks outside relations, with the reason.
CREATE FUNCTION stavrel_lock_hoarders(most integer)
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT a.pid, a.usename::text, coalesce(a.application_name, ''),
           format('держит %s блокировок в общей таблице блокировок сервера (не больше %s)', l.n, most), '{}'::integer[]
      FROM (SELECT l.pid, count(*) AS n FROM pg_locks l
             WHERE l.locktype NOT IN ('relation', 'page', 'extend') GROUP BY l.pid) l
      JOIN pg_stat_activity a ON a.pid = l.pid
     WHERE l.n > most AND a.backend_type = 'client backend' AND public.stavrel_guarded_role(a.usesysid)
     ORDER BY a.pid
$$;

-- Ends them, recorded and logged; returns them.
CREATE FUNCTION stavrel_end_lock_hoarders(most integer DEFAULT 64)
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
    SET lock_timeout = '1s'
AS $$
DECLARE
    s record;
BEGIN
    FOR s IN SELECT * FROM public.stavrel_lock_hoarders(most) LOOP
        pid := s.pid; login := s.login; program := s.program; reason := s.reason; waiters := s.waiters;
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        RETURN NEXT;
    END LOOP;
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_lock_hoarders(integer), stavrel_end_lock_hoarders(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stavrel_end_lock_hoarders(integer) TO stavrel_admins;
