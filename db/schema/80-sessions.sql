-- The guard of the sessions: no login holds up the others. PostgreSQL lets a login lock in any
-- mode a table it may update or delete from (and, through a view, the view's tables), and keep
-- rows it wrote locked, and its time-outs are its own to set; the programs' statements need those
-- rights. So the sessions of the logins that hold up another session of this database are ended
-- instead (scripts/db-setup.sh runs stavrel_end_blockers every second; the administrator calls it
-- at once): a session holding or asking for a table lock the programs never take (above ROW
-- EXCLUSIVE), which alone holds up reads, at once; one waiting on its client inside a
-- transaction after idle_after; any other, not itself waiting for a lock, after held_after; and,
-- while the queue of notifications fills (a listening session that stays in a transaction keeps
-- it from being emptied), every login's session in a transaction longer than held_after. The
-- owner's, a superuser's and the privileged logins' sessions are left alone.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Who the guard ended, and why: for the privileged logins to read. Rows go after 90 days.
CREATE TABLE stavrel_ended_sessions (
    ended   timestamp NOT NULL,
    pid     integer NOT NULL,
    login   text NOT NULL,
    program text NOT NULL,
    reason  text NOT NULL,
    waiters integer[] NOT NULL
);

-- Whether a role's sessions are the guard's to end: not the owner's, a superuser's or a privileged
-- login's.
CREATE FUNCTION stavrel_guarded_role(role oid) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT NOT r.rolsuper AND NOT pg_has_role(role, 'stavrel_admins', 'MEMBER')
           AND NOT pg_has_role(role, (SELECT d.datdba FROM pg_database d WHERE d.datname = current_database()), 'MEMBER')
      FROM pg_roles r WHERE r.oid = role
$$;

-- The logins' sessions that hold up another session of this database now: what they hold of the
-- table locks the programs never take, who waits for them and since when, how long they have been
-- idle in their transaction and in it at all. Read with the owner's rights (the states of other
-- logins' sessions are hidden from a login).
CREATE FUNCTION stavrel_blocking_sessions()
    RETURNS TABLE (pid integer, login text, program text, state text, waiting boolean, strong_locks text,
                   waiters integer[], held_up interval, idle interval, in_transaction interval)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    WITH waits AS (
        SELECT b AS blocker, w.pid AS waiter,
               coalesce((SELECT min(l.waitstart) FROM pg_locks l WHERE l.pid = w.pid AND NOT l.granted),
                        clock_timestamp()) AS since
          FROM pg_stat_activity w, unnest(pg_blocking_pids(w.pid)) b
         WHERE w.wait_event_type = 'Lock' AND w.datname = current_database()
    )
    SELECT s.pid, s.usename::text, s.application_name, s.state, s.wait_event_type IS NOT DISTINCT FROM 'Lock',
           (SELECT string_agg(DISTINCT l.mode || ' ' || coalesce(l.relation::regclass::text, l.locktype), ', ')
              FROM pg_locks l
             WHERE l.pid = s.pid AND l.locktype = 'relation'
               AND l.mode NOT IN ('AccessShareLock', 'RowShareLock', 'RowExclusiveLock')),
           array_agg(DISTINCT w.waiter ORDER BY w.waiter), clock_timestamp() - min(w.since),
           CASE WHEN s.state LIKE 'idle in transaction%' THEN clock_timestamp() - s.state_change END,
           clock_timestamp() - s.xact_start
      FROM waits w
      JOIN pg_stat_activity s ON s.pid = w.blocker
     WHERE s.datname = current_database() AND s.backend_type = 'client backend'
       AND public.stavrel_guarded_role(s.usesysid)
     GROUP BY s.pid, s.usename, s.application_name, s.state, s.wait_event_type, s.state_change, s.xact_start
$$;

-- Ends the sessions above that hold up the others past the bounds, and the sessions in a
-- transaction while the notifications fill their queue; records and logs each, and returns them.
-- Called with no bounds, it ends every such session now (the administrator's one step).
CREATE FUNCTION stavrel_end_blockers(idle_after interval DEFAULT '0', held_after interval DEFAULT '0')
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    s record;
    why text;
BEGIN
    FOR s IN SELECT * FROM public.stavrel_blocking_sessions() b ORDER BY b.pid LOOP
        why := CASE
            WHEN s.strong_locks IS NOT NULL THEN
                'держит или ждёт блокировку, которую программы не берут: ' || s.strong_locks
            WHEN s.idle >= idle_after THEN
                format('задерживает других, ожидая свою программу внутри транзакции (%s с)', round(extract(epoch FROM s.idle)))
            WHEN NOT s.waiting AND s.held_up >= held_after THEN
                format('задерживает других %s с', round(extract(epoch FROM s.held_up)))
        END;
        CONTINUE WHEN why IS NULL;
        pid := s.pid; login := s.login; program := s.program; reason := why; waiters := s.waiters;
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        RETURN NEXT;
    END LOOP;
    -- A session that listens is sent the notifications only between its transactions, and the
    -- queue (of a fixed size) keeps all of them until every listener has them.
    IF pg_notification_queue_usage() >= 0.001 THEN
        FOR s IN SELECT a.pid, a.usename::text AS login, a.application_name AS program FROM pg_stat_activity a
                  WHERE a.datname = current_database() AND a.backend_type = 'client backend'
                    AND a.xact_start < clock_timestamp() - held_after AND public.stavrel_guarded_role(a.usesysid)
                  ORDER BY a.pid LOOP
            pid := s.pid; login := s.login; program := s.program; waiters := '{}';
            reason := 'в транзакции, пока очередь уведомлений заполняется';
            PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
            RETURN NEXT;
        END LOOP;
    END IF;
END
$$;

CREATE FUNCTION stavrel_end_session(pid integer, login text, program text, reason text, waiters integer[])
    RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    DELETE FROM public.stavrel_ended_sessions e WHERE e.ended < public.stavrel_local_time(now()) - interval '90 days';
    INSERT INTO public.stavrel_ended_sessions (ended, pid, login, program, reason, waiters)
        VALUES (public.stavrel_local_time(clock_timestamp()), pid, login, coalesce(program, ''), reason, waiters);
    RAISE LOG 'stavrel: session % of login % (%) ended: %; waiting: %', pid, login, program, reason, waiters;
    PERFORM pg_terminate_backend(pid);
END
$$;

REVOKE EXECUTE ON FUNCTION stavrel_guarded_role(oid), stavrel_blocking_sessions(),
    stavrel_end_blockers(interval, interval), stavrel_end_session(integer, text, text, text, integer[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stavrel_blocking_sessions(), stavrel_end_blockers(interval, interval) TO stavrel_admins;
GRANT SELECT ON stavrel_ended_sessions TO stavrel_admins;

-- The guard sees the states of the logins' sessions and ends them with its owner's rights: a
-- superuser's, or those of the two roles PostgreSQL has for that.
DO $$
BEGIN
    IF NOT (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user)
       AND NOT (pg_has_role(current_user, 'pg_signal_backend', 'MEMBER')
                AND pg_has_role(current_user, 'pg_read_all_stats', 'MEMBER')) THEN
        RAISE WARNING 'the guard of sessions can neither see nor end the logins'' sessions: grant pg_signal_backend, pg_read_all_stats to % (README, "A region''s server")', current_user;
    END IF;
END
$$;
