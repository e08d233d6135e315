-- Gifted pupils: events, pupils, their participations with diplomas, and their mentors.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Events (olympiads, contests) with their type, level and olympiad subject; pupils; each
-- participation of a pupil of an institution in an event with the diploma won; the mentor of a
-- participation (a worker's place of work). Every key refuses deleting a row still named.
CREATE SEQUENCE od_concurs_type_id_seq;
CREATE TABLE od_concurs_type (
    id   integer PRIMARY KEY DEFAULT nextval('od_concurs_type_id_seq'),
    name varchar(255) NOT NULL
);
ALTER SEQUENCE od_concurs_type_id_seq OWNED BY od_concurs_type.id;

CREATE SEQUENCE od_concurs_levels_id_seq;
CREATE TABLE od_concurs_levels (
    id   integer PRIMARY KEY DEFAULT nextval('od_concurs_levels_id_seq'),
    name varchar(255) NOT NULL
);
ALTER SEQUENCE od_concurs_levels_id_seq OWNED BY od_concurs_levels.id;

CREATE SEQUENCE od_diplomtype_id_seq;
CREATE TABLE od_diplomtype (
    id   integer PRIMARY KEY DEFAULT nextval('od_diplomtype_id_seq'),
    name varchar(255) NOT NULL
);
ALTER SEQUENCE od_diplomtype_id_seq OWNED BY od_diplomtype.id;

-- Row 0 is "no subject": an event of several subjects names it; the subject pick lists leave it out.
CREATE SEQUENCE od_predmet_id_seq;
CREATE TABLE od_predmet (
    id   integer PRIMARY KEY DEFAULT nextval('od_predmet_id_seq'),
    name varchar(255) NOT NULL
);
ALTER SEQUENCE od_predmet_id_seq OWNED BY od_predmet.id;
INSERT INTO od_predmet (id, name) VALUES (0, 'не указан');
CREATE TRIGGER od_predmet_keep_fixed BEFORE UPDATE OR DELETE ON od_predmet
    FOR EACH ROW EXECUTE FUNCTION stavrel_keep_fixed_row('0');

CREATE SEQUENCE od_concurses_id_seq;
CREATE TABLE od_concurses (
    id      integer PRIMARY KEY DEFAULT nextval('od_concurses_id_seq'),
    name    varchar(500) NOT NULL,
    level   integer NOT NULL REFERENCES od_concurs_levels (id),
    type    integer NOT NULL REFERENCES od_concurs_type (id),
    date    date NOT NULL,
    predmet integer NOT NULL DEFAULT 0 REFERENCES od_predmet (id)
);
ALTER SEQUENCE od_concurses_id_seq OWNED BY od_concurses.id;
CREATE INDEX od_concurses_level_idx ON od_concurses (level);
CREATE INDEX od_concurses_type_idx ON od_concurses (type);
CREATE INDEX od_concurses_predmet_idx ON od_concurses (predmet);
CREATE INDEX od_concurses_date_idx ON od_concurses (date);

-- The pupils, read and written through the view od_students below (the logins have no right on
-- the table itself). creator: the login that stored the pupil, kept by the view.
CREATE SEQUENCE od_students_id_seq;
CREATE TABLE od_pupils (
    id       integer PRIMARY KEY DEFAULT nextval('od_students_id_seq'),
    surname  varchar(100) NOT NULL,
    name     varchar(100) NOT NULL,
    fname    varchar(100) NOT NULL,
    borndate date,
    address  varchar(500),
    creator  varchar(64)
);
ALTER SEQUENCE od_students_id_seq OWNED BY od_pupils.id;
CREATE INDEX od_pupils_person_idx ON od_pupils (surname, name, fname, borndate);
ALTER TABLE od_pupils ALTER COLUMN address SET STATISTICS 0, ALTER COLUMN creator SET STATISTICS 0;
ALTER TABLE od_pupils ENABLE ROW LEVEL SECURITY;

-- concurs is never NULL: lists of events without participations are built with "not in" over it,
-- which one NULL would empty. An event named by participations is not deleted, checked at once:
-- deleted and added again in one statement, an event of the current year would come back in a
-- past one, past the rule on its date (od_concurses_keep_date). The group (ingroup) is
-- optional; lastdtm is the time of the row's last change, kept here whatever a statement says.
CREATE SEQUENCE od_diplommanage_id_seq;
CREATE TABLE od_diplommanage (
    id         integer PRIMARY KEY DEFAULT nextval('od_diplommanage_id_seq'),
    student    integer NOT NULL REFERENCES od_pupils (id),
    school     integer NOT NULL REFERENCES edinstitutes (id),
    concurs    integer NOT NULL REFERENCES od_concurses (id) ON DELETE RESTRICT,
    diplomtype integer NOT NULL REFERENCES od_diplomtype (id),
    ingroup    integer,
    clmng      integer NOT NULL DEFAULT 0,
    idpredmet  integer NOT NULL DEFAULT 0 REFERENCES od_predmet (id),
    note       varchar(2000) NOT NULL DEFAULT '',
    lastdtm    timestamp(0) NOT NULL DEFAULT localtimestamp(0)
);
ALTER SEQUENCE od_diplommanage_id_seq OWNED BY od_diplommanage.id;
CREATE INDEX od_diplommanage_student_idx ON od_diplommanage (student);
CREATE INDEX od_diplommanage_school_idx ON od_diplommanage (school);
CREATE INDEX od_diplommanage_concurs_idx ON od_diplommanage (concurs);
CREATE INDEX od_diplommanage_diplomtype_idx ON od_diplommanage (diplomtype);
CREATE INDEX od_diplommanage_idpredmet_idx ON od_diplommanage (idpredmet);

CREATE FUNCTION od_diplommanage_stamp() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    NEW.lastdtm := public.stavrel_local_time(now())::timestamp(0);
    RETURN NEW;
END
$$;
CREATE TRIGGER od_diplommanage_stamp BEFORE INSERT OR UPDATE ON od_diplommanage
    FOR EACH ROW EXECUTE FUNCTION od_diplommanage_stamp();

-- One mentor per participation. A place of work that is a mentor's link is not deleted (nor the
-- year or the worker that would take it along).
CREATE SEQUENCE od_teachermanage_id_seq;
CREATE TABLE od_teachermanage (
    id     integer PRIMARY KEY DEFAULT nextval('od_teachermanage_id_seq'),
    diplom integer NOT NULL UNIQUE REFERENCES od_diplommanage (id),
    idtws  integer NOT NULL REFERENCES workspaces (id)
);
ALTER SEQUENCE od_teachermanage_id_seq OWNED BY od_teachermanage.id;
CREATE INDEX od_teachermanage_idtws_idx ON od_teachermanage (idtws);

-- The institution of a participation.
CREATE FUNCTION stavrel_participation_school(dm integer) RETURNS integer
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT school FROM public.od_diplommanage WHERE id = dm $$;

-- A pupil the login works with: one with a participation at an institution it works with, or one
-- without any participation yet.
CREATE FUNCTION stavrel_works_with_pupil(st integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR NOT EXISTS (SELECT 1 FROM public.od_diplommanage d WHERE d.student = st)
        OR EXISTS (SELECT 1 FROM public.od_diplommanage d WHERE d.student = st AND public.stavrel_sees_institution(d.school))
$$;

-- The first day of the academic year a day falls in.
CREATE FUNCTION stavrel_acyear_start(d date) RETURNS date
    LANGUAGE sql IMMUTABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT make_date(extract(year FROM d)::integer - CASE WHEN extract(month FROM d) < 9 THEN 1 ELSE 0 END, 9, 1) $$;

-- Who reads a pupil's address: the privileged logins; the logins that work with an institution of
-- one of his participations; while he has none, the login that stored him and the logins that
-- share a district or an institution with it (as with a worker without a place of work). His
-- names and birth date everyone reads (the winners list, the identification of a pupil). Asked
-- with the owner's rights for the one pupil: whether the login may read his address.
CREATE FUNCTION stavrel_reads_pupil_address(st integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.od_diplommanage d WHERE d.student = st AND public.stavrel_sees_institution(d.school))
        OR (NOT EXISTS (SELECT 1 FROM public.od_diplommanage d WHERE d.student = st)
            AND public.stavrel_creator_keys((SELECT s.creator FROM public.od_pupils s WHERE s.id = st))
                && public.stavrel_login_keys(false))
$$;

-- Whether the login may change the pupil: a privileged login; a login that works with an
-- institution of one of his participations in the current or a later academic year, or of his
-- latest ones when he has none there (a pupil who moved is kept by his new school, and no other
-- district's enrolment keeps his own from correcting him); while he has no participation, any
-- login (a school picks him to enrol him). His names and birth date so, while institutions of one
-- district at most know him (od_students_write).
CREATE FUNCTION stavrel_may_change_pupil(st integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.od_diplommanage d JOIN public.od_concurses c ON c.id = d.concurs
                    WHERE d.student = st AND public.stavrel_sees_institution(d.school)
                      AND c.date >= (SELECT least(make_date(public.stavrel_current_acyb(), 9, 1),
                                                  max(public.stavrel_acyear_start(c2.date)))
                                       FROM public.od_diplommanage d2 JOIN public.od_concurses c2 ON c2.id = d2.concurs
                                      WHERE d2.student = st))
        OR NOT EXISTS (SELECT 1 FROM public.od_diplommanage d WHERE d.student = st)
$$;

-- How many districts know the pupil: the districts of the institutions of his participations.
CREATE FUNCTION stavrel_pupil_districts(st integer) RETURNS bigint
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT count(DISTINCT e.regionid) FROM public.od_diplommanage d JOIN public.edinstitutes e ON e.id = d.school
     WHERE d.student = st
$$;

-- An event keeps its side of the start of the current academic year while pupils of institutions
-- the login does not work with take part in it: moved into an earlier year it would no longer
-- count as theirs, moved out of one it would count as theirs now (stavrel_may_change_pupil). The
-- privileged logins may; loaded data (the owner's) is taken as it is. Asked once the event's row
-- is locked by the update (a trigger before it runs on the locked row), in a statement of its
-- own: it sees the participations committed meanwhile, which hold the row while they are added
-- (od_diplommanage_hold_events).
CREATE FUNCTION od_concurses_keep_date() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    current_start date := make_date(stavrel_current_acyb(), 9, 1);
BEGIN
    IF (OLD.date >= current_start) <> (NEW.date >= current_start) AND NOT stavrel_is_admin()
       AND NOT public.stavrel_owns_table(TG_RELID)
       AND EXISTS (SELECT 1 FROM od_diplommanage d WHERE d.concurs = OLD.id AND NOT stavrel_sees_institution(d.school)) THEN
        IF NEW.date < current_start THEN
            RAISE EXCEPTION 'В мероприятии участвуют учащиеся учреждений, которые вам не доступны: перенести его в прошлый учебный год может администратор региона'
                USING ERRCODE = 'insufficient_privilege';
        END IF;
        RAISE EXCEPTION 'В мероприятии участвуют учащиеся учреждений, которые вам не доступны: перенести его из прошлого учебного года в текущий может администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER od_concurses_keep_date BEFORE UPDATE OF date ON od_concurses
    FOR EACH ROW EXECUTE FUNCTION od_concurses_keep_date();

-- Whether a place of work is one the login reads at an institution it works with: a mentor is
-- named only from those.
CREATE FUNCTION stavrel_may_name_mentor(ws integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT EXISTS (SELECT 1 FROM public.workspaces w WHERE w.id = ws AND public.stavrel_sees_institution(w.scoollid)) $$;

-- "fgetstgroup": the participation's group as text, '' without one.
CREATE FUNCTION fgetstgroup(dm integer) RETURNS text
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT coalesce((SELECT d.ingroup::text FROM public.od_diplommanage d WHERE d.id = dm), '') $$;

-- "fgetnastavnik": the mentor's surname and initials ("Петрова А.И."), '' without a mentor. The
-- winners lists of every login show it, so it reads the worker with the owner's rights and gives
-- nothing else of him, and only for a participation the login reads: a login reads every
-- participation of the region (the winners list is the region's) while it holds some right; one
-- without any works with nobody and reads no mentor (as it recognises nobody).
CREATE FUNCTION fgetnastavnik(dm integer) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT coalesce((SELECT t.surname
                            || CASE WHEN t.name <> '' THEN ' ' || left(t.name, 1) || '.' ELSE '' END
                            || CASE WHEN t.fname <> '' THEN left(t.fname, 1) || '.' ELSE '' END
                       FROM public.od_teachermanage m
                       JOIN public.workspaces w ON w.id = m.idtws
                       JOIN public.tacyear y ON y.id = w.idtacyear
                       JOIN public.teachers t ON t.id = y.idteacher
                      WHERE m.diplom = dm
                        AND (public.stavrel_is_admin()
                             OR EXISTS (SELECT 1 FROM public.loginrights r WHERE r.login = session_user))), '')
$$;

-- Everyone reads the records of gifted pupils whole (the winners list, the institutions with
-- records). A login changes participations at the institutions it works with and their mentor
-- links (naming places of work at its own institutions), and the pupils it may change; events
-- and their directories are kept by every login.
ALTER TABLE od_diplommanage ENABLE ROW LEVEL SECURITY;
CREATE POLICY od_diplommanage_read ON od_diplommanage FOR SELECT USING (true);
CREATE POLICY od_diplommanage_add ON od_diplommanage FOR INSERT WITH CHECK (stavrel_sees_institution(school));
CREATE POLICY od_diplommanage_change ON od_diplommanage FOR UPDATE USING (stavrel_sees_institution(school))
    WITH CHECK (stavrel_sees_institution(school));
CREATE POLICY od_diplommanage_remove ON od_diplommanage FOR DELETE USING (stavrel_sees_institution(school));

-- A participation opens the pupil's address to the logins of its institution. Taking part in an
-- event of a pupil whose address the login could not read is so an identification of him, and
-- counts with the login's identifications of workers (the same counters, an hour and a day,
-- which no rollback takes back): no login reads the addresses of the region by enrolling every
-- pupil in a transaction it then rolls back.
CREATE FUNCTION od_diplommanage_gate() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    gate record;
BEGIN
    IF public.stavrel_owns_table(TG_RELID) OR public.stavrel_reads_pupil_address(NEW.student) THEN
        RETURN NEW;
    END IF;
    IF public.stavrel_gate_sequence(session_user, 'hour') IS NULL THEN
        RAISE EXCEPTION 'Учётной записи % не назначено ни одного учреждения: записать ученика на мероприятие невозможно', session_user
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    gate := public.stavrel_gate_passes();
    IF NOT gate.passed THEN
        RAISE EXCEPTION 'Превышено число поисков по личным данным (не более % в час и % в сутки): записи на мероприятия учеников других учреждений считаются вместе с поисками работников. Повторите позже или обратитесь к администратору региона', gate.hourly, gate.daily
            USING ERRCODE = 'program_limit_exceeded';
    END IF;
    RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION od_diplommanage_gate() FROM PUBLIC;
-- What the gate reads and writes is not counted in the statistics of the tables, which every login
-- reads: they would tell an enrolment that is an identification from one that is not (a role not
-- allowed to set track_counts was warned by 40-workers.sql).
DO $$
BEGIN
    IF has_parameter_privilege('track_counts', 'SET') THEN
        ALTER FUNCTION od_diplommanage_gate() SET track_counts = off;
    END IF;
END
$$;
CREATE TRIGGER od_diplommanage_gate BEFORE INSERT OR UPDATE OF student, school ON od_diplommanage
    FOR EACH ROW EXECUTE FUNCTION od_diplommanage_gate();

-- A participation added to an event, or moved to another event or institution, writes the event's
-- row (changing nothing), so that the rule on the event's date (od_concurses_keep_date) cannot
-- miss it: a change of the date made meanwhile waits for the participation's transaction and
-- then sees it (at repeatable read it fails as not serializable), and a participation added
-- while a change of the date is under way waits for that (and fails so at repeatable read). A
-- lock alone would not do: at repeatable read the change of the date would not see a
-- participation committed after its snapshot. Enrolments into one event so follow each other;
-- the events are taken in the order of their ids.
CREATE FUNCTION od_diplommanage_hold_events() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    events integer[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        events := ARRAY(SELECT DISTINCT n.concurs FROM new_rows n);
    ELSE
        events := ARRAY(SELECT DISTINCT n.concurs FROM new_rows n
                         WHERE NOT EXISTS (SELECT 1 FROM old_rows o
                                            WHERE o.id = n.id AND o.concurs = n.concurs AND o.school = n.school));
    END IF;
    IF cardinality(events) > 0 THEN
        PERFORM 1 FROM public.od_concurses c WHERE c.id = ANY (events) ORDER BY c.id FOR NO KEY UPDATE;
        UPDATE public.od_concurses c SET id = c.id WHERE c.id = ANY (events);
    END IF;
    RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION od_diplommanage_hold_events() FROM PUBLIC;
CREATE TRIGGER od_diplommanage_hold_events_insert AFTER INSERT ON od_diplommanage REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION od_diplommanage_hold_events();
CREATE TRIGGER od_diplommanage_hold_events_update AFTER UPDATE ON od_diplommanage
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION od_diplommanage_hold_events();

ALTER TABLE od_teachermanage ENABLE ROW LEVEL SECURITY;
CREATE POLICY od_teachermanage_read ON od_teachermanage FOR SELECT USING (true);
CREATE POLICY od_teachermanage_add ON od_teachermanage FOR INSERT
    WITH CHECK (stavrel_sees_institution(stavrel_participation_school(diplom)) AND stavrel_may_name_mentor(idtws));
CREATE POLICY od_teachermanage_change ON od_teachermanage FOR UPDATE
    USING (stavrel_sees_institution(stavrel_participation_school(diplom)))
    WITH CHECK (stavrel_sees_institution(stavrel_participation_school(diplom)) AND stavrel_may_name_mentor(idtws));
CREATE POLICY od_teachermanage_remove ON od_teachermanage FOR DELETE
    USING (stavrel_sees_institution(stavrel_participation_school(diplom)));

-- The pupils as the programs read and write them: everyone reads the names and birth dates, the
-- address where stavrel_reads_pupil_address lets the login (empty elsewhere). Writes go to the
-- table with the owner's rights, under these rules: a login adds pupils, and changes and deletes
-- those stavrel_may_change_pupil lets it (for the others no row is written, as the rows of a table
-- a rule keeps from the login); the names and birth date of a pupil several districts know only
-- a privileged login changes; an address the login could not read stays as it is. The owner,
-- who loads data for others, is taken at its word.
CREATE VIEW od_students AS
    SELECT s.id, s.surname, s.name, s.fname, s.borndate,
           CASE WHEN stavrel_reads_pupil_address(s.id) THEN s.address END AS address
      FROM od_pupils s;

CREATE FUNCTION od_students_write() RETURNS trigger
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
CREATE TRIGGER od_students_write INSTEAD OF INSERT OR UPDATE OR DELETE ON od_students
    FOR EACH ROW EXECUTE FUNCTION od_students_write();

-- The pupils the login works with: those with a participation at one of its institutions, and
-- those without any participation yet. Written through, the statements meet the rules of
-- od_students.
CREATE VIEW vod_students WITH (security_barrier = true, security_invoker = true) AS
    SELECT s.id, s.surname, s.name, s.fname, s.borndate, s.address
      FROM od_students s
     WHERE stavrel_works_with_pupil(s.id);

-- The workers as the gifted-pupils program names them, under the login's policies on teachers.
CREATE VIEW vtchs WITH (security_invoker = true) AS
    SELECT t.id, t.surname AS snm, t.name AS nm, t.fname AS fnm FROM teachers t;

-- The places of work at an institution whose person the login reads (the rule of the persons,
-- by his keys), with the person and the academic year: the workers of an institution that the
-- program lists and writes into the exchange file. The places are found by the owner's key of
-- the institution, which no condition of a login's narrows a scan of them by (joined to a
-- place's or a year's key it would count the hidden places at the institution).
CREATE FUNCTION stavrel_institution_places(ei integer)
    RETURNS TABLE (id integer, idteacher integer, acyear varchar)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT w.id, y.idteacher, y.acyear
      FROM public.workspaces w
      JOIN public.tacyear y ON y.id = w.idtacyear
      JOIN public.teachers t ON t.id = y.idteacher
     WHERE public.stavrel_owner_key(w.scoollid) = public.stavrel_owner_key(ei)
       AND (public.stavrel_keys_meet(t.vis, (SELECT public.stavrel_login_keys(false)))
            OR public.stavrel_keys_recognised(t.vis, (SELECT public.stavrel_login_recognitions())))
$$;

-- What a login adds to the events' directories in a day is bounded, as the other directories.
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['od_concurs_type', 'od_concurs_levels', 'od_diplomtype', 'od_predmet'] LOOP
        EXECUTE format('CREATE TRIGGER %I BEFORE INSERT ON %I FOR EACH ROW EXECUTE FUNCTION stavrel_bound_rows(%L)',
                       t || '_bound', t, 'directory_rows_per_day');
    END LOOP;
END
$$;

GRANT SELECT, INSERT, UPDATE, DELETE ON od_concurs_type, od_concurs_levels, od_diplomtype, od_predmet, od_concurses,
    od_students, od_diplommanage, od_teachermanage TO PUBLIC;
REVOKE ALL ON od_pupils FROM PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE od_concurs_type_id_seq, od_concurs_levels_id_seq, od_diplomtype_id_seq,
    od_predmet_id_seq, od_concurses_id_seq, od_students_id_seq, od_diplommanage_id_seq, od_teachermanage_id_seq TO PUBLIC;
GRANT SELECT, UPDATE, DELETE ON vod_students TO PUBLIC;
GRANT SELECT ON vtchs TO PUBLIC;
