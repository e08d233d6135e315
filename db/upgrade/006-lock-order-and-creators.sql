-- A writer of the keys locks the places of work and the years of the persons it refreshes before
-- the persons, as a statement and the worker card's save lock a place before its person (a save
-- and a privileged move of another of the person's places no longer deadlock); the persons a
-- login stored are found by an index when its rights change, not by reading every person; the
-- counters of identifications keep the hour and the day they reached when the clock is set back.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

CREATE OR REPLACE FUNCTION stavrel_lock_persons(ids integer[], locked integer[] DEFAULT '{}') RETURNS integer[]
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    more integer[] := ARRAY(SELECT DISTINCT u FROM unnest(ids) u WHERE u IS NOT NULL AND NOT u = ANY (locked) ORDER BY u);
BEGIN
    IF cardinality(more) > 0 THEN
        PERFORM 1 FROM public.workspaces w
          WHERE w.idtacyear = ANY (ARRAY(SELECT y.id FROM public.tacyear y WHERE y.idteacher = ANY (more)))
          ORDER BY w.id FOR NO KEY UPDATE;
        PERFORM 1 FROM public.tacyear y WHERE y.idteacher = ANY (more) ORDER BY y.id FOR NO KEY UPDATE;
        PERFORM 1 FROM public.teachers t WHERE t.id = ANY (more) ORDER BY t.id FOR NO KEY UPDATE;
    END IF;
    RETURN ARRAY(SELECT DISTINCT u FROM unnest(locked || ids) u WHERE u IS NOT NULL ORDER BY u);
END
$$;

CREATE FUNCTION stavrel_owner_key(v text) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT v || '' $$;
CREATE INDEX teachers_creator_idx ON teachers (stavrel_owner_key(creator));
ALTER INDEX teachers_creator_idx ALTER COLUMN 1 SET STATISTICS 0;

CREATE OR REPLACE FUNCTION stavrel_persons_at(institutions integer[]) RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT ARRAY(SELECT y.idteacher FROM public.workspaces w JOIN public.tacyear y ON y.id = w.idtacyear
                  WHERE stavrel_owner_key(w.scoollid) = ANY (institutions)
                 UNION
                 SELECT p.id FROM public.teachers p
                  WHERE stavrel_owner_key(p.creator) IN (SELECT r.login FROM public.loginrights r WHERE r.idei = ANY (institutions)))
$$;

CREATE OR REPLACE FUNCTION stavrel_persons_of_logins(logins text[]) RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT ARRAY(SELECT p.id FROM public.teachers p WHERE stavrel_owner_key(p.creator) = ANY (logins)) $$;

CREATE OR REPLACE FUNCTION stavrel_gate_count(login text, moment timestamptz, hourly integer, daily integer) RETURNS boolean
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
    SET lock_timeout = '10s'
AS $$
DECLARE
    clock timestamp := public.stavrel_local_time(moment);
    hour_window bigint := floor(extract(epoch FROM clock) / 3600)::bigint;
    day_window bigint := clock::date - date '1970-01-01';
    hour_counter regclass := public.stavrel_gate_sequence(login, 'hour');
    day_counter regclass := public.stavrel_gate_sequence(login, 'day');
    hours bigint;
    days bigint;
    passed boolean;
BEGIN
    BEGIN
        PERFORM 1 FROM stavrel_gate.counters c
         WHERE c.login = stavrel_gate_count.login AND c.kind = 'hour' FOR UPDATE;
        -- A window never goes back: a clock set back counts on in the window it had reached.
        hour_window := greatest(hour_window, coalesce(pg_sequence_last_value(hour_counter), 0) / 1000000);
        day_window := greatest(day_window, coalesce(pg_sequence_last_value(day_counter), 0) / 1000000);
        hours := public.stavrel_gate_window_count(hour_counter, hour_window);
        days := public.stavrel_gate_window_count(day_counter, day_window);
        passed := hours < least(hourly, 999999) AND days < least(daily, 999999);
        IF passed THEN
            PERFORM setval(hour_counter, hour_window * 1000000 + hours + 1);
            PERFORM setval(day_counter, day_window * 1000000 + days + 1);
        END IF;
        RAISE SQLSTATE 'SG000';
    EXCEPTION WHEN SQLSTATE 'SG000' THEN
        NULL;
    WHEN lock_not_available THEN
        RAISE EXCEPTION 'Поиски по личным данным учётной записи % сейчас считает другое её подключение: повторите поиск позже', login
            USING ERRCODE = 'lock_not_available';
    END;
    RETURN passed;
END
$$;

-- TRUNCATE runs none of the triggers above: emptied by it, the tables the keys are worked out from
-- would leave every person's keys and every login's keyring as they were. The owner empties them
-- with DELETE, which keeps the keys.
CREATE FUNCTION stavrel_refuse_truncate() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION 'Таблица % не очищается командой TRUNCATE: по её строкам вычисляется, кто видит записи работников, а TRUNCATE этого не пересчитывает. Удалите строки командой DELETE', TG_TABLE_NAME
        USING ERRCODE = 'feature_not_supported';
END
$$;
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['workspaces', 'tacyear', 'identifiedteachers', 'loginrights', 'edinstitutes', 'stavrel_keyring'] LOOP
        EXECUTE format('CREATE TRIGGER %I BEFORE TRUNCATE ON %I FOR EACH STATEMENT EXECUTE FUNCTION stavrel_refuse_truncate()',
                       t || '_no_truncate', t);
    END LOOP;
END
$$;

-- Replaced, the counter of identifications lost what it was set to (only a role allowed to set
-- track_counts sets it).
DO $$
BEGIN
    IF has_parameter_privilege('track_counts', 'SET') THEN
        ALTER FUNCTION stavrel_gate_count(text, timestamptz, integer, integer) SET track_counts = off;
    ELSE
        RAISE WARNING 'the statistics of the counters of identifications are counted: a superuser must let the owner set track_counts (README, "The system''s database on a region''s server")';
    END IF;
END
$$;
