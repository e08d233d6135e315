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
CREATE FUNCTION stavrel_is_admin() RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT pg_has_role(session_user, 'stavrel_admins', 'MEMBER') $$;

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

-- Whether the login may add institutions: admins and logins holding a district.
CREATE FUNCTION stavrel_holds_district() RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.loginrights r WHERE r.login = session_user AND r.regionid IS NOT NULL)
$$;

ALTER TABLE loginrights ENABLE ROW LEVEL SECURITY;
CREATE POLICY loginrights_read ON loginrights FOR SELECT USING (login = session_user OR stavrel_is_admin());
CREATE POLICY loginrights_admins ON loginrights FOR ALL TO stavrel_admins USING (true) WITH CHECK (true);

-- Every login reads the directory of institutions; it changes and deletes only the institutions
-- it works with (a changed row may leave its sight: moved to another district), and adds them
-- only when it holds a district.
ALTER TABLE edinstitutes ENABLE ROW LEVEL SECURITY;
CREATE POLICY edinstitutes_read ON edinstitutes FOR SELECT USING (true);
CREATE POLICY edinstitutes_add ON edinstitutes FOR INSERT WITH CHECK (stavrel_holds_district());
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
