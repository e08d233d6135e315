-- The records system's database. Loaded into an empty UTF8 database by the set-up and
-- into the template database of the tests; every statement must be re-runnable on an
-- empty database only (no IF NOT EXISTS games): the set-up drops and recreates.

SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Files kept in the database: plug-in libraries and auxiliary programs (type 'upd_dll',
-- version in rem) and documents (type 'doc'), each a zlib stream. Code carries the Ed25519
-- signature of its uncompressed bytes, checked before it is installed.
CREATE SEQUENCE blobcontents_id_seq;
CREATE TABLE blobcontents (
    id      integer PRIMARY KEY DEFAULT nextval('blobcontents_id_seq'),
    content bytea,
    fname   varchar(255) NOT NULL,
    rem     varchar(255),
    type    varchar(32) NOT NULL,
    dtmins  timestamp NOT NULL DEFAULT now(),
    signature bytea
);
ALTER SEQUENCE blobcontents_id_seq OWNED BY blobcontents.id;

-- One row per successful login of a program.
CREATE SEQUENCE logconnections_id_seq;
CREATE TABLE logconnections (
    id             integer PRIMARY KEY DEFAULT nextval('logconnections_id_seq'),
    fkdbuser       varchar(64),
    dateconnection timestamp NOT NULL DEFAULT now(),
    exefile        varchar(64)
);
ALTER SEQUENCE logconnections_id_seq OWNED BY logconnections.id;

-- A row's login is the connected login, whatever the insert says: with its own SQL a login
-- could otherwise write rows in another's name. The owner, who keeps the log, is taken at
-- its word.
CREATE FUNCTION logconnections_login() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT pg_has_role(session_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE') THEN
        NEW.fkdbuser := session_user;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER logconnections_login BEFORE INSERT OR UPDATE ON logconnections
    FOR EACH ROW EXECUTE FUNCTION logconnections_login();

-- Named constants in groups: institution statuses ("statusei") and the states of a filled
-- data-collection form ("xmlstate", fixed ids 12, 13, 14).
CREATE SEQUENCE consts_id_seq;
CREATE TABLE consts (
    id        integer PRIMARY KEY DEFAULT nextval('consts_id_seq'),
    constname varchar(255) NOT NULL,
    typeconst varchar(64) NOT NULL
);
ALTER SEQUENCE consts_id_seq OWNED BY consts.id;

INSERT INTO consts (id, constname, typeconst) VALUES
    (1, 'Закрыто', 'statusei'),
    (2, 'не определено', 'statusei'),
    (3, 'Переименовано', 'statusei'),
    (4, 'Работает', 'statusei'),
    (12, 'Выдано', 'xmlstate'),
    (13, 'Загружено', 'xmlstate'),
    (14, 'Заполнено', 'xmlstate');
ALTER SEQUENCE consts_id_seq RESTART WITH 15;

-- The programs only read the file store and the constants and only add to the log; files
-- reach the store and constants change through the owner of the database.
GRANT SELECT ON blobcontents, consts TO PUBLIC;
GRANT SELECT, INSERT ON logconnections TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE logconnections_id_seq TO PUBLIC;

-- ---- Reference directories ------------------------------------------------------------------
-- Each directory has its key from <table>_id_seq, also the column's default: the table
-- classes insert with a number they take from the sequence, the one-field editor without one.
-- A row still referenced cannot be deleted (the programs show that failure as such).

-- Writers of the districts: the programs only read them; members of this role change them.
-- Roles belong to the cluster and this file is loaded into several databases.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'stavrel_admins') THEN
        CREATE ROLE stavrel_admins NOLOGIN;
    END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
    NULL; -- made at the same moment by another load
END
$$;

-- School subjects.
CREATE SEQUENCE predmets_id_seq;
CREATE TABLE predmets (
    id      integer PRIMARY KEY DEFAULT nextval('predmets_id_seq'),
    predmet varchar(255) NOT NULL
);
ALTER SEQUENCE predmets_id_seq OWNED BY predmets.id;

-- Kinds of education.
CREATE SEQUENCE educations_id_seq;
CREATE TABLE educations (
    id        integer PRIMARY KEY DEFAULT nextval('educations_id_seq'),
    education varchar(255) NOT NULL
);
ALTER SEQUENCE educations_id_seq OWNED BY educations.id;

-- Authors of textbooks, one person a row.
CREATE SEQUENCE authors_id_seq;
CREATE TABLE authors (
    id     integer PRIMARY KEY DEFAULT nextval('authors_id_seq'),
    author varchar(255) NOT NULL
);
ALTER SEQUENCE authors_id_seq OWNED BY authors.id;

-- Kinds of award.
CREATE SEQUENCE awards_id_seq;
CREATE TABLE awards (
    id    integer PRIMARY KEY DEFAULT nextval('awards_id_seq'),
    award varchar(255) NOT NULL
);
ALTER SEQUENCE awards_id_seq OWNED BY awards.id;
-- Row 1 is the kind a new award of a worker gets until one is chosen.
INSERT INTO awards (id, award) VALUES (1, 'не указано');
ALTER SEQUENCE awards_id_seq RESTART WITH 2;

-- Positions; a blocked one is no longer offered by the worker card.
CREATE SEQUENCE dolzhnosts_id_seq;
CREATE TABLE dolzhnosts (
    id        integer PRIMARY KEY DEFAULT nextval('dolzhnosts_id_seq'),
    dolzhnost varchar(255) NOT NULL,
    blocked   boolean NOT NULL DEFAULT false
);
ALTER SEQUENCE dolzhnosts_id_seq OWNED BY dolzhnosts.id;

-- Places of advanced-training courses. Row 1 is what a new course of a worker gets until a
-- place is chosen; the pick list of places leaves it out.
CREATE SEQUENCE spacecurses_id_seq;
CREATE TABLE spacecurses (
    id         integer PRIMARY KEY DEFAULT nextval('spacecurses_id_seq'),
    spacecurse varchar(255) NOT NULL
);
ALTER SEQUENCE spacecurses_id_seq OWNED BY spacecurses.id;
INSERT INTO spacecurses (id, spacecurse) VALUES (1, 'не указано');
ALTER SEQUENCE spacecurses_id_seq RESTART WITH 2;

-- Qualification categories.
CREATE SEQUENCE qualcategories_id_seq;
CREATE TABLE qualcategories (
    id           integer PRIMARY KEY DEFAULT nextval('qualcategories_id_seq'),
    qualcategory varchar(255) NOT NULL
);
ALTER SEQUENCE qualcategories_id_seq OWNED BY qualcategories.id;
-- Row -1 is the category of a new attestation of a worker until one is chosen.
INSERT INTO qualcategories (id, qualcategory) VALUES (-1, 'не указана');

-- Specialities of workers.
CREATE SEQUENCE specialities_id_seq;
CREATE TABLE specialities (
    id         integer PRIMARY KEY DEFAULT nextval('specialities_id_seq'),
    speciality varchar(255) NOT NULL
);
ALTER SEQUENCE specialities_id_seq OWNED BY specialities.id;

-- Districts, each with the federal number of the region it belongs to; logins that are not
-- privileged list only the districts of the home region.
CREATE SEQUENCE regions_id_seq;
CREATE TABLE regions (
    id         integer PRIMARY KEY DEFAULT nextval('regions_id_seq'),
    region     varchar(255) NOT NULL,
    idregionrf integer
);
ALTER SEQUENCE regions_id_seq OWNED BY regions.id;

-- Textbooks: the class text as typed (clss) and the single classes made from it (inclss,
-- "5, 6, 7"); the authors as one text and, one by one, in confbooksauthors.
CREATE SEQUENCE books_id_seq;
CREATE TABLE books (
    id        integer PRIMARY KEY DEFAULT nextval('books_id_seq'),
    namebook  varchar(500) NOT NULL,
    predmetid integer NOT NULL REFERENCES predmets (id),
    authorsbk varchar(500),
    izdvo     varchar(255),
    clss      varchar(64),
    inclss    varchar(255),
    blocked   boolean NOT NULL DEFAULT false
);
ALTER SEQUENCE books_id_seq OWNED BY books.id;
CREATE INDEX books_predmetid_idx ON books (predmetid);

-- The authors of each textbook. The links belong to their textbook and go with it; an
-- author still linked cannot be deleted.
CREATE SEQUENCE confbooksauthors_id_seq;
CREATE TABLE confbooksauthors (
    id       integer PRIMARY KEY DEFAULT nextval('confbooksauthors_id_seq'),
    authorid integer NOT NULL REFERENCES authors (id),
    bookid   integer NOT NULL REFERENCES books (id) ON DELETE CASCADE
);
ALTER SEQUENCE confbooksauthors_id_seq OWNED BY confbooksauthors.id;
CREATE INDEX confbooksauthors_bookid_idx ON confbooksauthors (bookid);
CREATE INDEX confbooksauthors_authorid_idx ON confbooksauthors (authorid);

-- Every login keeps the directories; the districts are read by all and changed only by
-- members of stavrel_admins. Every login may draw from the districts' sequence, so that a
-- refused insert is refused by the table, with the insert's own message.
GRANT SELECT, INSERT, UPDATE, DELETE ON predmets, educations, authors, awards, dolzhnosts, spacecurses,
    qualcategories, specialities, books, confbooksauthors TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE predmets_id_seq, educations_id_seq, authors_id_seq, awards_id_seq,
    dolzhnosts_id_seq, spacecurses_id_seq, qualcategories_id_seq, specialities_id_seq, books_id_seq,
    confbooksauthors_id_seq, regions_id_seq TO PUBLIC;
GRANT SELECT ON regions TO PUBLIC;
GRANT INSERT, UPDATE, DELETE ON regions TO stavrel_admins;

-- ---- Institutions ----------------------------------------------------------------------------
-- Kinds and types of institutions. A type names how its institutions call a group of learners
-- (groupname) and the addition to it (addname); the worker card labels its fields with them.
CREATE SEQUENCE kindsedinsts_id_seq;
CREATE TABLE kindsedinsts (
    id         integer PRIMARY KEY DEFAULT nextval('kindsedinsts_id_seq'),
    kindedinst varchar(255) NOT NULL
);
ALTER SEQUENCE kindsedinsts_id_seq OWNED BY kindsedinsts.id;

CREATE SEQUENCE typesedinsts_id_seq;
CREATE TABLE typesedinsts (
    id         integer PRIMARY KEY DEFAULT nextval('typesedinsts_id_seq'),
    typeedinst varchar(255) NOT NULL,
    groupname  varchar(255),
    addname    varchar(255)
);
ALTER SEQUENCE typesedinsts_id_seq OWNED BY typesedinsts.id;

-- Every institution of the region. District, kind and type refuse deleting a row still named.
CREATE SEQUENCE edinstitutes_id_seq;
CREATE TABLE edinstitutes (
    id             integer PRIMARY KEY DEFAULT nextval('edinstitutes_id_seq'),
    nameedinst     varchar(500) NOT NULL,
    regionid       integer NOT NULL REFERENCES regions (id),
    cityvillage    varchar(64) NOT NULL,
    kindid         integer NOT NULL REFERENCES kindsedinsts (id),
    typeid         integer NOT NULL REFERENCES typesedinsts (id),
    addinformation varchar(1000),
    email          varchar(500),
    statusei       varchar(255),
    schmodule      text,
    urlei          varchar(500)
);
ALTER SEQUENCE edinstitutes_id_seq OWNED BY edinstitutes.id;
CREATE INDEX edinstitutes_regionid_idx ON edinstitutes (regionid);
CREATE INDEX edinstitutes_kindid_idx ON edinstitutes (kindid);
CREATE INDEX edinstitutes_typeid_idx ON edinstitutes (typeid);

-- What each login works with: a whole district (regionid) or one institution (idei), one right
-- a row. Members of stavrel_admins need no rows: they work with everything. Only they (and the
-- owner) grant rights; every login reads its own.
CREATE SEQUENCE loginrights_id_seq;
CREATE TABLE loginrights (
    id       integer PRIMARY KEY DEFAULT nextval('loginrights_id_seq'),
    login    varchar(64) NOT NULL,
    regionid integer REFERENCES regions (id) ON DELETE CASCADE,
    idei     integer REFERENCES edinstitutes (id) ON DELETE CASCADE,
    CHECK ((regionid IS NULL) <> (idei IS NULL))
);
ALTER SEQUENCE loginrights_id_seq OWNED BY loginrights.id;
CREATE UNIQUE INDEX loginrights_region_uq ON loginrights (login, regionid) WHERE regionid IS NOT NULL;
CREATE UNIQUE INDEX loginrights_idei_uq ON loginrights (login, idei) WHERE idei IS NOT NULL;
CREATE INDEX loginrights_idei_idx ON loginrights (idei);

-- The login is session_user: it is who connected, and it stays so inside functions that run
-- with their owner's rights.
-- Written out in full, so that it is inlined: policies ask it for every row.
CREATE FUNCTION stavrel_is_admin() RETURNS boolean
    LANGUAGE sql STABLE
AS $$ SELECT pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER') $$;

-- Each login reads its own connections; the privileged logins every login's.
ALTER TABLE logconnections ENABLE ROW LEVEL SECURITY;
CREATE POLICY logconnections_read ON logconnections FOR SELECT USING (fkdbuser = session_user OR stavrel_is_admin());
CREATE POLICY logconnections_add ON logconnections FOR INSERT WITH CHECK (true);

-- The one rule of who works with which institution: every view and policy of the institutions,
-- the workers, the forms and the pupils asks this function.
CREATE FUNCTION stavrel_sees_institution(ei integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.loginrights r
                    WHERE r.login = session_user
                      AND (r.idei = ei
                           OR r.regionid = (SELECT e.regionid FROM public.edinstitutes e WHERE e.id = ei)))
$$;

-- Whether the login may add institutions to the district: admins, and logins holding it.
CREATE FUNCTION stavrel_holds_district(district integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.loginrights r WHERE r.login = session_user AND r.regionid = district)
$$;

ALTER TABLE loginrights ENABLE ROW LEVEL SECURITY;
CREATE POLICY loginrights_read ON loginrights FOR SELECT USING (login = session_user OR stavrel_is_admin());
CREATE POLICY loginrights_admins ON loginrights FOR ALL TO stavrel_admins USING (true) WITH CHECK (true);

-- Every login reads the directory of institutions; it changes and deletes only the institutions
-- it works with (a changed row may leave its sight: moved to another district), and adds them
-- only to a district it holds.
ALTER TABLE edinstitutes ENABLE ROW LEVEL SECURITY;
CREATE POLICY edinstitutes_read ON edinstitutes FOR SELECT USING (true);
CREATE POLICY edinstitutes_add ON edinstitutes FOR INSERT WITH CHECK (stavrel_holds_district(regionid));
CREATE POLICY edinstitutes_change ON edinstitutes FOR UPDATE USING (stavrel_sees_institution(id)) WITH CHECK (true);
CREATE POLICY edinstitutes_remove ON edinstitutes FOR DELETE USING (stavrel_sees_institution(id));

-- The information of the school module is written by admins only.
CREATE FUNCTION edinstitutes_guard_schmodule() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NOT stavrel_is_admin() AND
       ((TG_OP = 'INSERT' AND coalesce(NEW.schmodule, '') <> '') OR
        (TG_OP = 'UPDATE' AND NEW.schmodule IS DISTINCT FROM OLD.schmodule)) THEN
        RAISE EXCEPTION 'Информацию со школьного модуля изменяет только администратор'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER edinstitutes_schmodule BEFORE INSERT OR UPDATE ON edinstitutes
    FOR EACH ROW EXECUTE FUNCTION edinstitutes_guard_schmodule();

-- The institutions the login works with, names in place of ids. Written through, the names are
-- turned back into ids; the writes then meet the policies of edinstitutes as the login.
CREATE VIEW vedinst WITH (security_barrier = true) AS
    SELECT e.id, e.nameedinst, r.region, e.cityvillage, k.kindedinst, t.typeedinst,
           e.addinformation, e.email AS emails, e.statusei, e.schmodule, e.urlei
      FROM edinstitutes e
      JOIN regions r ON r.id = e.regionid
      JOIN kindsedinsts k ON k.id = e.kindid
      JOIN typesedinsts t ON t.id = e.typeid
     WHERE stavrel_sees_institution(e.id);

-- The id of the one row of a directory whose name is the given text; none or several is an
-- error, never a guess.
CREATE FUNCTION stavrel_id_by_name(directory text, namecolumn text, caption text, value text)
    RETURNS integer
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    ids integer[];
BEGIN
    EXECUTE format('SELECT array_agg(id) FROM public.%I WHERE %I = $1', directory, namecolumn)
        INTO ids USING value;
    IF ids IS NULL THEN
        RAISE EXCEPTION 'В таблице «%» нет записи «%»', caption, coalesce(value, '')
            USING ERRCODE = 'no_data_found';
    ELSIF cardinality(ids) > 1 THEN
        RAISE EXCEPTION 'В таблице «%» несколько записей «%»', caption, value
            USING ERRCODE = 'too_many_rows';
    END IF;
    RETURN ids[1];
END
$$;

CREATE FUNCTION vedinst_write() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    rid integer;
    kid integer;
    tid integer;
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM public.edinstitutes WHERE id = OLD.id;
        IF FOUND THEN RETURN OLD; END IF;
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' OR NEW.region IS DISTINCT FROM OLD.region THEN
        rid := stavrel_id_by_name('regions', 'region', 'Справочник районов', NEW.region);
    END IF;
    IF TG_OP = 'INSERT' OR NEW.kindedinst IS DISTINCT FROM OLD.kindedinst THEN
        kid := stavrel_id_by_name('kindsedinsts', 'kindedinst', 'Справочник видов учреждений', NEW.kindedinst);
    END IF;
    IF TG_OP = 'INSERT' OR NEW.typeedinst IS DISTINCT FROM OLD.typeedinst THEN
        tid := stavrel_id_by_name('typesedinsts', 'typeedinst', 'Справочник типов учреждений', NEW.typeedinst);
    END IF;
    IF TG_OP = 'INSERT' THEN
        INSERT INTO public.edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, addinformation,
                                  email, statusei, schmodule, urlei)
        VALUES (coalesce(NEW.id, nextval('edinstitutes_id_seq')), NEW.nameedinst, rid, NEW.cityvillage,
                kid, tid, NEW.addinformation, NEW.emails, NEW.statusei, NEW.schmodule, NEW.urlei)
        RETURNING id INTO NEW.id;
        RETURN NEW;
    END IF;
    UPDATE public.edinstitutes
       SET nameedinst = NEW.nameedinst, regionid = coalesce(rid, regionid),
           cityvillage = NEW.cityvillage, kindid = coalesce(kid, kindid), typeid = coalesce(tid, typeid),
           addinformation = NEW.addinformation, email = NEW.emails, statusei = NEW.statusei,
           schmodule = NEW.schmodule, urlei = NEW.urlei
     WHERE id = OLD.id;
    IF FOUND THEN RETURN NEW; END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER vedinst_write INSTEAD OF INSERT OR UPDATE OR DELETE ON vedinst
    FOR EACH ROW EXECUTE FUNCTION vedinst_write();

-- Kinds and types are kept like the other directories; the institutions through their policies.
GRANT SELECT, INSERT, UPDATE, DELETE ON kindsedinsts, typesedinsts, edinstitutes, vedinst TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE kindsedinsts_id_seq, typesedinsts_id_seq, edinstitutes_id_seq TO PUBLIC;
GRANT SELECT ON loginrights TO PUBLIC;
GRANT INSERT, UPDATE, DELETE ON loginrights TO stavrel_admins;
GRANT USAGE, SELECT ON SEQUENCE loginrights_id_seq TO stavrel_admins;

-- ---- Workers and their records -----------------------------------------------------------------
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
AS $$ SELECT extract(year FROM current_date)::integer - CASE WHEN extract(month FROM current_date) < 9 THEN 1 ELSE 0 END $$;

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
    IF EXISTS (SELECT 1 FROM identifiedteachers i WHERE i.login = session_user AND i.teacherid = t) THEN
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
       AND NOT EXISTS (SELECT 1 FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
                        WHERE y.idteacher = t AND public.stavrel_sees_institution(w.scoollid)
                          AND w.dtmins < (SELECT min(i.dtmins) FROM public.identifiedteachers i WHERE i.teacherid = t))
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
END
$$;

-- The creator of a worker is the login that inserted him, whatever the statement says, and stays
-- so; the owner, who loads data for others, is taken at its word.
CREATE FUNCTION teachers_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    owner boolean := pg_has_role(session_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE');
BEGIN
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
CREATE TRIGGER teachers_keep BEFORE INSERT OR UPDATE ON teachers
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
-- claim on the person for years. Loaded data (the owner's) is taken as it is.
CREATE FUNCTION tacyear_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NEW.acyb > stavrel_current_acyb() + 1
       AND NOT pg_has_role(session_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE') THEN
        RAISE EXCEPTION 'Учебный год % начинается позже следующего учебного года (%-%)', NEW.acyear,
            stavrel_current_acyb() + 1, stavrel_current_acyb() + 2
            USING ERRCODE = 'check_violation';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER tacyear_keep BEFORE INSERT OR UPDATE ON tacyear
    FOR EACH ROW EXECUTE FUNCTION tacyear_keep();

-- A place of work records when it was added; no statement changes that.
CREATE FUNCTION workspaces_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        NEW.dtmins := now();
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
        IF public.stavrel_gate_sequence(session_user, 'hour') IS NULL THEN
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
        INSERT INTO public.identifiedteachers (login, teacherid) VALUES (session_user, found)
            ON CONFLICT (login, teacherid) DO NOTHING;
        INSERT INTO public.recognitions (login, n, teacherid)
            VALUES (session_user, nextval(public.stavrel_gate_sequence(session_user, 'found')), found);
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

-- The institutions the login works with: stavrel_sees_institution for a whole set at once (one
-- join with the login's rights, not a call per institution). Lists join it instead of asking
-- about every row.
CREATE VIEW stavrel_own_institutions WITH (security_barrier = true) AS
    SELECT e.id FROM edinstitutes e
     WHERE stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM loginrights r
                    WHERE r.login = session_user AND (r.idei = e.id OR r.regionid = e.regionid));
GRANT SELECT ON stavrel_own_institutions TO PUBLIC;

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

ALTER TABLE nagruzka ENABLE ROW LEVEL SECURITY;
CREATE POLICY nagruzka_read ON nagruzka FOR SELECT USING (stavrel_sees_place(workspaceid));
CREATE POLICY nagruzka_add ON nagruzka FOR INSERT WITH CHECK (stavrel_place_is_own(workspaceid));
CREATE POLICY nagruzka_change ON nagruzka FOR UPDATE USING (stavrel_place_is_own(workspaceid))
    WITH CHECK (stavrel_place_is_own(workspaceid));
CREATE POLICY nagruzka_remove ON nagruzka FOR DELETE USING (stavrel_place_is_own(workspaceid));

ALTER TABLE confngrbks ENABLE ROW LEVEL SECURITY;
CREATE POLICY confngrbks_read ON confngrbks FOR SELECT USING (stavrel_sees_workload(ngrid));
CREATE POLICY confngrbks_add ON confngrbks FOR INSERT WITH CHECK (stavrel_workload_is_own(ngrid));
CREATE POLICY confngrbks_change ON confngrbks FOR UPDATE USING (stavrel_workload_is_own(ngrid))
    WITH CHECK (stavrel_workload_is_own(ngrid));
CREATE POLICY confngrbks_remove ON confngrbks FOR DELETE USING (stavrel_workload_is_own(ngrid));

-- The person-level records, all by one rule; a person reached by recognition keeps them as his
-- own district entered them (the trigger says why when it refuses).
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['teacherspecialnosts', 'teachercurses', 'teacherattestations', 'teacherawards'] LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('CREATE POLICY %I ON %I FOR SELECT USING (stavrel_sees_worker(teacherid))', t || '_read', t);
        EXECUTE format('CREATE POLICY %I ON %I FOR INSERT WITH CHECK (stavrel_sees_worker(teacherid))', t || '_add', t);
        EXECUTE format('CREATE POLICY %I ON %I FOR UPDATE USING (stavrel_sees_worker(teacherid))'
                       ' WITH CHECK (stavrel_sees_worker(teacherid))', t || '_change', t);
        EXECUTE format('CREATE POLICY %I ON %I FOR DELETE USING (stavrel_sees_worker(teacherid))', t || '_remove', t);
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

-- ---- Workers as the login sees them ---------------------------------------------------------------
-- The persons the login sees (the reading rule of teachers, stavrel_sees_worker, applied as the
-- login), the age worked out
-- from the birth date. Written through, the statements reach teachers as the login, under its
-- policies; updates go to teachers itself. Being the table's own rule rather than a filter of
-- the view, a statement that names one worker by a join reaches him through the key instead of
-- weighing every worker first.
CREATE VIEW vteachers WITH (security_invoker = true) AS
    SELECT t.id, t.surname, t.name, t.fname, t.sex, t.dtb, t.educationid,
           extract(year FROM age(current_date, t.dtb))::integer AS teacherage,
           t.adress, t.phone, t.primechanie
      FROM teachers t;

CREATE FUNCTION vteachers_write() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM public.teachers WHERE id = OLD.id;
        IF FOUND THEN RETURN OLD; END IF;
        RETURN NULL;
    END IF;
    INSERT INTO public.teachers (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie)
    VALUES (coalesce(NEW.id, nextval('public.teachers_id_seq')), coalesce(NEW.surname, ''), coalesce(NEW.name, ''),
            coalesce(NEW.fname, ''), NEW.sex, NEW.dtb, NEW.educationid, coalesce(NEW.teacherage, 0), NEW.adress,
            NEW.phone, NEW.primechanie)
    RETURNING id INTO NEW.id;
    RETURN NEW;
END
$$;
CREATE TRIGGER vteachers_write INSTEAD OF INSERT OR DELETE ON vteachers
    FOR EACH ROW EXECUTE FUNCTION vteachers_write();

-- One row per place of work per academic year of the workers the login sees: the places at its
-- institutions, and rows with no place (and no year when he has none) for a worker who has no
-- place of work yet and whom the login sees (stavrel_sees_creator). Such a worker has no year at all or a year without a place: the few found
-- so, by two anti-joins over ids alone, are the only ones asked whether any year of theirs has a
-- place (rather than joining every year to its places to weigh every worker against them).
CREATE VIEW vworkers WITH (security_barrier = true) AS
    SELECT w.id AS idws, t.surname, t.name, t.fname, t.dtb,
           extract(year FROM age(current_date, t.dtb))::integer AS teacherage,
           y.acyear, y.acyb, y.acye, e.nameedinst, r.region, e.id AS idei, y.id AS idtacy, t.id
      FROM stavrel_own_institutions o
      JOIN edinstitutes e ON e.id = o.id
      JOIN regions r ON r.id = e.regionid
      JOIN workspaces w ON w.scoollid = e.id
      JOIN tacyear y ON y.id = w.idtacyear
      JOIN teachers t ON t.id = y.idteacher
    UNION ALL
    SELECT NULL::integer, t.surname, t.name, t.fname, t.dtb,
           extract(year FROM age(current_date, t.dtb))::integer,
           y.acyear, y.acyb, y.acye, NULL::varchar(500), NULL::varchar(255), NULL::integer, y.id, t.id
      FROM teachers t
      LEFT JOIN tacyear y ON y.idteacher = t.id
     WHERE t.id IN (SELECT t3.id FROM teachers t3 WHERE NOT EXISTS (SELECT 1 FROM tacyear y3 WHERE y3.idteacher = t3.id)
                    UNION
                    SELECT y3.idteacher FROM tacyear y3
                     WHERE NOT EXISTS (SELECT 1 FROM workspaces w3 WHERE w3.idtacyear = y3.id))
       AND NOT EXISTS (SELECT 1 FROM tacyear y2 JOIN workspaces w2 ON w2.idtacyear = y2.id WHERE y2.idteacher = t.id)
       AND (stavrel_is_admin() OR stavrel_sees_creator(t.creator));

-- The positions and the subjects of a worker at one institution over the academic years from
-- first to last, each as one text; the workers list shows them beside every row, so they are
-- called once per row of it. A login that sees the institution sees the worker's places there:
-- the texts are made with the owner's rights from his places at that institution (the tables'
-- reading rules, asked about every row, cost many times the answer), and an institution the
-- login does not see gets no answer. The rule is written out, the privileged logins asked first:
-- the outer functions are plain expressions that the list's statement takes in, and each of the
-- inner ones answers only the logins of its kind.
CREATE FUNCTION stavrel_positions_for_all(teacher integer, firstyear integer, lastyear integer, ei integer)
    RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT string_agg(DISTINCT d.dolzhnost, ', ')
      FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
      JOIN public.dolzhnosts d ON d.id = w.dolzhnostid
     WHERE y.idteacher = teacher AND y.acyb >= firstyear AND y.acye <= lastyear AND w.scoollid = ei
       AND pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER')
$$;

CREATE FUNCTION stavrel_positions_for_own(teacher integer, firstyear integer, lastyear integer, ei integer)
    RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT string_agg(DISTINCT d.dolzhnost, ', ')
      FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
      JOIN public.dolzhnosts d ON d.id = w.dolzhnostid
     WHERE y.idteacher = teacher AND y.acyb >= firstyear AND y.acye <= lastyear AND w.scoollid = ei
       AND EXISTS (SELECT 1 FROM public.loginrights r
                    WHERE r.login = session_user
                      AND (r.idei = ei OR r.regionid = (SELECT e.regionid FROM public.edinstitutes e WHERE e.id = ei)))
$$;

CREATE FUNCTION "GetDolzhnostsFromWS"(teacher integer, firstyear integer, lastyear integer, ei integer) RETURNS text
    LANGUAGE sql STABLE
AS $$
    SELECT CASE WHEN pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER')
                THEN public.stavrel_positions_for_all(teacher, firstyear, lastyear, ei)
                ELSE public.stavrel_positions_for_own(teacher, firstyear, lastyear, ei) END
$$;

CREATE FUNCTION stavrel_subjects_for_all(teacher integer, firstyear integer, lastyear integer, ei integer)
    RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT string_agg(DISTINCT p.predmet, ', ')
      FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
      JOIN public.nagruzka n ON n.workspaceid = w.id JOIN public.predmets p ON p.id = n.predmetid
     WHERE y.idteacher = teacher AND y.acyb >= firstyear AND y.acye <= lastyear AND w.scoollid = ei
       AND pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER')
$$;

CREATE FUNCTION stavrel_subjects_for_own(teacher integer, firstyear integer, lastyear integer, ei integer)
    RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT string_agg(DISTINCT p.predmet, ', ')
      FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
      JOIN public.nagruzka n ON n.workspaceid = w.id JOIN public.predmets p ON p.id = n.predmetid
     WHERE y.idteacher = teacher AND y.acyb >= firstyear AND y.acye <= lastyear AND w.scoollid = ei
       AND EXISTS (SELECT 1 FROM public.loginrights r
                    WHERE r.login = session_user
                      AND (r.idei = ei OR r.regionid = (SELECT e.regionid FROM public.edinstitutes e WHERE e.id = ei)))
$$;

CREATE FUNCTION "GetPredmetsFromNagruzka"(teacher integer, firstyear integer, lastyear integer, ei integer) RETURNS text
    LANGUAGE sql STABLE
AS $$
    SELECT CASE WHEN pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER')
                THEN public.stavrel_subjects_for_all(teacher, firstyear, lastyear, ei)
                ELSE public.stavrel_subjects_for_own(teacher, firstyear, lastyear, ei) END
$$;

-- The views of workers are read; vteachers also takes inserts and deletes (through its trigger,
-- under the login's policies). Nothing writes through them with the owner's rights.
GRANT SELECT ON vworkers TO PUBLIC;
GRANT SELECT, INSERT, DELETE ON vteachers TO PUBLIC;

-- ---- Data-collection forms -------------------------------------------------------------------
-- A template is a workbook (a zlib stream) with its bare file name, a note and a deadline; its
-- name is unique. Assigned to an institution it becomes that institution's form: one form per
-- template and institution, with its state (consts of type 'xmlstate') and, once a filled
-- workbook was loaded, its values document (a zlib stream). The database keeps dtmchange and
-- the creator of a template.
CREATE SEQUENCE shablonsxls_id_seq;
CREATE TABLE shablonsxls (
    id          integer PRIMARY KEY DEFAULT nextval('shablonsxls_id_seq'),
    nameshablon varchar(500) NOT NULL UNIQUE,
    filexls     bytea,
    filename    varchar(255) NOT NULL,
    addinf      varchar(2000),
    dtmchange   timestamp NOT NULL DEFAULT now(),
    dodate      timestamp,
    username    varchar(64) NOT NULL DEFAULT session_user
);
ALTER SEQUENCE shablonsxls_id_seq OWNED BY shablonsxls.id;

-- A template still assigned to an institution refuses to go: its forms would go with it.
CREATE SEQUENCE formsxml_id_seq;
CREATE TABLE formsxml (
    id        integer PRIMARY KEY DEFAULT nextval('formsxml_id_seq'),
    idshablon integer NOT NULL REFERENCES shablonsxls (id),
    filexml   bytea,
    idei      integer NOT NULL REFERENCES edinstitutes (id),
    addinf    varchar(2000) NOT NULL DEFAULT '',
    dtmchange timestamp NOT NULL DEFAULT now(),
    idstate   integer NOT NULL REFERENCES consts (id),
    UNIQUE (idshablon, idei)
);
ALTER SEQUENCE formsxml_id_seq OWNED BY formsxml.id;
CREATE INDEX formsxml_idei_idx ON formsxml (idei);
CREATE INDEX formsxml_idstate_idx ON formsxml (idstate);

-- The creator is the login that inserted the template, whatever the statement says, and stays
-- so; only the owner, who may load templates for others, is taken at its word.
CREATE FUNCTION shablonsxls_keep() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    owner boolean := pg_has_role(session_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE');
BEGIN
    NEW.dtmchange := now();
    IF TG_OP = 'INSERT' THEN
        IF NOT owner OR NEW.username IS NULL THEN
            NEW.username := session_user;
        END IF;
    ELSIF NOT owner THEN
        NEW.username := OLD.username;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER shablonsxls_keep BEFORE INSERT OR UPDATE ON shablonsxls
    FOR EACH ROW EXECUTE FUNCTION shablonsxls_keep();

CREATE FUNCTION formsxml_changed() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    NEW.dtmchange := now();
    RETURN NEW;
END
$$;
CREATE TRIGGER formsxml_changed BEFORE INSERT OR UPDATE ON formsxml
    FOR EACH ROW EXECUTE FUNCTION formsxml_changed();

-- Every login reads the templates and adds its own; a template changes or goes only by its
-- creator or an admin. Forms are read, assigned, changed and removed only for the institutions
-- the login works with.
ALTER TABLE shablonsxls ENABLE ROW LEVEL SECURITY;
CREATE POLICY shablonsxls_read ON shablonsxls FOR SELECT USING (true);
CREATE POLICY shablonsxls_add ON shablonsxls FOR INSERT WITH CHECK (true);
CREATE POLICY shablonsxls_change ON shablonsxls FOR UPDATE
    USING (username = session_user OR stavrel_is_admin()) WITH CHECK (true);
CREATE POLICY shablonsxls_remove ON shablonsxls FOR DELETE USING (username = session_user OR stavrel_is_admin());

ALTER TABLE formsxml ENABLE ROW LEVEL SECURITY;
CREATE POLICY formsxml_read ON formsxml FOR SELECT USING (stavrel_sees_institution(idei));
CREATE POLICY formsxml_add ON formsxml FOR INSERT WITH CHECK (stavrel_sees_institution(idei));
CREATE POLICY formsxml_change ON formsxml FOR UPDATE USING (stavrel_sees_institution(idei))
    WITH CHECK (stavrel_sees_institution(idei));
CREATE POLICY formsxml_remove ON formsxml FOR DELETE USING (stavrel_sees_institution(idei));

-- The templates with their creator; inserts, updates and deletes pass to the table under the
-- login's policies.
CREATE VIEW vshablonsxls WITH (security_invoker = true) AS
    SELECT id, nameshablon, filexls, filename, addinf, dtmchange, dodate, username FROM shablonsxls;

-- The forms the login may see with their template's deadline. Inserts and deletes go to
-- formsxml as the login; an insert never carries a values document (only the loading of a
-- filled workbook stores one). Updates go to formsxml itself.
CREATE VIEW vformsxml WITH (security_invoker = true) AS
    SELECT f.id, f.idshablon, f.filexml, f.idei, f.addinf, f.dtmchange, f.idstate, s.dodate
      FROM formsxml f JOIN shablonsxls s ON s.id = f.idshablon;

CREATE FUNCTION vformsxml_write() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM public.formsxml WHERE id = OLD.id;
        IF FOUND THEN RETURN OLD; END IF;
        RETURN NULL;
    END IF;
    INSERT INTO public.formsxml (id, idshablon, idei, addinf, idstate)
    VALUES (coalesce(NEW.id, nextval('public.formsxml_id_seq')), NEW.idshablon, NEW.idei, coalesce(NEW.addinf, ''),
            NEW.idstate)
    RETURNING id, dtmchange INTO NEW.id, NEW.dtmchange;
    NEW.filexml := NULL;
    RETURN NEW;
END
$$;
CREATE TRIGGER vformsxml_write INSTEAD OF INSERT OR DELETE ON vformsxml
    FOR EACH ROW EXECUTE FUNCTION vformsxml_write();

GRANT SELECT, INSERT, UPDATE, DELETE ON shablonsxls, vshablonsxls, formsxml, vformsxml TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE shablonsxls_id_seq, formsxml_id_seq TO PUBLIC;

-- ---- Gifted pupils ----------------------------------------------------------------------------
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

CREATE SEQUENCE od_students_id_seq;
CREATE TABLE od_students (
    id       integer PRIMARY KEY DEFAULT nextval('od_students_id_seq'),
    surname  varchar(100) NOT NULL,
    name     varchar(100) NOT NULL,
    fname    varchar(100) NOT NULL,
    borndate date,
    address  varchar(500)
);
ALTER SEQUENCE od_students_id_seq OWNED BY od_students.id;
CREATE INDEX od_students_person_idx ON od_students (surname, name, fname, borndate);

-- concurs is never NULL: lists of events without participations are built with "not in" over it,
-- which one NULL would empty. The group (ingroup) is optional; lastdtm is the time of the row's
-- last change, kept here whatever a statement says.
CREATE SEQUENCE od_diplommanage_id_seq;
CREATE TABLE od_diplommanage (
    id         integer PRIMARY KEY DEFAULT nextval('od_diplommanage_id_seq'),
    student    integer NOT NULL REFERENCES od_students (id),
    school     integer NOT NULL REFERENCES edinstitutes (id),
    concurs    integer NOT NULL REFERENCES od_concurses (id),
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
    NEW.lastdtm := localtimestamp(0);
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

-- A pupil the login may change or delete: it works with every institution where he takes part in
-- an event of the current or a later academic year (older participations elsewhere do not
-- count, so a pupil who moved is kept by his new school). A participation of its own added
-- meanwhile unlocks nothing.
CREATE FUNCTION stavrel_may_change_pupil(st integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR NOT EXISTS (SELECT 1 FROM public.od_diplommanage d JOIN public.od_concurses c ON c.id = d.concurs
                        WHERE d.student = st AND c.date >= make_date(public.stavrel_current_acyb(), 9, 1)
                          AND NOT public.stavrel_sees_institution(d.school))
$$;

-- Whether a place of work is at an institution the login works with: a mentor is named only from
-- those.
CREATE FUNCTION stavrel_may_name_mentor(ws integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT public.stavrel_place_is_own(ws) $$;

-- "fgetstgroup": the participation's group as text, '' without one.
CREATE FUNCTION fgetstgroup(dm integer) RETURNS text
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT coalesce((SELECT d.ingroup::text FROM public.od_diplommanage d WHERE d.id = dm), '') $$;

-- "fgetnastavnik": the mentor's surname and initials ("Петрова А.И."), '' without a mentor. The
-- winners lists of every login show it, so it reads the worker with the owner's rights and gives
-- nothing else of him.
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
                      WHERE m.diplom = dm), '')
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

ALTER TABLE od_teachermanage ENABLE ROW LEVEL SECURITY;
CREATE POLICY od_teachermanage_read ON od_teachermanage FOR SELECT USING (true);
CREATE POLICY od_teachermanage_add ON od_teachermanage FOR INSERT
    WITH CHECK (stavrel_sees_institution(stavrel_participation_school(diplom)) AND stavrel_may_name_mentor(idtws));
CREATE POLICY od_teachermanage_change ON od_teachermanage FOR UPDATE
    USING (stavrel_sees_institution(stavrel_participation_school(diplom)))
    WITH CHECK (stavrel_sees_institution(stavrel_participation_school(diplom)) AND stavrel_may_name_mentor(idtws));
CREATE POLICY od_teachermanage_remove ON od_teachermanage FOR DELETE
    USING (stavrel_sees_institution(stavrel_participation_school(diplom)));

ALTER TABLE od_students ENABLE ROW LEVEL SECURITY;
CREATE POLICY od_students_read ON od_students FOR SELECT USING (true);
CREATE POLICY od_students_add ON od_students FOR INSERT WITH CHECK (true);
CREATE POLICY od_students_change ON od_students FOR UPDATE USING (stavrel_may_change_pupil(id)) WITH CHECK (true);
CREATE POLICY od_students_remove ON od_students FOR DELETE USING (stavrel_may_change_pupil(id));

-- The pupils the login works with: those with a participation at one of its institutions, and
-- those without any participation yet. Written through, the statements meet the policies of
-- od_students as the login.
CREATE VIEW vod_students WITH (security_barrier = true, security_invoker = true) AS
    SELECT s.id, s.surname, s.name, s.fname, s.borndate, s.address
      FROM od_students s
     WHERE stavrel_works_with_pupil(s.id);

-- The workers as the gifted-pupils program names them, under the login's policies on teachers.
CREATE VIEW vtchs WITH (security_invoker = true) AS
    SELECT t.id, t.surname AS snm, t.name AS nm, t.fname AS fnm FROM teachers t;

GRANT SELECT, INSERT, UPDATE, DELETE ON od_concurs_type, od_concurs_levels, od_diplomtype, od_predmet, od_concurses,
    od_students, od_diplommanage, od_teachermanage TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE od_concurs_type_id_seq, od_concurs_levels_id_seq, od_diplomtype_id_seq,
    od_predmet_id_seq, od_concurses_id_seq, od_students_id_seq, od_diplommanage_id_seq, od_teachermanage_id_seq TO PUBLIC;
GRANT SELECT, UPDATE, DELETE ON vod_students TO PUBLIC;
GRANT SELECT ON vtchs TO PUBLIC;
