-- The server's table of locks, shared by every session, kept from filling. Advisory locks are
-- refused to the logins (as db/schema/10-platform.sql refuses them in a new database): a session
-- takes as many as it asks for, and one login's would leave no room for anyone's connection. Only
-- a superuser changes the catalogue's rights; for an owner that is not one the upgrade's check
-- tells what is left open, and the README's superuser block ("A region's server") revokes it.
DO $$
DECLARE
    f regprocedure;
BEGIN
    IF (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user) THEN
        FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
                  WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname ~ '^pg_(try_)?advisory_' LOOP
            EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
        END LOOP;
    END IF;
END
$$;

-- A session of a login that piles up locks outside relations (a lock of each nested savepoint it
-- wrote in) is ended by the guard's round (as db/schema/85-lock-table.sql makes it).
CREATE FUNCTION stavrel_end_lock_hoarders(most integer DEFAULT 64)
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    s record;
BEGIN
    FOR s IN SELECT a.pid, a.usename::text AS login, a.application_name AS program, l.n
               FROM (SELECT l.pid, count(*) AS n FROM pg_locks l
                      WHERE l.locktype NOT IN ('relation', 'page', 'extend') GROUP BY l.pid) l
               JOIN pg_stat_activity a ON a.pid = l.pid
              WHERE l.n > most AND a.backend_type = 'client backend' AND public.stavrel_guarded_role(a.usesysid)
              ORDER BY a.pid LOOP
        pid := s.pid; login := s.login; program := s.program; waiters := '{}';
        reason := format('держит %s блокировок в общей таблице блокировок сервера (не больше %s)', s.n, most);
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        RETURN NEXT;
    END LOOP;
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_end_lock_hoarders(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stavrel_end_lock_hoarders(integer) TO stavrel_admins;
