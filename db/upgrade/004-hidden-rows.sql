-- Nothing of a row a login may not read through an error, a plan, a lock or the statistics:
-- the rule of an institution asked before a login's conditions, a login's reads of the rights
-- narrowed to its own by every index of them, no index or statistics of a form's or a right's
-- values, the gate's lock one no login can take, the identification and the gate of an enrolment
-- uncounted in the tables' statistics, and a pupil's refused write told without the refused row.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

CREATE OR REPLACE FUNCTION stavrel_sees_institution(ei integer) RETURNS boolean
    LANGUAGE sql STABLE COST 0.0001
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.loginrights r
                    WHERE r.login = session_user
                      AND (r.idei = ei
                           OR r.regionid = (SELECT e.regionid FROM public.edinstitutes e WHERE e.id = ei)))
$$;

CREATE OR REPLACE VIEW stavrel_own_institutions WITH (security_barrier = true) AS
    SELECT e.id FROM edinstitutes e
     WHERE stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM loginrights r
                    WHERE r.login = (session_user::text COLLATE "default") AND (r.idei = e.id OR r.regionid = e.regionid));

DROP INDEX loginrights_idei_idx;
ALTER TABLE loginrights ALTER COLUMN login SET STATISTICS 0, ALTER COLUMN regionid SET STATISTICS 0,
    ALTER COLUMN idei SET STATISTICS 0;
DROP POLICY loginrights_read ON loginrights;
CREATE POLICY loginrights_read ON loginrights FOR SELECT USING (login = (session_user::text COLLATE "default"));

DROP INDEX formsxml_idstate_idx;
ALTER TABLE formsxml ALTER COLUMN filexml SET STATISTICS 0, ALTER COLUMN addinf SET STATISTICS 0,
    ALTER COLUMN dtmchange SET STATISTICS 0, ALTER COLUMN idstate SET STATISTICS 0;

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

CREATE OR REPLACE FUNCTION stavrel_gate_recognition(login text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
    SET lock_timeout = '10s'
AS $$
DECLARE
    counter regclass := public.stavrel_gate_sequence(login, 'found');
    n bigint;
BEGIN
    BEGIN
        PERFORM 1 FROM stavrel_gate.counters c
         WHERE c.login = stavrel_gate_recognition.login AND c.kind = 'hour' FOR UPDATE;
        n := coalesce(pg_sequence_last_value(counter), 0) + 1;
        PERFORM setval(counter, n);
        RAISE SQLSTATE 'SG000';
    EXCEPTION WHEN SQLSTATE 'SG000' THEN
        NULL;
    WHEN lock_not_available THEN
        RAISE EXCEPTION 'Поиски по личным данным учётной записи % сейчас считает другое её подключение: повторите поиск позже', login
            USING ERRCODE = 'lock_not_available';
    END;
    RETURN n;
END
$$;

CREATE OR REPLACE FUNCTION od_students_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    owner boolean := public.stavrel_owns_table('public.od_pupils'::regclass);
    state text;
    message text;
    column_name text;
    constraint_name text;
    table_name text;
    schema_name text;
BEGIN
    BEGIN
        IF TG_OP = 'INSERT' THEN
            INSERT INTO od_pupils (id, surname, name, fname, borndate, address, creator)
            VALUES (coalesce(NEW.id, nextval('od_students_id_seq')), NEW.surname, NEW.name, NEW.fname, NEW.borndate,
                    NEW.address, CASE WHEN owner THEN NULL ELSE session_user END)
            RETURNING id INTO NEW.id;
            RETURN NEW;
        END IF;
        IF NOT owner AND NOT stavrel_may_change_pupil(OLD.id) THEN
            RETURN NULL;
        END IF;
        IF TG_OP = 'DELETE' THEN
            DELETE FROM od_pupils WHERE id = OLD.id;
            IF FOUND THEN RETURN OLD; END IF;
            RETURN NULL;
        END IF;
        IF NOT owner THEN
            IF NEW.id IS DISTINCT FROM OLD.id THEN
                RAISE EXCEPTION 'Код записи в таблице «%» не изменяется', TG_TABLE_NAME
                    USING ERRCODE = 'insufficient_privilege';
            END IF;
            IF (NEW.surname, NEW.name, NEW.fname, NEW.borndate) IS DISTINCT FROM (OLD.surname, OLD.name, OLD.fname, OLD.borndate)
               AND NOT stavrel_is_admin() AND stavrel_pupil_districts(OLD.id) > 1 THEN
                RAISE EXCEPTION 'Ученик участвует в мероприятиях от учреждений разных районов: фамилию, имя, отчество и дату рождения такого ученика изменяет администратор региона'
                    USING ERRCODE = 'insufficient_privilege';
            END IF;
        END IF;
        UPDATE od_pupils
           SET id = NEW.id, surname = NEW.surname, name = NEW.name, fname = NEW.fname, borndate = NEW.borndate,
               address = CASE WHEN NEW.address IS NOT DISTINCT FROM OLD.address THEN address ELSE NEW.address END
         WHERE id = OLD.id;
        IF FOUND THEN RETURN NEW; END IF;
        RETURN NULL;
    EXCEPTION WHEN OTHERS THEN
        -- What the table refuses is told to a login without its detail: written with the owner's
        -- rights, the refused row would be shown whole, the address the login may not read and
        -- the pupil's creator with it.
        IF owner THEN
            RAISE;
        END IF;
        GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT, column_name = COLUMN_NAME,
            constraint_name = CONSTRAINT_NAME, table_name = TABLE_NAME, schema_name = SCHEMA_NAME;
        RAISE EXCEPTION USING ERRCODE = state, MESSAGE = message, COLUMN = column_name, CONSTRAINT = constraint_name,
            TABLE = table_name, SCHEMA = schema_name;
    END;
END
$$;

-- Replaced, the gate's functions lost what they were set to (only a role allowed to
-- set track_counts sets it).
DO $$
BEGIN
    IF has_parameter_privilege('track_counts', 'SET') THEN
        ALTER FUNCTION "GetIdTeacher"(text, text, text, date) SET track_counts = off;
        ALTER FUNCTION stavrel_gate_count(text, timestamptz, integer, integer) SET track_counts = off;
        ALTER FUNCTION stavrel_gate_recognition(text) SET track_counts = off;
        ALTER FUNCTION od_diplommanage_gate() SET track_counts = off;
    ELSE
        RAISE WARNING 'the statistics of the counters of identifications are counted: a superuser must let the owner set track_counts (README, "The system''s database on a region''s server")';
    END IF;
END
$$;
