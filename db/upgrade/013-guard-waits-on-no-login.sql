-- The guard of the sessions never waits on what a login holds, and what it did is never lost:
-- each of its functions gives up a lock soon, a refused login's role is changed after its sessions
-- are ended and again within the call (a session of the login may keep the role's row locked), one
-- caller at a time, and the guard's round ends each session in a transaction of its own. A row
-- held by several sessions is waited for all of them; once the guard has acted for a waiter that
-- still waits, every session it waits for is ended, one passing on another login's wait too; a
-- session freed by the guard is left 2 s to finish; a table lock the programs never take is ended
-- whether or not anyone waits; and a refused login's sessions are ended by every round (as
-- db/schema/80-sessions.sql and 85-lock-table.sql make them anew).
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

DROP FUNCTION stavrel_blocking_sessions(interval, interval);
DROP FUNCTION stavrel_end_session(integer, text, text, text, integer[]);
DROP FUNCTION stavrel_refuse_login(text, interval, text);

-- The sessions holding a share lock of the row a session waits for, when several hold it: the
-- server shows the waiting session waiting for one of them at a time (pg_blocking_pids), and
-- another that takes the row meanwhile goes before it. page and tuple locate the row (the lock
-- of the tuple its first waiter holds), waited is the transaction it waits for. NULL when one
-- transaction holds the row, or when it cannot be read at once.
CREATE FUNCTION stavrel_row_lockers(rel oid, page integer, tuple integer, waited xid) RETURNS integer[]
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, pg_temp
    -- A login may hold or ask for a lock of the table that keeps it from being read.
    SET lock_timeout = '100ms'
AS $$
DECLARE
    locker xid;
    pids integer[];
BEGIN
    EXECUTE format('SELECT xmax FROM ONLY %s WHERE ctid = %L', rel::regclass, format('(%s,%s)', page, tuple)) INTO locker;
    IF locker IS NULL OR locker = waited
       OR NOT EXISTS (SELECT 1 FROM pg_get_multixact_members(locker) m WHERE m.xid = waited) THEN
        RETURN NULL;
    END IF;
    SELECT array_agg(DISTINCT l.pid) INTO pids
      FROM pg_get_multixact_members(locker) m
      JOIN pg_locks l ON l.locktype = 'transactionid' AND l.transactionid = m.xid AND l.mode = 'ExclusiveLock' AND l.granted;
    RETURN pids;
EXCEPTION WHEN OTHERS THEN
    RETURN NULL;
END
$$;

-- The logins' sessions of this database that others wait for, and those that ask for or hold a
-- table lock the programs never take (above ROW EXCLUSIVE; a predicate lock of SERIALIZABLE is
-- none). The wait graph (pg_blocking_pids, and every holder of a row held by several) is followed
-- from every waiting session to its roots; a login's session asking for such a lock is not
-- followed, as its wait is its own. For each session: what it holds (strong_locks) or asks (asks)
-- of such locks, every session waiting on it directly or through others (waiters), the longest
-- wait among them (held_up), those among them held up past the bound of their wait (overdue: a
-- read, a wait for a table's ACCESS SHARE, after read_after, any other after write_after; a
-- login's session asking for a strong lock is never held up), whether it waits only because
-- another login's session (or the owner's) holds it up (passes_on: none of the roots it waits on
-- is its login's), how long it has been in its transaction, those of its waiters the guard
-- already acted for in their statement, half a second ago or more, and that still wait
-- (still_held), and whether it waits no more since the guard acted for it within the last 2 s and
-- works on (freed: running a statement, or idle for less than a quarter of a second between two;
-- it is finishing what it waited to do). A waiter the guard acted for counts as held up since its
-- statement began: a row held by several is waited for one holder at a time. Read with the
-- owner's rights (the states of other logins' sessions are hidden from a login).
CREATE FUNCTION stavrel_blocking_sessions(read_after interval DEFAULT '0', write_after interval DEFAULT '0')
    RETURNS TABLE (pid integer, login text, program text, state text, waiting boolean, strong_locks text,
                   asks text, waiters integer[], held_up interval, overdue integer[], passes_on boolean,
                   in_transaction interval, still_held integer[], freed boolean)
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
    SET lock_timeout = '1s'
    -- Planned for the values of each call: the record's index serves the acts of the last minutes.
    SET plan_cache_mode = force_custom_plan
AS $$
DECLARE
    now_here timestamp := public.stavrel_local_time(clock_timestamp());
    -- The guard's acts a waiter may still wait after: no wait lasts that long.
    since timestamp := now_here - interval '15 min';
BEGIN
    RETURN QUERY
    WITH RECURSIVE
    sessions AS MATERIALIZED (
        SELECT a.pid, a.usesysid, a.usename::text AS login, a.application_name AS program, a.state, a.xact_start,
               public.stavrel_local_time(a.query_start) AS query_start, public.stavrel_local_time(a.xact_start) AS xact_start_here,
               a.state = 'active' OR a.state_change >= clock_timestamp() - interval '0.25 s' AS working,
               a.wait_event_type IS NOT DISTINCT FROM 'Lock' AS waiting,
               a.backend_type = 'client backend' AND public.stavrel_guarded_role(a.usesysid) AS guarded
          FROM pg_stat_activity a
         WHERE a.datname = current_database()
    ),
    locks AS MATERIALIZED (
        SELECT l.pid, l.granted, l.waitstart, l.locktype, l.relation, l.page, l.tuple, l.transactionid,
               l.locktype = 'relation' AND l.mode = 'AccessShareLock' AS reads,
               CASE WHEN l.locktype = 'relation'
                         AND l.mode IN ('ShareUpdateExclusiveLock', 'ShareLock', 'ShareRowExclusiveLock',
                                        'ExclusiveLock', 'AccessExclusiveLock')
                    THEN l.mode || ' ' || l.relation::regclass::text END AS strong
          FROM pg_locks l
         WHERE l.pid IN (SELECT s.pid FROM sessions s)
           AND (NOT l.granted OR l.locktype IN ('relation', 'tuple'))
    ),
    asked AS MATERIALIZED (
        SELECT l.pid, min(l.waitstart) AS waitstart, bool_and(l.reads) AS reads, string_agg(DISTINCT l.strong, ', ') AS strong
          FROM locks l JOIN sessions s ON s.pid = l.pid AND s.waiting
         WHERE NOT l.granted
         GROUP BY l.pid
    ),
    -- A login's session asking for a strong lock is ended for it: its wait is no one's fault.
    own_fault AS MATERIALIZED (
        SELECT a.pid FROM asked a JOIN sessions s ON s.pid = a.pid WHERE s.guarded AND a.strong IS NOT NULL
    ),
    -- The first waiter of a row holds the row's lock of the tuple and waits for a transaction.
    shared_rows AS MATERIALIZED (
        SELECT t.pid, public.stavrel_row_lockers(t.relation, t.page, t.tuple, x.transactionid) AS lockers
          FROM locks t JOIN locks x ON x.pid = t.pid AND NOT x.granted AND x.locktype = 'transactionid'
         WHERE t.locktype = 'tuple' AND t.granted
    ),
    edges AS MATERIALIZED (
        SELECT DISTINCT w.pid AS waiter, b AS blocker
          FROM sessions w,
               unnest(pg_blocking_pids(w.pid)
                      || ARRAY(SELECT x FROM shared_rows r, unnest(r.lockers) x WHERE r.pid = w.pid)) b
         WHERE w.waiting AND w.pid NOT IN (SELECT o.pid FROM own_fault o) AND b <> w.pid
    ),
    up (waiter, pid) AS (
        SELECT e.waiter, e.blocker FROM edges e
        UNION
        SELECT u.waiter, e.blocker FROM up u JOIN edges e ON e.waiter = u.pid
    ),
    -- The guard's acts for each session of this database (it was among the waiters it ended
    -- sessions for), through the index of the record's time.
    acts AS MATERIALIZED (
        SELECT s.pid, e.ended, s.query_start, s.xact_start_here
          FROM public.stavrel_ended_sessions e CROSS JOIN LATERAL unnest(e.waiters) w(pid)
          JOIN sessions s ON s.pid = w.pid
         WHERE e.ended >= since
    ),
    held AS MATERIALIZED (
        SELECT a.pid, h.waited, h.waited >= CASE WHEN a.reads THEN read_after ELSE write_after END AS overdue,
               h.first_act <= now_here - interval '0.5 s' AS still_held
          FROM asked a
          JOIN sessions s ON s.pid = a.pid
          CROSS JOIN LATERAL (SELECT min(c.ended) AS first_act FROM acts c WHERE c.pid = a.pid AND c.ended >= c.query_start) f
          CROSS JOIN LATERAL (SELECT now_here - least(public.stavrel_local_time(coalesce(a.waitstart, clock_timestamp())),
                                                      CASE WHEN f.first_act IS NOT NULL THEN s.query_start END) AS waited,
                                     f.first_act) h
         WHERE a.pid NOT IN (SELECT o.pid FROM own_fault o)
    ),
    roots AS MATERIALIZED (
        SELECT u.waiter, r.usesysid
          FROM up u JOIN sessions r ON r.pid = u.pid
         WHERE NOT EXISTS (SELECT 1 FROM edges e WHERE e.waiter = u.pid)
    ),
    strong_held AS MATERIALIZED (
        SELECT l.pid, string_agg(DISTINCT l.strong, ', ') AS strong FROM locks l WHERE l.granted AND l.strong IS NOT NULL GROUP BY l.pid
    )
    SELECT s.pid, s.login, s.program, s.state, s.waiting,
           (SELECT g.strong FROM strong_held g WHERE g.pid = s.pid),
           (SELECT a.strong FROM asked a WHERE a.pid = s.pid),
           ARRAY(SELECT u.waiter FROM up u WHERE u.pid = s.pid AND u.waiter <> s.pid ORDER BY 1),
           (SELECT max(h.waited) FROM up u JOIN held h ON h.pid = u.waiter WHERE u.pid = s.pid AND u.waiter <> s.pid),
           ARRAY(SELECT h.pid FROM up u JOIN held h ON h.pid = u.waiter
                  WHERE u.pid = s.pid AND u.waiter <> s.pid AND h.overdue ORDER BY 1),
           s.waiting AND NOT EXISTS (SELECT 1 FROM roots r WHERE r.waiter = s.pid AND r.usesysid = s.usesysid),
           clock_timestamp() - s.xact_start,
           ARRAY(SELECT h.pid FROM up u JOIN held h ON h.pid = u.waiter
                  WHERE u.pid = s.pid AND u.waiter <> s.pid AND h.still_held ORDER BY 1),
           NOT s.waiting AND s.working
             AND EXISTS (SELECT 1 FROM acts c WHERE c.pid = s.pid AND c.ended >= c.xact_start_here AND c.ended >= now_here - interval '2 s')
      FROM sessions s
     WHERE s.guarded AND (s.pid IN (SELECT u.pid FROM up u) OR s.pid IN (SELECT o.pid FROM own_fault o)
                          OR s.pid IN (SELECT g.pid FROM strong_held g))
     ORDER BY s.pid;
END
$$;

-- The logins' sessions the guard ends now, each once, with the reason and the waiters it ends it
-- for, in this order of the reasons:
--   * that ask for a table lock the programs never take;
--   * that hold such a lock, whether or not anyone waits;
--   * upstream of a session held up past the bound of its wait (read_after, write_after), whether
--     they run, wait on their client or wait themselves, unless they wait only because another
--     login holds them up (the roots they wait on are others') and the guard has not yet acted
--     for that session half a second ago; a session the guard freed within the last 2 s that
--     works on is left to finish;
--   * in a transaction for longer than xact_after, whether or not they hold anyone up (VACUUM
--     keeps the rows such a transaction might still read);
--   * of a login refused new sessions (one got in before its limit was set, or meanwhile).
CREATE FUNCTION stavrel_sessions_due(read_after interval, write_after interval, xact_after interval)
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT DISTINCT ON (d.pid) d.pid, d.login, d.program, d.reason, d.waiters
      FROM (SELECT 1 AS rule, b.pid, b.login, coalesce(b.program, '') AS program,
                   CASE WHEN b.asks IS NOT NULL THEN 'просит блокировку, которую программы не берут: ' || b.asks
                        WHEN b.strong_locks IS NOT NULL THEN 'держит блокировку, которую программы не берут: ' || b.strong_locks
                        WHEN NOT b.freed AND (cardinality(b.still_held) > 0 OR (cardinality(b.overdue) > 0 AND NOT b.passes_on))
                        THEN format('задерживает других %s с', round(extract(epoch FROM b.held_up)))
                   END AS reason,
                   CASE WHEN b.asks IS NULL AND b.strong_locks IS NULL
                        THEN ARRAY(SELECT DISTINCT w FROM unnest(b.overdue || b.still_held) w ORDER BY 1)
                        ELSE b.waiters END AS waiters
              FROM public.stavrel_blocking_sessions(read_after, write_after) b
            UNION ALL
            SELECT 2, a.pid, a.usename::text, coalesce(a.application_name, ''),
                   format('в транзакции %s с, дольше %s с', round(extract(epoch FROM clock_timestamp() - a.xact_start)),
                          round(extract(epoch FROM xact_after))),
                   '{}'
              FROM pg_stat_activity a
             WHERE a.datname = current_database() AND a.backend_type = 'client backend'
               AND a.xact_start <= clock_timestamp() - xact_after AND public.stavrel_guarded_role(a.usesysid)
            UNION ALL
            SELECT 3, a.pid, a.usename::text, coalesce(a.application_name, ''),
                   format('логину закрыт вход до %s: %s', to_char(f.until, 'DD.MM.YYYY HH24:MI:SS'), f.reason), '{}'
              FROM public.stavrel_refused_logins f
              JOIN pg_roles r ON r.rolname = f.login AND r.rolconnlimit = 0
              JOIN pg_stat_activity a ON a.usesysid = r.oid AND a.backend_type = 'client backend'
             WHERE f.given_back IS NULL AND public.stavrel_guarded_role(r.oid)) d
     WHERE d.reason IS NOT NULL
     ORDER BY d.pid, d.rule
$$;

-- Records the end of a session, logs it and ends it; the line the guard prints of it.
CREATE FUNCTION stavrel_end_session(pid integer, login text, program text, reason text, waiters integer[])
    RETURNS text
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    INSERT INTO public.stavrel_ended_sessions (ended, pid, login, program, reason, waiters)
        VALUES (public.stavrel_local_time(clock_timestamp()), pid, login, coalesce(program, ''), reason, waiters);
    RAISE LOG 'stavrel: session % of login % (%) ended: %; waiting: %', pid, login, program, reason, waiters;
    PERFORM pg_terminate_backend(pid);
    RETURN format('ended session %s of login %s (%s): %s; waiting: %s', pid, login, program, reason, waiters);
END
$$;

-- The logins whose sessions the guard ended refuse_after times or more within a minute (since
-- their last refusal ended), with the reason to refuse them.
CREATE FUNCTION stavrel_logins_to_refuse(refuse_after integer) RETURNS TABLE (login text, reason text)
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, pg_temp
    -- Planned for the time of each call, so that the index of the time serves.
    SET plan_cache_mode = force_custom_plan
AS $$
DECLARE
    minute_ago timestamp := public.stavrel_local_time(clock_timestamp()) - interval '1 minute';
BEGIN
    RETURN QUERY
    SELECT e.login, format('его сеансы завершены %s раз за минуту', count(*))
      FROM public.stavrel_ended_sessions e
     WHERE e.ended >= minute_ago
       AND e.ended >= coalesce((SELECT max(r.until) FROM public.stavrel_refused_logins r WHERE r.login = e.login), '-infinity')
     GROUP BY e.login
    HAVING count(*) >= refuse_after
     ORDER BY e.login;
END
$$;

-- Refuses new sessions to a login (not the owner, a superuser or a privileged login) for a while:
-- its connection limit set to 0, the one it had kept to be given back, and its sessions ended
-- (those it returns). A session of the login may keep its role's row locked (its own password or
-- settings changed in a transaction left open, and taken again by a new session as soon as one
-- is ended), on which the change of the limit would wait: so its sessions are ended first, and the
-- change, given 100 ms, is tried again after ending those that came meanwhile. Nothing is done
-- when the login is refused already, is not the guard's, or its limit cannot be changed (the owner
-- needs CREATEROLE), or another caller changes a login's role now; a change that does not go
-- through is left to the next round, whose ends keep the login's sessions short meanwhile.
CREATE FUNCTION stavrel_refuse_login(who text, refuse_for interval, why text)
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
    SET lock_timeout = '500ms'
AS $$
DECLARE
    r pg_roles;
    now_here timestamp := public.stavrel_local_time(clock_timestamp());
    said text := format('логину закрыт вход до %s: %s', to_char(now_here + refuse_for, 'DD.MM.YYYY HH24:MI:SS'), why);
    limited boolean := false;
    attempt integer;
    s record;
    gone integer[];
BEGIN
    SELECT * INTO r FROM pg_roles WHERE rolname = who;
    IF NOT FOUND OR NOT public.stavrel_guarded_role(r.oid) THEN
        RETURN;
    END IF;
    IF NOT (SELECT c.rolsuper OR c.rolcreaterole FROM pg_roles c WHERE c.rolname = current_user) THEN
        RAISE WARNING 'stavrel: the guard cannot refuse login % new sessions: % needs CREATEROLE', who, current_user;
        RETURN;
    END IF;
    BEGIN
        LOCK TABLE public.stavrel_refused_logins IN SHARE ROW EXCLUSIVE MODE;
    EXCEPTION WHEN lock_not_available THEN
        RETURN;
    END;
    IF EXISTS (SELECT 1 FROM public.stavrel_refused_logins f WHERE f.login = who AND f.given_back IS NULL) THEN
        RETURN;
    END IF;
    FOR attempt IN 1 .. 3 LOOP
        -- Its sessions, but those ended a moment ago, which are only waited for.
        gone := '{}';
        FOR s IN SELECT a.pid, a.application_name,
                        EXISTS (SELECT 1 FROM public.stavrel_ended_sessions e
                                 WHERE e.ended >= now_here - interval '5 s' AND e.pid = a.pid AND e.login = who) AS ended
                   FROM pg_stat_activity a WHERE a.usesysid = r.oid AND a.pid <> pg_backend_pid() ORDER BY a.pid LOOP
            gone := gone || s.pid;
            CONTINUE WHEN s.ended;
            pid := s.pid; login := who; program := coalesce(s.application_name, ''); reason := said; waiters := '{}';
            PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
            RETURN NEXT;
        END LOOP;
        -- A session ended lets go of its locks as it goes; half a second at most.
        FOR i IN 1 .. 50 LOOP
            PERFORM pg_stat_clear_snapshot();
            EXIT WHEN NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = ANY (gone));
            PERFORM pg_sleep(0.01);
        END LOOP;
        BEGIN
            PERFORM set_config('lock_timeout', '100ms', true);
            EXECUTE format('ALTER ROLE %I CONNECTION LIMIT 0', who);
            limited := true;
        EXCEPTION
            WHEN lock_not_available OR internal_error THEN
                -- Its row held again by a new session, or changed by it meanwhile ("tuple
                -- concurrently updated").
                NULL;
            WHEN insufficient_privilege THEN
                RAISE WARNING 'stavrel: the guard cannot refuse login % new sessions: %', who, SQLERRM;
                RETURN;
        END;
        EXIT WHEN limited;
        PERFORM pg_stat_clear_snapshot();
        now_here := public.stavrel_local_time(clock_timestamp());
    END LOOP;
    IF NOT limited THEN
        RAISE LOG 'stavrel: login % keeps its role''s row locked: its refusal is tried again by the next round', who;
        RETURN;
    END IF;
    INSERT INTO public.stavrel_refused_logins (login, refused, until, connection_limit, reason)
        VALUES (who, now_here, now_here + refuse_for, r.rolconnlimit, why);
    RAISE LOG 'stavrel: login % refused new sessions until %: %', who, now_here + refuse_for, why;
    -- A session that got in before the limit was set.
    PERFORM pg_stat_clear_snapshot();
    FOR s IN SELECT a.pid, a.application_name FROM pg_stat_activity a
              WHERE a.usesysid = r.oid AND NOT a.pid = ANY (gone) AND a.pid <> pg_backend_pid() ORDER BY a.pid LOOP
        pid := s.pid; login := who; program := coalesce(s.application_name, ''); reason := said; waiters := '{}';
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        RETURN NEXT;
    END LOOP;
END
$$;

-- Gives back to the refused logins whose time is over the connection limit they had, unless it was
-- changed meanwhile (then the change holds). One caller at a time, as a refusal; a login's role
-- whose change would wait is given back by a later round.
CREATE OR REPLACE FUNCTION stavrel_give_back_logins() RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
    SET lock_timeout = '500ms'
AS $$
DECLARE
    f record;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM public.stavrel_refused_logins r
                    WHERE r.given_back IS NULL AND r.until <= public.stavrel_local_time(clock_timestamp())) THEN
        RETURN;
    END IF;
    BEGIN
        LOCK TABLE public.stavrel_refused_logins IN SHARE ROW EXCLUSIVE MODE;
    EXCEPTION WHEN lock_not_available THEN
        RETURN;
    END;
    FOR f IN SELECT r.ctid AS row_id, r.login, r.connection_limit FROM public.stavrel_refused_logins r
              WHERE r.given_back IS NULL AND r.until <= public.stavrel_local_time(clock_timestamp()) LOOP
        BEGIN
            IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = f.login AND rolconnlimit = 0) THEN
                PERFORM set_config('lock_timeout', '100ms', true);
                EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', f.login, f.connection_limit);
            END IF;
            UPDATE public.stavrel_refused_logins SET given_back = public.stavrel_local_time(clock_timestamp())
             WHERE ctid = f.row_id;
            RAISE LOG 'stavrel: login % given back its sessions', f.login;
        EXCEPTION
            WHEN insufficient_privilege THEN
                RAISE WARNING 'stavrel: the guard cannot give login % back its sessions: %', f.login, SQLERRM;
            WHEN lock_not_available OR internal_error THEN
                NULL;
        END;
    END LOOP;
END
$$;

-- The record's old rows, a thousand at most each call, through the index of the time; those another
-- call deletes now are left to it.
CREATE FUNCTION stavrel_forget_ended_sessions() RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
    SET plan_cache_mode = force_custom_plan
AS $$
DECLARE
    -- A value, not now(), so that the index of the time serves.
    cutoff timestamp := public.stavrel_local_time(now()) - interval '90 days';
BEGIN
    DELETE FROM public.stavrel_ended_sessions e
     WHERE e.ctid = ANY (ARRAY(SELECT o.ctid FROM public.stavrel_ended_sessions o WHERE o.ended < cutoff
                                ORDER BY o.ended LIMIT 1000 FOR UPDATE SKIP LOCKED));
END
$$;

-- One round of the guard in one call, the administrator's step: gives back the logins whose time
-- is over, ends the sessions due (stavrel_sessions_due), then refuses new sessions for refuse_for
-- to a login whose sessions it ended refuse_after times within a minute (and ends its sessions
-- left), and forgets the record's old rows. Records and logs each end, and returns them. Called
-- with no bounds, it ends every session upstream of a waiting one now. It waits on nothing a
-- login holds: what would wait is left to the next call. The guard's own round makes each of
-- these acts a transaction of its own (scripts/session-guard.sh).
CREATE OR REPLACE FUNCTION stavrel_end_blockers(read_after interval DEFAULT '0', write_after interval DEFAULT '0',
                                     xact_after interval DEFAULT '10 min', refuse_after integer DEFAULT 10,
                                     refuse_for interval DEFAULT '10 min')
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
    SET lock_timeout = '1s'
AS $$
DECLARE
    s record;
BEGIN
    PERFORM public.stavrel_give_back_logins();
    FOR s IN SELECT * FROM public.stavrel_sessions_due(read_after, write_after, xact_after) LOOP
        pid := s.pid; login := s.login; program := s.program; reason := s.reason; waiters := s.waiters;
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        RETURN NEXT;
    END LOOP;
    IF refuse_after IS NOT NULL THEN
        FOR s IN SELECT * FROM public.stavrel_logins_to_refuse(refuse_after) LOOP
            RETURN QUERY SELECT * FROM public.stavrel_refuse_login(s.login, refuse_for, s.reason);
        END LOOP;
    END IF;
    PERFORM public.stavrel_forget_ended_sessions();
END
$$;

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
CREATE OR REPLACE FUNCTION stavrel_end_lock_hoarders(most integer DEFAULT 64)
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

REVOKE EXECUTE ON FUNCTION stavrel_row_lockers(oid, integer, integer, xid), stavrel_blocking_sessions(interval, interval),
    stavrel_sessions_due(interval, interval, interval), stavrel_end_session(integer, text, text, text, integer[]),
    stavrel_logins_to_refuse(integer), stavrel_refuse_login(text, interval, text), stavrel_forget_ended_sessions(),
    stavrel_lock_hoarders(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stavrel_blocking_sessions(interval, interval) TO stavrel_admins;
