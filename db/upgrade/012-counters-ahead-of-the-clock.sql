-- A counter of identifications whose hour or day is more than a day ahead of the server's clock
-- (a clock once set that far ahead and put right since) no longer locks the login out: the
-- present hour or day begins anew. Within a day ahead the counters count on as before.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- The count an hour's or a day's counter holds for the window (an hour or a day of the server's
-- local time, numbered from 1970), its value being the window by the million and the count: none
-- for another window. A later window is the current one: the clock was set back, and what was
-- counted then was counted a moment ago; it stays the counter's window (stavrel_gate_count), so
-- that the clock put right again finds that count, not a window of its own begun anew.
CREATE OR REPLACE FUNCTION stavrel_gate_window_count(counter regclass, win bigint) RETURNS bigint
    LANGUAGE sql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT CASE WHEN v / 1000000 <> win THEN 0 ELSE v % 1000000 END
      FROM (SELECT coalesce(pg_sequence_last_value(counter), 0) AS v) s
$$;

-- One more identification of the login at the moment, counted in its hour and its day when it
-- stays within both limits (a refused one is no identification; nor one past the 999999 a window
-- has room for): whether it does. The counters
-- of a login change one at a time, under a lock of the login's own taken in a block that an
-- error then leaves: the lock goes with it, the sequences keep their values, and no other
-- transaction of the login waits for this one to end (a wait is bounded all the same). The lock
-- is that of the login's row of the counters' table, which no login reaches: an advisory lock
-- of the login's name, which any login may take, would let another login hold every
-- identification of this one.
-- A counter's window more than a day ahead of the moment (24 hours for the hour's, one day for
-- the day's) was counted by a clock set that far wrong and put right since: it is not held
-- against the present, whose window begins anew, or one such count would lock the login out until
-- the clock reached it.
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
    stored bigint;
    hours bigint;
    days bigint;
    passed boolean;
BEGIN
    BEGIN
        PERFORM 1 FROM stavrel_gate.counters c
         WHERE c.login = stavrel_gate_count.login AND c.kind = 'hour' FOR UPDATE;
        -- A window never goes back: a clock set back counts on in the window it had reached.
        stored := coalesce(pg_sequence_last_value(hour_counter), 0) / 1000000;
        IF stored > hour_window AND stored - hour_window <= 24 THEN
            hour_window := stored;
        END IF;
        stored := coalesce(pg_sequence_last_value(day_counter), 0) / 1000000;
        IF stored > day_window AND stored - day_window <= 1 THEN
            day_window := stored;
        END IF;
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
