-- Workers and their records; who may see and change them (the access rules, asked by the
-- tables' row-level security) and the identification of a person stored by another district.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- A worker is stored once in the region. Below him: his academic years, in each year his places
-- of work, at each place his workload, and the textbooks of each workload; beside them his
-- specialities, courses, attestations and awards. A year, a place of work and a workload take
-- what hangs below them along when deleted; directories and institutions still named refuse.
CREATE SEQUENCE teachers_id_seq;
CREATE TABLE teachers (
    id          integer PRIMARY KEY DEFAULT nextval('teachers_id_seq'),
    surname     varchar(100) NOT NULL DEFAULT '',
    name        varchar(100) NOT NULL DEFAULT '',
    fname       varchar(100) NOT NULL DEFAULT '',
    sex         varchar(8),
    datebirth   date,
    dtb         date NOT NULL,
    educationid integer REFERENCES educations (id),
    teacherage  integer NOT NULL DEFAULT 0,
    adress      varchar(500),
    phone       varchar(100),
    primechanie text,
    creator     varchar(64)
);
ALTER SEQUENCE teachers_id_seq OWNED BY teachers.id;
CREATE INDEX teachers_person_idx ON teachers (surname, name, fname, dtb);
CREATE INDEX teachers_educationid_idx ON teachers (educationid);

CREATE SEQUENCE tacyear_id_seq;
CREATE TABLE tacyear (
    id        integer PRIMARY KEY DEFAULT nextval('tacyear_id_seq'),
    idteacher integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    acyear    varchar(32) NOT NULL,
    acyb      integer NOT NULL,
    acye      integer NOT NULL,
    exped     numeric(6,2) NOT NULL DEFAULT 0,
    retstazh  boolean NOT NULL DEFAULT false,
    retage    boolean NOT NULL DEFAULT false
);
ALTER SEQUENCE tacyear_id_seq OWNED BY tacyear.id;
-- Covering: a worker's years are read from the index alone (the workers list asks for every row).
CREATE INDEX tacyear_idteacher_idx ON tacyear (idteacher, acyb) INCLUDE (acye, id);

-- razryadid (pay grade) is never named by the programs' inserts: -1, none, until set here.
CREATE SEQUENCE workspaces_id_seq;
CREATE TABLE workspaces (
    id          integer PRIMARY KEY DEFAULT nextval('workspaces_id_seq'),
    idtacyear   integer NOT NULL REFERENCES tacyear (id) ON DELETE CASCADE,
    scoollid    integer NOT NULL REFERENCES edinstitutes (id),
    dolzhnostid integer NOT NULL REFERENCES dolzhnosts (id),
    cvalcategid integer NOT NULL REFERENCES qualcategories (id),
    razryadid   integer NOT NULL DEFAULT -1,
    exedinst    numeric(6,2) NOT NULL DEFAULT 0,
    exdolzhn    numeric(6,2) NOT NULL DEFAULT 0,
    stavka      numeric(8,2) NOT NULL DEFAULT -1,
    dtmins      timestamp NOT NULL DEFAULT now()
);
ALTER SEQUENCE workspaces_id_seq OWNED BY workspaces.id;
-- Covering: a year's places at one institution, with their positions, from the index alone.
CREATE INDEX workspaces_idtacyear_idx ON workspaces (idtacyear, scoollid) INCLUDE (dolzhnostid, id);
CREATE INDEX workspaces_scoollid_idx ON workspaces (scoollid);
CREATE INDEX workspaces_dolzhnostid_idx ON workspaces (dolzhnostid);
CREATE INDEX workspaces_cvalcategid_idx ON workspaces (cvalcategid);

CREATE SEQUENCE nagruzka_id_seq;
CREATE TABLE nagruzka (
    id          integer PRIMARY KEY DEFAULT nextval('nagruzka_id_seq'),
    workspaceid integer NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
    predmetid   integer NOT NULL REFERENCES predmets (id),
    namegroup   varchar(255) NOT NULL DEFAULT '',
    addinf      varchar(500) NOT NULL DEFAULT '',
    booksinf    varchar(1000),
    hours       numeric(8,2) NOT NULL DEFAULT 0
);
ALTER SEQUENCE nagruzka_id_seq OWNED BY nagruzka.id;
CREATE INDEX nagruzka_workspaceid_idx ON nagruzka (workspaceid) INCLUDE (predmetid);
CREATE INDEX nagruzka_predmetid_idx ON nagruzka (predmetid);

CREATE SEQUENCE confngrbks_id_seq;
CREATE TABLE confngrbks (
    id     integer PRIMARY KEY DEFAULT nextval('confngrbks_id_seq'),
    ngrid  integer NOT NULL REFERENCES nagruzka (id) ON DELETE CASCADE,
    bookid integer NOT NULL REFERENCES books (id)
);
ALTER SEQUENCE confngrbks_id_seq OWNED BY confngrbks.id;
CREATE INDEX confngrbks_ngrid_idx ON confngrbks (ngrid);
CREATE INDEX confngrbks_bookid_idx ON confngrbks (bookid);

CREATE SEQUENCE teacherspecialnosts_id_seq;
CREATE TABLE teacherspecialnosts (
    id            integer PRIMARY KEY DEFAULT nextval('teacherspecialnosts_id_seq'),
    teacherid     integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    specialnostid integer NOT NULL REFERENCES specialities (id)
);
ALTER SEQUENCE teacherspecialnosts_id_seq OWNED BY teacherspecialnosts.id;
CREATE INDEX teacherspecialnosts_teacherid_idx ON teacherspecialnosts (teacherid);
CREATE INDEX teacherspecialnosts_specialnostid_idx ON teacherspecialnosts (specialnostid);

CREATE SEQUENCE teachercurses_id_seq;
CREATE TABLE teachercurses (
    id           integer PRIMARY KEY DEFAULT nextval('teachercurses_id_seq'),
    teacherid    integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    spacecurseid integer NOT NULL REFERENCES spacecurses (id),
    nmproblem    varchar(1000) NOT NULL DEFAULT '',
    dtbc         date NOT NULL,
    dtec         date NOT NULL
);
ALTER SEQUENCE teachercurses_id_seq OWNED BY teachercurses.id;
CREATE INDEX teachercurses_teacherid_idx ON teachercurses (teacherid);
CREATE INDEX teachercurses_spacecurseid_idx ON teachercurses (spacecurseid);

-- razryadid of an attestation is stored NULL by the programs.
CREATE SEQUENCE teacherattestations_id_seq;
CREATE TABLE teacherattestations (
    id        integer PRIMARY KEY DEFAULT nextval('teacherattestations_id_seq'),
    teacherid integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    categid   integer NOT NULL REFERENCES qualcategories (id),
    razryadid integer,
    dtatt     date NOT NULL
);
ALTER SEQUENCE teacherattestations_id_seq OWNED BY teacherattestations.id;
CREATE INDEX teacherattestations_teacherid_idx ON teacherattestations (teacherid);
CREATE INDEX teacherattestations_categid_idx ON teacherattestations (categid);

CREATE SEQUENCE teacherawards_id_seq;
CREATE TABLE teacherawards (
    id        integer PRIMARY KEY DEFAULT nextval('teacherawards_id_seq'),
    teacherid integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    awardid   integer NOT NULL REFERENCES awards (id),
    yearaw    integer NOT NULL
);
ALTER SEQUENCE teacherawards_id_seq OWNED BY teacherawards.id;
CREATE INDEX teacherawards_teacherid_idx ON teacherawards (teacherid);
CREATE INDEX teacherawards_awardid_idx ON teacherawards (awardid);

-- The persons a login has recognised by their identifying data ("GetIdTeacher"): it may then give
-- such a person, stored by another district, a year and a place of work at its own institution.
-- The time is that of the first recognition: places added from then on were reached through it.
CREATE TABLE identifiedteachers (
    login     varchar(64) NOT NULL,
    teacherid integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    dtmins    timestamp NOT NULL DEFAULT now(),
    PRIMARY KEY (login, teacherid)
);
CREATE INDEX identifiedteachers_teacherid_idx ON identifiedteachers (teacherid);

-- Who recognised which person he could not see before, for the privileged logins to read. n is
-- the login's running number of recognitions, drawn from a sequence that no rollback takes back:
-- a number missing from the log is a recognition whose transaction was rolled back.
CREATE TABLE recognitions (
    login     varchar(64) NOT NULL,
    n         bigint NOT NULL,
    teacherid integer NOT NULL,
    dtmins    timestamp NOT NULL DEFAULT now(),
    PRIMARY KEY (login, n)
);

-- Numbers the region's administrator may change: how many identifications by personal data a
-- login may make in an hour and in a day (found or not).
CREATE TABLE stavrel_settings (
    name  varchar(64) PRIMARY KEY,
    value integer NOT NULL
);
INSERT INTO stavrel_settings (name, value) VALUES
    ('identifications_per_hour', 300),
    ('identifications_per_day', 1000);

-- The academic year now running (it starts in September), by the server's date.
CREATE FUNCTION stavrel_current_acyb() RETURNS integer
    LANGUAGE sql STABLE
AS $$
    SELECT extract(year FROM today)::integer - CASE WHEN extract(month FROM today) < 9 THEN 1 ELSE 0 END
      FROM (SELECT public.stavrel_local_time(now())::date AS today) d
$$;

-- Who may see a worker and every record of him. The helpers read the tables with the owner's
-- rights (the tables' own reading rules ask them, so they must not meet those rules again) and
-- answer yes or no about the login only. The reading rules ask them for every row they pass:
-- they are PL/pgSQL, whose plans are kept for the session, and ask the institutions' rule of
-- stavrel_sees_institution written out (an SQL function called from a query is planned again at
-- every call).

-- A worker without a place of work is seen by the login that stored him and by the logins that
-- work with an institution of that login's (the same district or institution): a school enters
-- a new worker before his places.
CREATE FUNCTION stavrel_sees_creator(creator varchar) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT creator = session_user
        OR EXISTS (SELECT 1 FROM public.loginrights mine
                     JOIN public.loginrights theirs ON theirs.login = creator
                     LEFT JOIN public.edinstitutes me ON me.id = mine.idei
                     LEFT JOIN public.edinstitutes te ON te.id = theirs.idei
                    WHERE mine.login = session_user
                      AND (mine.idei = theirs.idei
                           OR coalesce(mine.regionid, me.regionid) = theirs.regionid
                           OR mine.regionid = te.regionid))
$$;

-- A worker is seen when one of his places of work is at an institution the login works with,
-- when the login recognised him by his identifying data ("GetIdTeacher": the only way to reach a
-- person stored elsewhere), one without any place by the rule above; every worker by the
-- privileged logins. The same answer for his person row and for every record of him, for reads
-- and writes alike.
-- The person's row asks with its own creator: a row being inserted is not in the table yet.
CREATE FUNCTION stavrel_sees_person(t integer, creator varchar) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF t IS NULL THEN
        RETURN false;
    END IF;
    IF pg_has_role(session_user, 'stavrel_admins', 'MEMBER') THEN
        RETURN true;
    END IF;
    IF EXISTS (SELECT 1 FROM tacyear y JOIN workspaces w ON w.idtacyear = y.id
                 JOIN edinstitutes e ON e.id = w.scoollid
                 JOIN loginrights r ON r.login = session_user AND (r.idei = e.id OR r.regionid = e.regionid)
                WHERE y.idteacher = t) THEN
        RETURN true;
    END IF;
    -- A recognition counts while the login holds some right: one whose rights were all
    -- withdrawn works with nobody.
    IF EXISTS (SELECT 1 FROM identifiedteachers i WHERE i.login = session_user AND i.teacherid = t)
       AND EXISTS (SELECT 1 FROM loginrights r WHERE r.login = session_user) THEN
        RETURN true;
    END IF;
    IF EXISTS (SELECT 1 FROM tacyear y JOIN workspaces w ON w.idtacyear = y.id WHERE y.idteacher = t) THEN
        RETURN false;
    END IF;
    RETURN coalesce(stavrel_sees_creator(creator), false);
END
$$;

CREATE FUNCTION stavrel_sees_worker(t integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$ BEGIN RETURN stavrel_sees_person(t, (SELECT p.creator FROM teachers p WHERE p.id = t)); END $$;

-- The same rule asked of a year, a place of work and a workload: about their worker.
CREATE FUNCTION stavrel_sees_year(yr integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$ BEGIN RETURN stavrel_sees_worker((SELECT y.idteacher FROM tacyear y WHERE y.id = yr)); END $$;

CREATE FUNCTION stavrel_sees_place(ws integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    RETURN stavrel_sees_worker((SELECT y.idteacher FROM workspaces w JOIN tacyear y ON y.id = w.idtacyear
                                 WHERE w.id = ws));
END
$$;

CREATE FUNCTION stavrel_sees_workload(ng integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    RETURN stavrel_sees_worker((SELECT y.idteacher FROM nagruzka n JOIN workspaces w ON w.id = n.workspaceid
                                  JOIN tacyear y ON y.id = w.idtacyear WHERE n.id = ng));
END
$$;

-- Each of these rules runs a query or more for every row it is asked about. Told so (rather than
-- the cost of an operator), the planner checks them on as few rows as it can: a district's
-- workers list, planned for all its rows, had every place of work of the region checked and took
-- twice as long.
ALTER FUNCTION stavrel_sees_creator(varchar) COST 10000;
ALTER FUNCTION stavrel_sees_person(integer, varchar) COST 10000;
ALTER FUNCTION stavrel_sees_worker(integer) COST 10000;
ALTER FUNCTION stavrel_sees_year(integer) COST 10000;
ALTER FUNCTION stavrel_sees_place(integer) COST 10000;
ALTER FUNCTION stavrel_sees_workload(integer) COST 10000;


-- A year, or the whole worker, that the login sees holds no place of work at an institution it
-- does not work with; only then may the login change or delete it (a delete takes the places
-- along).
CREATE FUNCTION stavrel_year_is_own(yr integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_sees_year(yr)
       AND NOT EXISTS (SELECT 1 FROM public.workspaces w
                        WHERE w.idtacyear = yr AND NOT public.stavrel_sees_institution(w.scoollid))
$$;

CREATE FUNCTION stavrel_worker_is_own(t integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_sees_worker(t)
       AND NOT EXISTS (SELECT 1 FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
                        WHERE y.idteacher = t AND NOT public.stavrel_sees_institution(w.scoollid))
$$;

-- Whether the place of work, or the workload, is at an institution the login works with.
CREATE FUNCTION stavrel_place_is_own(ws integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT public.stavrel_sees_institution((SELECT w.scoollid FROM public.workspaces w WHERE w.id = ws)) $$;

CREATE FUNCTION stavrel_workload_is_own(ng integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT public.stavrel_place_is_own((SELECT n.workspaceid FROM public.nagruzka n WHERE n.id = ng)) $$;

-- Whether the person had a place of work at an institution the login works with before the
-- moment (of a recognition): the login reached him by that place, not through the recognition.
CREATE FUNCTION stavrel_placed_before(t integer, moment timestamp) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
                    WHERE y.idteacher = t AND public.stavrel_sees_institution(w.scoollid) AND w.dtmins < moment)
$$;

-- A person who works, in the current or a later academic year, at an institution the login does
-- not see, and whom the login reaches only through places added after he was recognised by his
-- identifying data: his identity and his person-level records stay as his own district keeps
-- them. The privileged logins may change them.
CREATE FUNCTION stavrel_reached_by_recognition(t integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT NOT public.stavrel_is_admin()
       AND public.stavrel_sees_worker(t)
       AND EXISTS (SELECT 1 FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
                    WHERE y.idteacher = t AND y.acyb >= public.stavrel_current_acyb()
                      AND NOT public.stavrel_sees_institution(w.scoollid))
       AND EXISTS (SELECT 1 FROM public.identifiedteachers i WHERE i.teacherid = t)
       AND NOT public.stavrel_placed_before(t, (SELECT min(i.dtmins) FROM public.identifiedteachers i WHERE i.teacherid = t))
$$;

-- A person without a place of work in the current or a later academic year, entered by a login
-- the login shares neither a district nor an institution with, whom the login reaches only by
-- having recognised him (no place of him at its institutions from before): he stays as his
-- district entered him, and only it deletes him, until the login gives him a place of work.
CREATE FUNCTION stavrel_recognised_unplaced(t integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT NOT public.stavrel_is_admin()
       AND EXISTS (SELECT 1 FROM public.identifiedteachers i WHERE i.teacherid = t AND i.login = session_user)
       AND NOT EXISTS (SELECT 1 FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
                        WHERE y.idteacher = t AND y.acyb >= public.stavrel_current_acyb())
       AND NOT coalesce(public.stavrel_sees_creator((SELECT p.creator FROM public.teachers p WHERE p.id = t)), false)
       AND NOT public.stavrel_placed_before(t, (SELECT min(i.dtmins) FROM public.identifiedteachers i
                                                 WHERE i.teacherid = t AND i.login = session_user))
$$;

CREATE FUNCTION stavrel_refuse_recognised(t integer) RETURNS void
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF stavrel_reached_by_recognition(t) THEN
        RAISE EXCEPTION 'Работник в этом учебном году работает в учреждении, которое вам не доступно, и найден вами по личным данным: фамилию, имя, отчество, дату рождения, специальности, курсы, аттестации и поощрения изменяет его учреждение или администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF stavrel_recognised_unplaced(t) THEN
        RAISE EXCEPTION 'Работник внесён другим районом и найден вами по личным данным: пока вы не добавили ему место работы в этом учебном году, удаляет его или изменяет его фамилию, имя, отчество, дату рождения, специальности, курсы, аттестации и поощрения его район или администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END
$$;

-- The creator of a worker is the login that inserted him, whatever the statement says, and stays
-- so; the owner, who loads data for others, is taken at its word. A person the login reaches by
-- recognition keeps his identity, and is not deleted, as stavrel_refuse_recognised says.
CREATE FUNCTION teachers_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    owner boolean := public.stavrel_owns_table(TG_RELID);
BEGIN
    IF TG_OP = 'DELETE' THEN
        PERFORM stavrel_refuse_recognised(OLD.id);
        RETURN OLD;
    END IF;
    IF TG_OP = 'INSERT' THEN
        IF NOT owner THEN
            NEW.creator := session_user;
        END IF;
        RETURN NEW;
    END IF;
    IF NOT owner THEN
        NEW.creator := OLD.creator;
    END IF;
    IF (NEW.surname, NEW.name, NEW.fname, NEW.dtb, NEW.datebirth)
           IS DISTINCT FROM (OLD.surname, OLD.name, OLD.fname, OLD.dtb, OLD.datebirth) THEN
        PERFORM stavrel_refuse_recognised(OLD.id);
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER teachers_keep BEFORE INSERT OR UPDATE OR DELETE ON teachers
    FOR EACH ROW EXECUTE FUNCTION teachers_keep();

CREATE FUNCTION teacher_records_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    PERFORM stavrel_refuse_recognised(OLD.teacherid);
    IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;
    RETURN NEW;
END
$$;

-- An academic year starting more than a year after the current one is refused: it would hold a
-- claim on the person for years. A year stays with its worker: moved to another one, it would
-- bring him places added before he was recognised, which lift the protection of a recognised
-- person. Loaded data (the owner's) is taken as it is; the privileged logins may move a year.
CREATE FUNCTION tacyear_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF public.stavrel_owns_table(TG_RELID) THEN
        RETURN NEW;
    END IF;
    IF NEW.acyb > stavrel_current_acyb() + 1 THEN
        RAISE EXCEPTION 'Учебный год % начинается позже следующего учебного года (%-%)', NEW.acyear,
            stavrel_current_acyb() + 1, stavrel_current_acyb() + 2
            USING ERRCODE = 'check_violation';
    END IF;
    IF TG_OP = 'UPDATE' AND NEW.idteacher IS DISTINCT FROM OLD.idteacher AND NOT stavrel_is_admin() THEN
        RAISE EXCEPTION 'Учебный год нельзя перенести к другому работнику: это делает администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER tacyear_keep BEFORE INSERT OR UPDATE ON tacyear
    FOR EACH ROW EXECUTE FUNCTION tacyear_keep();

-- A place of work records when it was added to its year, at the moment of writing (not the start
-- of its transaction, which may precede a recognition made meanwhile); no statement changes that.
-- A place stays in its year: moved under a recognised person's year, an old place would count as
-- reaching him before he was recognised, and moved into another district's year it would keep
-- that district from changing its own year. The privileged logins may move one; it is then
-- added to its new year. Loaded data (the owner's) is taken as it is.
CREATE FUNCTION workspaces_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'UPDATE' AND NEW.idtacyear IS DISTINCT FROM OLD.idtacyear AND NOT stavrel_is_admin()
       AND NOT public.stavrel_owns_table(TG_RELID) THEN
        RAISE EXCEPTION 'Место работы нельзя перенести в другой учебный год: это делает администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF TG_OP = 'INSERT' OR NEW.idtacyear IS DISTINCT FROM OLD.idtacyear THEN
        NEW.dtmins := stavrel_local_time(clock_timestamp());
    ELSE
        NEW.dtmins := OLD.dtmins;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER workspaces_keep BEFORE INSERT OR UPDATE ON workspaces
    FOR EACH ROW EXECUTE FUNCTION workspaces_keep();

-- The counters of identifications of a login: sequences, which no rollback takes back, so that
-- guesses made inside a transaction that is then rolled back still count. They are made with the
-- login's first right (a login without rights works with nobody and identifies nobody).
CREATE FUNCTION stavrel_gate_sequence(login text, kind text) RETURNS regclass
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT to_regclass('public.' || quote_ident('stavrel_gate_' || md5(login) || '_' || kind)) $$;

CREATE FUNCTION loginrights_gate() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    kind text;
BEGIN
    FOREACH kind IN ARRAY ARRAY['hour', 'day', 'found'] LOOP
        IF stavrel_gate_sequence(NEW.login, kind) IS NULL THEN
            EXECUTE format('CREATE SEQUENCE public.%I', 'stavrel_gate_' || md5(NEW.login) || '_' || kind);
            EXECUTE format('GRANT SELECT ON SEQUENCE public.%I TO stavrel_admins', 'stavrel_gate_' || md5(NEW.login) || '_' || kind);
        END IF;
    END LOOP;
    RETURN NEW;
END
$$;
CREATE TRIGGER loginrights_gate AFTER INSERT OR UPDATE OF login ON loginrights
    FOR EACH ROW EXECUTE FUNCTION loginrights_gate();

-- One more identification in the current window (an hour or a day, numbered since the epoch);
-- the count within it. A sequence's value holds the window and the count together.
CREATE FUNCTION stavrel_gate_count(counter regclass, win bigint) RETURNS bigint
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    v bigint := nextval(counter);
    base bigint := win * 1000000;
BEGIN
    IF v <= base THEN
        PERFORM setval(counter, base + 1);
        RETURN 1;
    END IF;
    RETURN v - base;
END
$$;

-- "GetIdTeacher": the id of the person stored with these surname, name, patronymic and birth
-- date anywhere in the region (the lowest id when stored twice), or NULL. Each login has a
-- bounded number of identifications an hour and a day; a person it could not see before it has
-- recognised from then on, and the recognition is logged.
CREATE FUNCTION "GetIdTeacher"(psurname text, pname text, pfname text, pdtb date) RETURNS integer
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    found integer;
    hourly integer := (SELECT value FROM public.stavrel_settings WHERE name = 'identifications_per_hour');
    daily integer := (SELECT value FROM public.stavrel_settings WHERE name = 'identifications_per_day');
    epoch bigint := extract(epoch FROM clock_timestamp())::bigint;
BEGIN
    IF NOT public.stavrel_is_admin() THEN
        IF public.stavrel_gate_sequence(session_user, 'hour') IS NULL
           OR NOT EXISTS (SELECT 1 FROM public.loginrights r WHERE r.login = session_user) THEN
            RAISE EXCEPTION 'Учётной записи % не назначено ни одного учреждения: поиск работника по личным данным невозможен', session_user
                USING ERRCODE = 'insufficient_privilege';
        END IF;
        IF public.stavrel_gate_count(public.stavrel_gate_sequence(session_user, 'hour'), epoch / 3600) > hourly
           OR public.stavrel_gate_count(public.stavrel_gate_sequence(session_user, 'day'), epoch / 86400) > daily THEN
            RAISE EXCEPTION 'Превышено число поисков работников по личным данным (не более % в час и % в сутки). Повторите позже или обратитесь к администратору региона', hourly, daily
                USING ERRCODE = 'program_limit_exceeded';
        END IF;
    END IF;
    SELECT min(t.id) INTO found FROM public.teachers t
     WHERE t.surname = psurname AND t.name = pname AND t.fname = pfname AND t.dtb = pdtb;
    IF found IS NOT NULL AND NOT public.stavrel_sees_worker(found) THEN
        INSERT INTO public.identifiedteachers (login, teacherid, dtmins)
            VALUES (session_user, found, public.stavrel_local_time(clock_timestamp()))
            ON CONFLICT (login, teacherid) DO NOTHING;
        INSERT INTO public.recognitions (login, n, teacherid, dtmins)
            VALUES (session_user, nextval(public.stavrel_gate_sequence(session_user, 'found')), found,
                    public.stavrel_local_time(clock_timestamp()));
    END IF;
    RETURN found;
END
$$;

-- The log of recognitions for the privileged logins, with the numbers lost to rollbacks: each
-- login's count of recognitions made against the rows its log keeps.
CREATE VIEW vrecognitions WITH (security_barrier = true) AS
    SELECT g.login, g.made, count(r.n) AS logged, g.made - count(r.n) AS rolledback
      FROM (SELECT DISTINCT l.login,
                   coalesce((SELECT s.last_value FROM pg_catalog.pg_sequences s
                              WHERE s.schemaname = 'public'
                                AND s.sequencename = 'stavrel_gate_' || md5(l.login) || '_found'), 0) AS made
              FROM loginrights l) g
      LEFT JOIN recognitions r ON r.login = g.login
     WHERE stavrel_is_admin()
     GROUP BY g.login, g.made;

ALTER TABLE recognitions ENABLE ROW LEVEL SECURITY;
CREATE POLICY recognitions_read ON recognitions FOR SELECT USING (stavrel_is_admin());
ALTER TABLE stavrel_settings ENABLE ROW LEVEL SECURITY;
CREATE POLICY stavrel_settings_read ON stavrel_settings FOR SELECT USING (true);
CREATE POLICY stavrel_settings_admins ON stavrel_settings FOR ALL TO stavrel_admins USING (true) WITH CHECK (true);
GRANT SELECT ON recognitions, vrecognitions, stavrel_settings TO PUBLIC;
GRANT INSERT, UPDATE, DELETE ON stavrel_settings TO stavrel_admins;

-- "GetRetireFromTacy": the pensions a worker drew in an academic year, as the worker report
-- prints them ('' when none; NULL for a year the login does not see: it reads the year as the
-- login).
CREATE FUNCTION "GetRetireFromTacy"(tacyid integer) RETURNS text
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT concat_ws(', ', CASE WHEN y.retstazh THEN 'пенсия по льготам' END,
                           CASE WHEN y.retage THEN 'пенсия по возрасту' END)
      FROM public.tacyear y WHERE y.id = tacyid
$$;

-- Row-level security, one rule for reads and writes: the login reads the workers it sees and
-- every record of them. A place of work, its workload and their textbooks it changes at its own
-- institutions only; the person and his years, specialities, courses, attestations and awards
-- while it sees him, a year and the person himself only as long as none of their places of work
-- lies elsewhere.
ALTER TABLE teachers ENABLE ROW LEVEL SECURITY;
CREATE POLICY teachers_read ON teachers FOR SELECT USING (stavrel_sees_person(id, creator));
CREATE POLICY teachers_add ON teachers FOR INSERT WITH CHECK (true);
CREATE POLICY teachers_change ON teachers FOR UPDATE USING (stavrel_sees_person(id, creator)) WITH CHECK (true);
CREATE POLICY teachers_remove ON teachers FOR DELETE USING (stavrel_sees_person(id, creator) AND stavrel_worker_is_own(id));

ALTER TABLE tacyear ENABLE ROW LEVEL SECURITY;
CREATE POLICY tacyear_read ON tacyear FOR SELECT USING (stavrel_sees_worker(idteacher));
CREATE POLICY tacyear_add ON tacyear FOR INSERT WITH CHECK (stavrel_sees_worker(idteacher));
CREATE POLICY tacyear_change ON tacyear FOR UPDATE USING (stavrel_sees_worker(idteacher) AND stavrel_year_is_own(id))
    WITH CHECK (stavrel_sees_worker(idteacher));
CREATE POLICY tacyear_remove ON tacyear FOR DELETE USING (stavrel_sees_worker(idteacher) AND stavrel_year_is_own(id));

ALTER TABLE workspaces ENABLE ROW LEVEL SECURITY;
CREATE POLICY workspaces_read ON workspaces FOR SELECT USING (stavrel_sees_year(idtacyear));
CREATE POLICY workspaces_add ON workspaces FOR INSERT
    WITH CHECK (stavrel_sees_institution(scoollid) AND stavrel_sees_year(idtacyear));
CREATE POLICY workspaces_change ON workspaces FOR UPDATE USING (stavrel_sees_institution(scoollid))
    WITH CHECK (stavrel_sees_institution(scoollid) AND stavrel_sees_year(idtacyear));
CREATE POLICY workspaces_remove ON workspaces FOR DELETE USING (stavrel_sees_institution(scoollid));

-- A workload and its textbooks are read wherever their worker is seen and written at the login's
-- own institutions only. The person-level records are read and written by one rule; a person
-- reached by recognition keeps them as his own district entered them (the trigger says why when
-- it refuses).
DO $$
DECLARE
    records text[] := ARRAY['teacherspecialnosts', 'teachercurses', 'teacherattestations', 'teacherawards'];
    r record;
    t text;
BEGIN
    FOR r IN
        SELECT * FROM (VALUES ('nagruzka', 'stavrel_sees_place(workspaceid)', 'stavrel_place_is_own(workspaceid)'),
                              ('confngrbks', 'stavrel_sees_workload(ngrid)', 'stavrel_workload_is_own(ngrid)'))
                      AS w (tab, reads, writes)
        UNION ALL
        SELECT rec, 'stavrel_sees_worker(teacherid)', 'stavrel_sees_worker(teacherid)' FROM unnest(records) rec
    LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', r.tab);
        EXECUTE format('CREATE POLICY %I ON %I FOR SELECT USING (%s)', r.tab || '_read', r.tab, r.reads);
        EXECUTE format('CREATE POLICY %I ON %I FOR INSERT WITH CHECK (%s)', r.tab || '_add', r.tab, r.writes);
        EXECUTE format('CREATE POLICY %I ON %I FOR UPDATE USING (%3$s) WITH CHECK (%3$s)', r.tab || '_change', r.tab,
                       r.writes);
        EXECUTE format('CREATE POLICY %I ON %I FOR DELETE USING (%s)', r.tab || '_remove', r.tab, r.writes);
    END LOOP;
    FOREACH t IN ARRAY records LOOP
        EXECUTE format('CREATE TRIGGER %I BEFORE UPDATE OR DELETE ON %I'
                       ' FOR EACH ROW EXECUTE FUNCTION teacher_records_keep()', t || '_keep', t);
    END LOOP;
END
$$;

-- The relations the programs insert into and delete through; they keep the login's policies.
CREATE VIEW vtacyear WITH (security_invoker = true) AS
    SELECT id, idteacher, acyear, acyb, acye, exped, retstazh, retage FROM tacyear;
CREATE VIEW vwspaces WITH (security_invoker = true) AS
    SELECT id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka FROM workspaces;
CREATE VIEW vnagruzka WITH (security_invoker = true) AS
    SELECT id, workspaceid, predmetid, namegroup, addinf, booksinf, hours FROM nagruzka;
CREATE VIEW vconfngrbks WITH (security_invoker = true) AS
    SELECT id, ngrid, bookid FROM confngrbks;
CREATE VIEW vteacherspecialnosts WITH (security_invoker = true) AS
    SELECT id, teacherid, specialnostid FROM teacherspecialnosts;
CREATE VIEW vteachercurses WITH (security_invoker = true) AS
    SELECT id, teacherid, spacecurseid, nmproblem, dtbc, dtec FROM teachercurses;
CREATE VIEW vteacherattestations WITH (security_invoker = true) AS
    SELECT id, teacherid, categid, razryadid, dtatt FROM teacherattestations;
CREATE VIEW vteacherawards WITH (security_invoker = true) AS
    SELECT id, teacherid, awardid, yearaw FROM teacherawards;

GRANT SELECT, INSERT, UPDATE, DELETE ON teachers, tacyear, workspaces, nagruzka, confngrbks, teacherspecialnosts,
    teachercurses, teacherattestations, teacherawards, vtacyear, vwspaces, vnagruzka, vconfngrbks,
    vteacherspecialnosts, vteachercurses, vteacherattestations, vteacherawards TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE teachers_id_seq, tacyear_id_seq, workspaces_id_seq, nagruzka_id_seq, confngrbks_id_seq,
    teacherspecialnosts_id_seq, teachercurses_id_seq, teacherattestations_id_seq, teacherawards_id_seq TO PUBLIC;
