-- A login learns why the guard of the sessions (80-sessions.sql) ended one of its own sessions:
-- a program whose save was cut off tells its user why, once connected again. Nothing of another
-- login's sessions is told.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- The reason the guard recorded for the session of this process number of the calling login,
-- ended within the last ten minutes, and whether others waited on it; no row when the guard did
-- not end it. Read with the owner's rights (the record is the privileged logins').
CREATE FUNCTION stavrel_why_ended(ended_pid integer) RETURNS TABLE (reason text, held_up boolean)
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    waits integer := 0;
BEGIN
    LOOP
        RETURN QUERY SELECT e.reason, cardinality(e.waiters) > 0
                       FROM public.stavrel_ended_sessions e
                      WHERE e.pid = ended_pid AND e.login = session_user
                        AND e.ended >= public.stavrel_local_time(clock_timestamp()) - interval '10 minutes'
                      ORDER BY e.ended DESC
                      LIMIT 1;
        -- A round of the guard records an end as it ends the session and commits the record a
        -- moment later: while another session writes the record, its commit is waited for (2 s at
        -- most).
        EXIT WHEN FOUND OR waits >= 40 OR NOT EXISTS (
            SELECT 1 FROM pg_locks l
             WHERE l.database = (SELECT d.oid FROM pg_database d WHERE d.datname = current_database())
               AND l.relation = 'public.stavrel_ended_sessions'::regclass AND l.mode = 'RowExclusiveLock'
               AND l.granted AND l.pid <> pg_backend_pid());
        PERFORM pg_sleep(0.05);
        waits := waits + 1;
    END LOOP;
END
$$;
