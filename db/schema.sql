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
