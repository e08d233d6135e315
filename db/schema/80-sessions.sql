-- The guard of the sessions: no login holds up the others for long. PostgreSQL lets a login lock
-- in any mode a table it may update or delete from (and, through a view, the view's tables), keep
-- rows it wrote locked, and set its own time-outs; the programs' statements need those rights. So
-- the guard (scripts/session-guard.sh runs stavrel_end_blockers every second; the administrator
-- calls it at once) follows the wait graph from whoever waits: a session held up past the bound
-- of its wait has every login's session it waits on, directly or through others, ended, unless
-- that session only passes on a wait another login (or the owner) causes; a session asking for a
-- table lock the programs never take is ended at once, as is one holding such a lock that anyone
-- waits for; a transaction of a login lasts 10 min at most; and a login whose sessions keep being
-- ended is refused new ones for a while. The owner's, a superuser's and the privileged logins'
-- sessions are left alone. The queue of notifications is not watched: the programs neither listen
-- nor notify, a full queue stops only NOTIFY, and the session that keeps it full (a listener in a
-- transaction, or one whose client does not read what it is sent, which reads inside a
-- transaction) is ended with its transaction.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Who the guard ended, and why: for the privileged logins to read. Rows go after 90 days, a
-- bounded number each round, found through the time's index as the guard's counts of a login's
-- ends are.
CREATE TABLE stavrel_ended_sessions (
    ended   timestamp NOT NULL,
    pid     integer NOT NULL,
    login   text NOT NULL,
    program text NOT NULL,
    reason  text NOT NULL,
    waiters integer[] NOT NULL
);
CREATE INDEX stavrel_ended_sessions_ended ON stavrel_ended_sessions (ended);

-- The logins the guard refused new sessions for a while, since its sessions were ended too often:
-- the connection limit each had before (given back at "until", by the guard's next round, unless
-- the limit was changed meanwhile), for the privileged logins to read.
CREATE TABLE stavrel_refused_logins (
    login            text NOT NULL,
    refused          timestamp NOT NULL,
    until            timestamp NOT NULL,
    connection_limit integer NOT NULL,
    reason           text NOT NULL,
    given_back       timestamp
);
CREATE INDEX stavrel_refused_logins_login ON stavrel_refused_logins (login, until);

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

-- The logins' sessions of this database that others wait for, and those that ask for a table lock
-- the programs never take (above ROW EXCLUSIVE; a predicate lock of SERIALIZABLE is none). The wait
-- graph (pg_blocking_pids) is followed from every waiting session to its roots; a login's session
-- asking for such a lock is not followed, as its wait is its own. For each session: what it holds
-- (strong_locks) or asks (asks) of such locks, every session waiting on it directly or through
-- others (waiters), the longest wait among them (held_up), those among them held up past the bound
-- of their wait (overdue: a read, a wait for a table's ACCESS SHARE, after read_after, any other
-- after write_after; a login's session asking for a strong lock is never held up), whether it
-- waits only because another login's session (or the owner's) holds it up (passes_on: none of the
-- roots it waits on is its login's), and how long it has been in its transaction. Read with the
-- owner's rights (the states of other logins' sessions are hidden from a login).
CREATE FUNCTION stavrel_blocking_sessions(read_after interval DEFAULT '0', write_after interval DEFAULT '0')
    RETURNS TABLE (pid integer, login text, program text, state text, waiting boolean, strong_locks text,
                   asks text, waiters integer[], held_up interval, overdue integer[], passes_on boolean,
                   in_transaction interval)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    WITH RECURSIVE
    sessions AS MATERIALIZED (
        SELECT a.pid, a.usesysid, a.usename::text AS login, a.application_name AS program, a.state, a.xact_start,
               a.wait_event_type IS NOT DISTINCT FROM 'Lock' AS waiting,
               a.backend_type = 'client backend' AND public.stavrel_guarded_role(a.usesysid) AS guarded
          FROM pg_stat_activity a
         WHERE a.datname = current_database()
    ),
    locks AS MATERIALIZED (
        SELECT l.pid, l.granted, l.waitstart, l.locktype = 'relation' AND l.mode = 'AccessShareLock' AS reads,
               CASE WHEN l.locktype = 'relation'
                         AND l.mode IN ('ShareUpdateExclusiveLock', 'ShareLock', 'ShareRowExclusiveLock',
                                        'ExclusiveLock', 'AccessExclusiveLock')
                    THEN l.mode || ' ' || l.relation::regclass::text END AS strong
          FROM pg_locks l
         WHERE l.pid IN (SELECT s.pid FROM sessions s)
           AND (NOT l.granted OR l.locktype = 'relation')
    ),
    asked AS MATERIALIZED (
        SELECT l.pid, clock_timestamp() - coalesce(min(l.waitstart), clock_timestamp()) AS waited,
               bool_and(l.reads) AS reads, string_agg(DISTINCT l.strong, ', ') AS strong
          FROM locks l JOIN sessions s ON s.pid = l.pid AND s.waiting
         WHERE NOT l.granted
         GROUP BY l.pid
    ),
    -- A login's session asking for a strong lock is ended for it: its wait is no one's fault.
    own_fault AS MATERIALIZED (
        SELECT a.pid FROM asked a JOIN sessions s ON s.pid = a.pid WHERE s.guarded AND a.strong IS NOT NULL
    ),
    edges AS MATERIALIZED (
        SELECT s.pid AS waiter, b AS blocker
          FROM sessions s, unnest(pg_blocking_pids(s.pid)) b
         WHERE s.waiting AND s.pid NOT IN (SELECT o.pid FROM own_fault o)
    ),
    up (waiter, pid) AS (
        SELECT e.waiter, e.blocker FROM edges e
        UNION
        SELECT u.waiter, e.blocker FROM up u JOIN edges e ON e.waiter = u.pid
    ),
    held AS MATERIALIZED (
        SELECT a.pid, a.waited, a.waited >= CASE WHEN a.reads THEN read_after ELSE write_after END AS overdue
          FROM asked a
         WHERE a.pid NOT IN (SELECT o.pid FROM own_fault o)
    ),
    roots AS MATERIALIZED (
        SELECT u.waiter, r.usesysid
          FROM up u JOIN sessions r ON r.pid = u.pid
         WHERE NOT EXISTS (SELECT 1 FROM edges e WHERE e.waiter = u.pid)
    )
    SELECT s.pid, s.login, s.program, s.state, s.waiting,
           (SELECT string_agg(DISTINCT l.strong, ', ') FROM locks l WHERE l.pid = s.pid AND l.granted),
           (SELECT a.strong FROM asked a WHERE a.pid = s.pid),
           ARRAY(SELECT u.waiter FROM up u WHERE u.pid = s.pid AND u.waiter <> s.pid ORDER BY 1),
           (SELECT max(h.waited) FROM up u JOIN held h ON h.pid = u.waiter WHERE u.pid = s.pid AND u.waiter <> s.pid),
           ARRAY(SELECT h.pid FROM up u JOIN held h ON h.pid = u.waiter
                  WHERE u.pid = s.pid AND u.waiter <> s.pid AND h.overdue ORDER BY 1),
           s.waiting AND NOT EXISTS (SELECT 1 FROM roots r WHERE r.waiter = s.pid AND r.usesysid = s.usesysid),
           clock_timestamp() - s.xact_start
      FROM sessions s
     WHERE s.guarded AND (s.pid IN (SELECT u.pid FROM up u) OR s.pid IN (SELECT o.pid FROM own_fault o))
$$;

-- One round of the guard: ends the logins' sessions
--   * that ask for a table lock the programs never take, at once;
--   * that hold such a lock while anyone waits on them, at once;
--   * upstream of a session held up past the bound of its wait (read_after, write_after), whether
--     they run, wait on their client or wait themselves, unless they wait only because another
--     login holds them up (the roots they wait on are others');
--   * in a transaction for longer than xact_after, whether or not they hold anyone up (VACUUM
--     keeps the rows such a transaction might still read);
-- then refuses new sessions for refuse_for to a login whose sessions it ended refuse_after times
-- within a minute (and ends its sessions left), and gives back the logins whose time is over.
-- Records and logs each end, and returns them. Called with no bounds, it ends every session
-- upstream of a waiting one now (the administrator's one step).
CREATE FUNCTION stavrel_end_blockers(read_after interval DEFAULT '0', write_after interval DEFAULT '0',
                                     xact_after interval DEFAULT '10 min', refuse_after integer DEFAULT 10,
                                     refuse_for interval DEFAULT '10 min')
    RETURNS TABLE (pid integer, login text, program text, reason text, waiters integer[])
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
    -- Planned for the bounds of each round: a plan kept from a round on a small record would read
    -- the grown one whole.
    SET plan_cache_mode = force_custom_plan
AS $$
DECLARE
    s record;
    why text;
    ended integer[] := '{}';
    -- Values, not clock_timestamp(), so that the index of the time serves.
    minute_ago timestamp;
    cutoff timestamp;
BEGIN
    PERFORM public.stavrel_give_back_logins();
    FOR s IN SELECT * FROM public.stavrel_blocking_sessions(read_after, write_after) b ORDER BY b.pid LOOP
        why := CASE
            WHEN s.asks IS NOT NULL THEN
                'просит блокировку, которую программы не берут: ' || s.asks
            WHEN s.strong_locks IS NOT NULL AND cardinality(s.waiters) > 0 THEN
                'держит блокировку, которую программы не берут: ' || s.strong_locks
            WHEN cardinality(s.overdue) > 0 AND NOT s.passes_on THEN
                format('задерживает других %s с', round(extract(epoch FROM s.held_up)))
        END;
        CONTINUE WHEN why IS NULL;
        pid := s.pid; login := s.login; program := s.program; reason := why;
        waiters := CASE WHEN s.asks IS NULL AND s.strong_locks IS NULL THEN s.overdue ELSE s.waiters END;
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        ended := ended || pid;
        RETURN NEXT;
    END LOOP;
    FOR s IN SELECT a.pid, a.usename::text AS login, a.application_name AS program, clock_timestamp() - a.xact_start AS lasted
               FROM pg_stat_activity a
              WHERE a.datname = current_database() AND a.backend_type = 'client backend'
                AND a.xact_start <= clock_timestamp() - xact_after AND NOT a.pid = ANY (ended)
                AND public.stavrel_guarded_role(a.usesysid)
              ORDER BY a.pid LOOP
        pid := s.pid; login := s.login; program := s.program; waiters := '{}';
        reason := format('в транзакции %s с, дольше %s с', round(extract(epoch FROM s.lasted)), round(extract(epoch FROM xact_after)));
        PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
        ended := ended || pid;
        RETURN NEXT;
    END LOOP;
    IF refuse_after IS NOT NULL THEN
        minute_ago := public.stavrel_local_time(clock_timestamp()) - interval '1 minute';
        FOR s IN SELECT e.login, count(*) AS times
                   FROM public.stavrel_ended_sessions e
                  WHERE e.ended >= minute_ago
                    AND e.ended >= coalesce((SELECT max(r.until) FROM public.stavrel_refused_logins r WHERE r.login = e.login), '-infinity')
                  GROUP BY e.login
                 HAVING count(*) >= refuse_after
                  ORDER BY e.login LOOP
            CONTINUE WHEN NOT public.stavrel_refuse_login(s.login, refuse_for,
                format('его сеансы завершены %s раз за минуту', s.times));
            FOR pid, program IN SELECT a.pid, a.application_name FROM pg_stat_activity a
                                 WHERE a.datname = current_database() AND a.usename = s.login
                                   AND NOT a.pid = ANY (ended) ORDER BY a.pid LOOP
                login := s.login; waiters := '{}';
                reason := format('логину закрыт вход до %s: его сеансы завершены %s раз за минуту',
                                 to_char(public.stavrel_local_time(clock_timestamp()) + refuse_for, 'DD.MM.YYYY HH24:MI:SS'), s.times);
                PERFORM public.stavrel_end_session(pid, login, program, reason, waiters);
                RETURN NEXT;
            END LOOP;
        END LOOP;
    END IF;
    -- The record's old rows, about a thousand at most each round, through the index of the time.
    cutoff := public.stavrel_local_time(now()) - interval '90 days';
    DELETE FROM public.stavrel_ended_sessions e
     WHERE e.ended < cutoff
       AND e.ended <= coalesce((SELECT o.ended FROM public.stavrel_ended_sessions o
                                 WHERE o.ended < cutoff ORDER BY o.ended OFFSET 999 LIMIT 1), cutoff);
END
$$;

CREATE FUNCTION stavrel_end_session(pid integer, login text, program text, reason text, waiters integer[])
    RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    INSERT INTO public.stavrel_ended_sessions (ended, pid, login, program, reason, waiters)
        VALUES (public.stavrel_local_time(clock_timestamp()), pid, login, coalesce(program, ''), reason, waiters);
    RAISE LOG 'stavrel: session % of login % (%) ended: %; waiting: %', pid, login, program, reason, waiters;
    PERFORM pg_terminate_backend(pid);
END
$$;

-- Refuses new sessions to a login (not the owner, a superuser or a privileged login) for a while:
-- its connection limit set to 0, the one it had kept to be given back. False when the login is
-- refused already, is not the guard's, or its limit cannot be changed (the owner needs CREATEROLE).
CREATE FUNCTION stavrel_refuse_login(who text, refuse_for interval, why text) RETURNS boolean
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    r pg_roles;
    now_here timestamp := public.stavrel_local_time(clock_timestamp());
BEGIN
    SELECT * INTO r FROM pg_roles WHERE rolname = who;
    IF NOT FOUND OR NOT public.stavrel_guarded_role(r.oid)
       OR EXISTS (SELECT 1 FROM public.stavrel_refused_logins f WHERE f.login = who AND f.given_back IS NULL) THEN
        RETURN false;
    END IF;
    BEGIN
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT 0', who);
    EXCEPTION WHEN insufficient_privilege THEN
        RAISE WARNING 'stavrel: the guard cannot refuse login % new sessions: %', who, SQLERRM;
        RETURN false;
    END;
    INSERT INTO public.stavrel_refused_logins (login, refused, until, connection_limit, reason)
        VALUES (who, now_here, now_here + refuse_for, r.rolconnlimit, why);
    RAISE LOG 'stavrel: login % refused new sessions until %: %', who, now_here + refuse_for, why;
    RETURN true;
END
$$;

-- Gives back to the refused logins whose time is over the connection limit they had, unless it was
-- changed meanwhile (then the change holds).
CREATE FUNCTION stavrel_give_back_logins() RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    f record;
BEGIN
    FOR f IN SELECT r.ctid AS row_id, r.login, r.connection_limit FROM public.stavrel_refused_logins r
              WHERE r.given_back IS NULL AND r.until <= public.stavrel_local_time(clock_timestamp()) LOOP
        BEGIN
            IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = f.login AND rolconnlimit = 0) THEN
                EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', f.login, f.connection_limit);
            END IF;
            UPDATE public.stavrel_refused_logins SET given_back = public.stavrel_local_time(clock_timestamp())
             WHERE ctid = f.row_id;
            RAISE LOG 'stavrel: login % given back its sessions', f.login;
        EXCEPTION WHEN insufficient_privilege THEN
            RAISE WARNING 'stavrel: the guard cannot give login % back its sessions: %', f.login, SQLERRM;
        END;
    END LOOP;
END
$$;

REVOKE EXECUTE ON FUNCTION stavrel_guarded_role(oid), stavrel_blocking_sessions(interval, interval),
    stavrel_end_blockers(interval, interval, interval, integer, interval),
    stavrel_end_session(integer, text, text, text, integer[]), stavrel_refuse_login(text, interval, text),
    stavrel_give_back_logins() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stavrel_blocking_sessions(interval, interval),
    stavrel_end_blockers(interval, interval, interval, integer, interval) TO stavrel_admins;
GRANT SELECT ON stavrel_ended_sessions, stavrel_refused_logins TO stavrel_admins;

-- The guard sees the states of the logins' sessions and ends them with its owner's rights: a
-- superuser's, or those of the two roles PostgreSQL has for that.
DO $$
BEGIN
    IF NOT (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user)
       AND NOT (pg_has_role(current_user, 'pg_signal_backend', 'MEMBER')
                AND pg_has_role(current_user, 'pg_read_all_stats', 'MEMBER')) THEN
        RAISE WARNING 'the guard of sessions can neither see nor end the logins'' sessions: grant pg_signal_backend, pg_read_all_stats to % (README, "A region''s server")', current_user;
    END IF;
    IF NOT (SELECT r.rolsuper OR r.rolcreaterole FROM pg_roles r WHERE r.rolname = current_user) THEN
        RAISE WARNING 'the guard of sessions cannot refuse a login new sessions: % needs CREATEROLE (README, "A region''s server")', current_user;
    END IF;
END
$$;
