-- Reference directories: school subjects, kinds of education, authors and textbooks, kinds of
-- award, positions, places of courses, qualification categories, specialities and districts.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Each directory has its key from <table>_id_seq, also the column's default: the table
-- classes insert with a number they take from the sequence, the one-field editor without one.
-- A row still referenced cannot be deleted (the programs show that failure as such).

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

-- The rows a new record gets until a value is chosen ("не указано": an award's kind, a course's
-- place, an attestation's category, an event's subject) belong to the system: deleted, every
-- district's next new record of that kind would fail; renamed or put back under another name,
-- every record left unchosen would read as that value. Only the owner changes them.
CREATE FUNCTION stavrel_keep_fixed_row() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF OLD.id = TG_ARGV[0]::integer
       AND NOT public.stavrel_owns_table(TG_RELID) THEN
        RAISE EXCEPTION 'Запись «%» справочника задана системой и не изменяется', OLD.id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER awards_keep_fixed BEFORE UPDATE OR DELETE ON awards
    FOR EACH ROW EXECUTE FUNCTION stavrel_keep_fixed_row('1');
CREATE TRIGGER spacecurses_keep_fixed BEFORE UPDATE OR DELETE ON spacecurses
    FOR EACH ROW EXECUTE FUNCTION stavrel_keep_fixed_row('1');
CREATE TRIGGER qualcategories_keep_fixed BEFORE UPDATE OR DELETE ON qualcategories
    FOR EACH ROW EXECUTE FUNCTION stavrel_keep_fixed_row('-1');

-- What a login adds to the directories in a day is bounded (stavrel_bound_rows).
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['predmets', 'educations', 'authors', 'awards', 'dolzhnosts', 'spacecurses', 'qualcategories',
                             'specialities', 'books', 'confbooksauthors'] LOOP
        EXECUTE format('CREATE TRIGGER %I BEFORE INSERT ON %I FOR EACH ROW EXECUTE FUNCTION stavrel_bound_rows(%L)',
                       t || '_bound', t, 'directory_rows_per_day');
    END LOOP;
END
$$;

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
