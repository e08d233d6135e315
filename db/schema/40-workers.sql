-- Workers and their records; who may see and change them (the access rules, asked by the
-- tables' row-level security) and the identification of a person stored by another district.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- A worker is stored once in the region. Below him: his academic years, in each year his places
-- of work, at each place his workload, and the textbooks of each workload; beside them his
-- specialities, courses, attestations and awards. A year, a place of work and a workload take
-- what hangs below them along when deleted; directories and institutions still named refuse.
-- A person's own values are never NULL but the birth date he may lack (datebirth, which no
-- program writes) and his kind of education: an empty text is ''. No index and no planner
-- statistics are kept on them (see the reading rule below: a login's own conditions must learn
-- nothing of rows it may not read). vis holds who sees the row, kept by the owner's triggers.
--
-- A record table has an index on its id and on the key of its parent (the person, the year, the
-- place, the workload: the card reads a person's records by it), and on nothing else a login may
-- compare (the years and the places keep their person's vis too, with an index that only their
-- reading rule uses, see the rules below): PostgreSQL narrows a scan by the conditions an index
-- answers before it asks the row's rule, so two indexes together (or one over two columns) would
-- count the hidden rows that hold a given person and a given value at once, which is the value. A reference to a
-- directory is checked without an index when the directory's row goes (rarely, by the owner's
-- key check), and a key that must stay unique over more columns, or that the owner's readers
-- look rows up by (the institution of a place of work), is kept on stavrel_owner_key of them,
-- which narrows nothing for a login.
CREATE SEQUENCE teachers_id_seq;
CREATE TABLE teachers (
    id          integer PRIMARY KEY DEFAULT nextval('teachers_id_seq'),
    surname     varchar(100) NOT NULL DEFAULT '',
    name        varchar(100) NOT NULL DEFAULT '',
    fname       varchar(100) NOT NULL DEFAULT '',
    sex         varchar(8) NOT NULL DEFAULT '',
    datebirth   date,
    dtb         date NOT NULL,
    educationid integer REFERENCES educations (id),
    teacherage  integer NOT NULL DEFAULT 0,
    adress      varchar(500) NOT NULL DEFAULT '',
    phone       varchar(100) NOT NULL DEFAULT '',
    primechanie text NOT NULL DEFAULT '',
    creator     varchar(64),
    vis         text[] NOT NULL DEFAULT '{*}'
);
-- The owner's writers find the persons a login stored (when its rights change) by this index,
-- which a login's own condition on the creator does not use (stavrel_owner_key), and of which the
-- planner keeps no statistics either.
CREATE FUNCTION stavrel_owner_key(v text) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT v || '' $$;
CREATE INDEX teachers_creator_idx ON teachers (stavrel_owner_key(creator));
ALTER INDEX teachers_creator_idx ALTER COLUMN 1 SET STATISTICS 0;
ALTER SEQUENCE teachers_id_seq OWNED BY teachers.id;
CREATE SEQUENCE tacyear_id_seq;
CREATE TABLE tacyear (
    id        integer PRIMARY KEY DEFAULT nextval('tacyear_id_seq'),
    idteacher integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    acyear    varchar(32) NOT NULL,
    acyb      integer NOT NULL,
    acye      integer NOT NULL,
    exped     numeric(6,2) NOT NULL DEFAULT 0,
    retstazh  boolean NOT NULL DEFAULT false,
    retage    boolean NOT NULL DEFAULT false,
    vis       text[] NOT NULL DEFAULT '{}'
);
ALTER SEQUENCE tacyear_id_seq OWNED BY tacyear.id;
-- A person has one record of an academic year: of two saves that both looked for it, found
-- none and add it, the second waits for the first and then fails on this key (23505).
-- Covering: a worker's years are read from its index alone (the workers list asks for every row).
CREATE UNIQUE INDEX tacyear_idteacher_year_key ON tacyear (idteacher, stavrel_owner_key(acyb), stavrel_owner_key(acye))
    INCLUDE (id);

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
    dtmins      timestamp NOT NULL DEFAULT now(),
    vis         text[] NOT NULL DEFAULT '{}'
);
ALTER SEQUENCE workspaces_id_seq OWNED BY workspaces.id;
-- Covering: a year's places, with their institutions and positions, from the index alone.
CREATE INDEX workspaces_idtacyear_idx ON workspaces (idtacyear) INCLUDE (scoollid, dolzhnostid, id);
-- An institution's places, for the owner's readers (the workers list, the keys' upkeep) only: a
-- login's condition on the institution, joined to one on the place or the year by two indexes,
-- would count the hidden places of a year at the institution, which is where a hidden person
-- works.
CREATE INDEX workspaces_scoollid_idx ON workspaces (stavrel_owner_key(scoollid));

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

CREATE SEQUENCE confngrbks_id_seq;
CREATE TABLE confngrbks (
    id     integer PRIMARY KEY DEFAULT nextval('confngrbks_id_seq'),
    ngrid  integer NOT NULL REFERENCES nagruzka (id) ON DELETE CASCADE,
    bookid integer NOT NULL REFERENCES books (id)
);
ALTER SEQUENCE confngrbks_id_seq OWNED BY confngrbks.id;
CREATE INDEX confngrbks_ngrid_idx ON confngrbks (ngrid);

CREATE SEQUENCE teacherspecialnosts_id_seq;
CREATE TABLE teacherspecialnosts (
    id            integer PRIMARY KEY DEFAULT nextval('teacherspecialnosts_id_seq'),
    teacherid     integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    specialnostid integer NOT NULL REFERENCES specialities (id)
);
ALTER SEQUENCE teacherspecialnosts_id_seq OWNED BY teacherspecialnosts.id;
CREATE INDEX teacherspecialnosts_teacherid_idx ON teacherspecialnosts (teacherid);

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

CREATE SEQUENCE teacherawards_id_seq;
CREATE TABLE teacherawards (
    id        integer PRIMARY KEY DEFAULT nextval('teacherawards_id_seq'),
    teacherid integer NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    awardid   integer NOT NULL REFERENCES awards (id),
    yearaw    integer NOT NULL
);
ALTER SEQUENCE teacherawards_id_seq OWNED BY teacherawards.id;
CREATE INDEX teacherawards_teacherid_idx ON teacherawards (teacherid);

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
-- login may make in an hour and in a day (found or not); how many rows it may add in a day to the
-- connection log (a program adds one as it starts) and to the directories (stavrel_bound_rows).
CREATE TABLE stavrel_settings (
    name  varchar(64) PRIMARY KEY,
    value integer NOT NULL
);
INSERT INTO stavrel_settings (name, value) VALUES
    ('identifications_per_hour', 300),
    ('identifications_per_day', 1000),
    ('connections_per_day', 500),
    ('directory_rows_per_day', 2000);

-- The academic year now running (it starts in September), by the server's date.
CREATE FUNCTION stavrel_current_acyb() RETURNS integer
    LANGUAGE sql STABLE
AS $$
    SELECT extract(year FROM today)::integer - CASE WHEN extract(month FROM today) < 9 THEN 1 ELSE 0 END
      FROM (SELECT public.stavrel_local_time(now())::date AS today) d
$$;

-- ---- Who sees a worker ---------------------------------------------------------------------
-- A worker, with every record of him, is seen by the privileged logins; by the logins that work
-- with an institution of one of his places of work; by the logins that recognised him by his
-- identifying data ("GetIdTeacher": the only way to reach a person stored elsewhere) while they
-- hold some right; and, while he has no place of work, by the login that stored him and by the
-- logins that share a district or an institution with it (a school enters a new worker before
-- his places; a worker the owner loaded, by the privileged logins only).
--
-- The rule is kept as keys. A person's row holds in vis, kept by the owner's triggers below: '*';
-- 'p<his id>'; 'i<institution>' and 'r<its district>' for each institution of his places of
-- work; and while he has no place of work, 'c<creator>' with the keys of the creator's rights
-- ('i<institution>' 'r<its district>' for an institution, 'r<district>' 'x<district>' for a
-- district) and 'n', which no login holds. A login holds '*' when privileged, otherwise
-- 'c<login>', 'r<district>' for each district and 'i<institution>' 'x<its district>' for each
-- institution it holds; and while it holds some right, the persons it recognised. A recognition
-- thus changes what the login holds, read from its own rows, and no key of the person: it writes
-- none of his rows, which another district's login may be changing (a row written stays locked
-- until the transaction ends, and a program may keep its transaction open). The row is seen when
-- the two share a key, or when its 'p<person>' is one the login recognised, asked only of a row
-- the keys do not let through (a login may recognise thousands, and the keys are compared with
-- every row a scan meets). So the reading rule of teachers is one comparison of two arrays, the
-- login's computed once per statement, and that of every other record of a worker the same
-- comparison for the record's person: his years and places keep a copy of his keys (the lists
-- read them in bulk), the other records find him through their parents. What the rules do for a
-- row does not depend on the row's values, and they are asked before a login's own comparisons
-- on them (which PostgreSQL, taking them for harmless, would otherwise put first; see the rules
-- below). The persons, the years and the places have an index on their keys that the rule itself
-- uses, so that a login's scan of them reads its own rows rather than the region's; the rows of
-- the persons it recognised the scan finds by the person (or the year) they belong to.

-- The keys each login's rights give it (r<district>, i<institution>, x<its district>), kept by the
-- triggers of the rights and of the institutions: the rules of the records ask for the login's
-- keys once a row, and find them here by one probe. The owner's alone.
CREATE TABLE stavrel_keyring (
    login  varchar(64) PRIMARY KEY,
    rights text[] NOT NULL
);
ALTER TABLE stavrel_keyring ENABLE ROW LEVEL SECURITY;

CREATE FUNCTION stavrel_refresh_keyring(logins text[]) RETURNS void
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    DELETE FROM public.stavrel_keyring k WHERE k.login = ANY (logins);
    INSERT INTO public.stavrel_keyring (login, rights)
    SELECT s.login, array_agg(DISTINCT s.x)
      FROM (SELECT r.login, 'r' || r.regionid AS x FROM public.loginrights r
             WHERE r.login = ANY (logins) AND r.regionid IS NOT NULL
            UNION ALL
            SELECT r.login, unnest(ARRAY['i' || e.id, 'x' || e.regionid]) FROM public.loginrights r
              JOIN public.edinstitutes e ON e.id = r.idei
             WHERE r.login = ANY (logins)) s
     GROUP BY s.login;
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_refresh_keyring(text[]) FROM PUBLIC;

-- The persons the connected login recognised, as keys (read from its own rows, its recognitions of
-- this transaction included); and whether it recognised the person of a row's keys, asked by the
-- rules of the records for a row whose keys do not meet the login's others. Not counted in the
-- statistics of the tables, which every login reads: a login's statements would show how many
-- persons it recognised (see "GetIdTeacher").
CREATE FUNCTION stavrel_recognised_keys() RETURNS text[]
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    RETURN ARRAY(SELECT 'p' || i.teacherid FROM public.identifiedteachers i WHERE i.login = session_user ORDER BY i.teacherid);
END
$$;
CREATE FUNCTION stavrel_recognises(keys text[]) RETURNS boolean
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    person integer := (SELECT min(substr(k, 2)::integer) FROM unnest(keys) k WHERE left(k, 1) = 'p');
BEGIN
    RETURN EXISTS (SELECT 1 FROM public.identifiedteachers i WHERE i.login = session_user AND i.teacherid = person)
           AND EXISTS (SELECT 1 FROM public.stavrel_keyring r WHERE r.login = session_user AND cardinality(r.rights) > 0);
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_recognised_keys(), stavrel_recognises(text[]) FROM PUBLIC;

-- The keys of the connected login (recognitions: whether its recognitions count; the list of
-- workers without a place of work leaves them out). PL/pgSQL keeps the plan of its statement for
-- the session: a view asks it once per column it masks.
CREATE FUNCTION stavrel_login_keys(recognitions boolean DEFAULT true) RETURNS text[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    rights text[];
BEGIN
    IF pg_has_role(session_user, 'stavrel_admins', 'MEMBER') THEN
        RETURN ARRAY['*'];
    END IF;
    SELECT k.rights INTO rights FROM public.stavrel_keyring k WHERE k.login = session_user;
    rights := coalesce(rights, '{}');
    RETURN ARRAY['c' || session_user] || rights
           || CASE WHEN recognitions AND cardinality(rights) > 0 THEN public.stavrel_recognised_keys() ELSE '{}'::text[] END;
END
$$;

-- The persons the connected login recognised while it holds some right, by id; the same as
-- the keys of a JSON object ('p<person>'), which a row's keys are looked up in; and their
-- academic years. Asked by the rules only of a row its other keys do not let through, and by a
-- scan that looks its rows up: the rules name them as subqueries, which PostgreSQL runs once a
-- statement, when it first needs them, and never while it plans.
CREATE FUNCTION stavrel_login_recognised() RETURNS SETOF integer
    LANGUAGE plpgsql STABLE SECURITY DEFINER ROWS 100
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM public.stavrel_keyring k WHERE k.login = session_user AND cardinality(k.rights) > 0) THEN
        RETURN QUERY SELECT substr(k, 2)::integer FROM unnest(public.stavrel_recognised_keys()) k;
    END IF;
END
$$;
CREATE FUNCTION stavrel_login_recognitions() RETURNS jsonb
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT jsonb_object_agg('p' || p, true) FROM public.stavrel_login_recognised() p $$;
CREATE FUNCTION stavrel_login_recognised_years() RETURNS SETOF integer
    LANGUAGE sql STABLE SECURITY DEFINER ROWS 300
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT y.id FROM public.tacyear y WHERE y.idteacher IN (SELECT public.stavrel_login_recognised()) $$;

-- The keys a person without a place of work holds for the login that stored him (its rights are
-- read with the owner's rights: only the owner's triggers ask).
CREATE FUNCTION stavrel_creator_keys(creator varchar) RETURNS text[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT CASE WHEN creator IS NULL THEN '{}'::text[]
                ELSE ARRAY['c' || creator]
                     || coalesce((SELECT array_agg(DISTINCT x)
                                    FROM (SELECT unnest(ARRAY['r' || r.regionid, 'x' || r.regionid]) AS x
                                            FROM public.loginrights r WHERE r.login = creator AND r.regionid IS NOT NULL
                                          UNION ALL
                                          SELECT unnest(ARRAY['i' || e.id, 'r' || e.regionid]) FROM public.loginrights r
                                            JOIN public.edinstitutes e ON e.id = r.idei
                                           WHERE r.login = creator) s), '{}') END
$$;

-- The keys of these persons' rows as the tables now hold them, all at once (a load of many
-- places of work asks for many persons). 'n' marks a person without a place of work: the list of
-- workers finds the few such persons the login sees by it. Nothing a login recognises counts.
CREATE FUNCTION stavrel_persons_keys(ids integer[]) RETURNS TABLE (id integer, keys text[])
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    WITH persons AS (SELECT p.id, p.creator FROM public.teachers p WHERE p.id = ANY (ids)),
    placed AS (SELECT y.idteacher AS id, e.id AS ei, e.regionid
                 FROM persons p JOIN public.tacyear y ON y.idteacher = p.id
                 JOIN public.workspaces w ON w.idtacyear = y.id JOIN public.edinstitutes e ON e.id = w.scoollid),
    keys AS (SELECT p.id, unnest(ARRAY['*', 'p' || p.id]) AS k FROM persons p
             UNION ALL SELECT pl.id, 'i' || pl.ei FROM placed pl
             UNION ALL SELECT pl.id, 'r' || pl.regionid FROM placed pl
             UNION ALL SELECT p.id, unnest(ARRAY['n'] || public.stavrel_creator_keys(p.creator)) FROM persons p
                        WHERE NOT EXISTS (SELECT 1 FROM placed pl WHERE pl.id = p.id))
    SELECT k.id, array_agg(DISTINCT k.k ORDER BY k.k) FROM keys k GROUP BY k.id
$$;

-- ---- Keeping the keys while others write ----------------------------------------------------
-- A person's keys and a login's keyring are worked out from rows that other transactions may be
-- changing at the same moment, and a writer finds the persons and logins to refresh through links
-- that another may be adding unseen: a place at the institution it moves, a right to it, a person
-- stored by the login whose rights change. Both sides therefore meet on a stamp of what the link
-- leads to: 'c<login>' stands for a login's rights, 'i<institution>' for its district. Whoever
-- changes that writes the stamp; whoever adds a link through it, or reads it to work out keys,
-- locks it shared; the keys are then read in a later statement. At read committed one waits for
-- the other and then sees what it committed, and readers do not wait for each other (the schools'
-- saves at one institution run side by side). A transaction of repeatable read sees nothing
-- committed after it began, and a shared lock leaves nothing a later writer would fail on: there
-- the readers write the stamp too, and the later of two fails with a serialization failure instead
-- of storing keys worked out from rows no longer there. A writer, though, must find the links that
-- a reader at read committed added meanwhile, which leave it nothing to fail on and which a
-- snapshot taken before the reader's commit does not show: the writers refuse any level but read
-- committed, the programs' own. The owner's alone, granted to nobody; it holds nothing of anyone,
-- so no row rule either (with one, 90-keys.sql would refuse a stamp that another transaction made
-- a moment before, instead of leaving it be).
CREATE TABLE stavrel_key_stamps (
    key text PRIMARY KEY,
    n   bigint NOT NULL DEFAULT 0
);

-- Holds no rows: its lock orders the writers of persons' rows against a change of creators. A
-- statement that changes or deletes a place of work, a year or a person, and every writer of the
-- keys, takes it ROW EXCLUSIVE (which writers share) before any row of a person; the owner's
-- change of a person's creator SHARE ROW EXCLUSIVE. Such a change locks the person's row before
-- its trigger locks his places and years, the order other writers lock them in the other way
-- round; it waits therefore until the writers running have ended, and those that come meanwhile
-- wait for it holding none of the persons' rows. The owner's alone: no login may lock it.
CREATE TABLE stavrel_person_writers ();

-- The order of the locks, so that the keys' writers wait for each other instead of deadlocking:
--   0. stavrel_person_writers, before any row of a person;
--   1. the persons' places of work, then their years, then the persons' rows themselves (all FOR
--      NO KEY UPDATE, which leaves others' references to them free), each in the order of ids;
--   2. the stamps of the logins ('c…'), then those of the institutions ('i…'), in the order of
--      their keys (stavrel_take_stamps: 'c' sorts before 'i').
-- What a writer finds only after taking its stamps (linked meanwhile by those it waited for, who
-- have committed) it locks after them. A statement locks its own rows before its triggers run
-- (the places it changes, the institution it moves), so a place of work a statement changes is
-- locked before the person's other rows. The keys' writers rewrite every year and place of a
-- person they refresh, so they lock those before the person too, and a writer holding the person
-- never waits for one of his places. The worker card's save, which may change several rows of a
-- person, takes them all before its first write (stavrel_lock_worker) and holds none of them
-- while it waits: a statement that holds one and waits for the others never waits for the save.
-- A change of a person's creator locks his row first; stavrel_person_writers keeps it apart.
CREATE FUNCTION stavrel_take_stamps(keys text[], change boolean) RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF change AND current_setting('transaction_isolation') <> 'read committed' THEN
        RAISE EXCEPTION 'Права учётных записей и районы учреждений изменяются в транзакции с уровнем изоляции read committed, а не %: иначе работников, внесённых в это же время, видели бы по прежним правам', current_setting('transaction_isolation')
            USING ERRCODE = 'invalid_transaction_state';
    END IF;
    IF coalesce(cardinality(keys), 0) = 0 THEN
        RETURN;
    END IF;
    INSERT INTO public.stavrel_key_stamps (key)
    SELECT DISTINCT k FROM unnest(keys) k
     WHERE k IS NOT NULL AND NOT EXISTS (SELECT 1 FROM public.stavrel_key_stamps s WHERE s.key = k)
    ON CONFLICT DO NOTHING;
    IF change OR current_setting('transaction_isolation') <> 'read committed' THEN
        PERFORM 1 FROM public.stavrel_key_stamps s WHERE s.key = ANY (keys) ORDER BY s.key FOR NO KEY UPDATE;
        UPDATE public.stavrel_key_stamps s SET n = s.n + 1 WHERE s.key = ANY (keys);
    ELSE
        PERFORM 1 FROM public.stavrel_key_stamps s WHERE s.key = ANY (keys) ORDER BY s.key FOR SHARE;
    END IF;
END
$$;

-- Locks these persons but those already locked, in the order of the locks: their places of work,
-- their years, their rows (as a writer of persons' rows: stavrel_person_writers); returns all of
-- them.
CREATE FUNCTION stavrel_lock_persons(ids integer[], locked integer[] DEFAULT '{}') RETURNS integer[]
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    more integer[] := ARRAY(SELECT DISTINCT u FROM unnest(ids) u WHERE u IS NOT NULL AND NOT u = ANY (locked) ORDER BY u);
BEGIN
    IF cardinality(more) > 0 THEN
        LOCK TABLE public.stavrel_person_writers IN ROW EXCLUSIVE MODE;
        PERFORM 1 FROM public.workspaces w
          WHERE w.idtacyear = ANY (ARRAY(SELECT y.id FROM public.tacyear y WHERE y.idteacher = ANY (more)))
          ORDER BY w.id FOR NO KEY UPDATE;
        PERFORM 1 FROM public.tacyear y WHERE y.idteacher = ANY (more) ORDER BY y.id FOR NO KEY UPDATE;
        PERFORM 1 FROM public.teachers t WHERE t.id = ANY (more) ORDER BY t.id FOR NO KEY UPDATE;
    END IF;
    RETURN ARRAY(SELECT DISTINCT u FROM unnest(locked || ids) u WHERE u IS NOT NULL ORDER BY u);
END
$$;

-- Sets the keys of these persons anew, and of their years and places. They are locked first
-- (their places and years before them), and the keys then read in a statement of their own, so that places two districts add to
-- one person at the same time both count (each sees what the other committed); the years and
-- places take them in later statements, which see those added meanwhile by transactions that
-- held the person (a new year or place refreshes its person).
CREATE FUNCTION stavrel_refresh_persons(ids integer[]) RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF cardinality(ids) = 0 THEN
        RETURN;
    END IF;
    PERFORM stavrel_lock_persons(ids);
    -- Written even when they stay the same: a transaction of repeatable read that read the
    -- person's places before another changed them then fails on the row, instead of writing keys
    -- worked out from places that are no longer all there.
    UPDATE public.teachers t SET vis = k.keys
      FROM public.stavrel_persons_keys(ids) k
     WHERE t.id = k.id;
    -- Each table scanned alone, so that the rows written keep the order they lie in (which a
    -- read without an order gives back).
    UPDATE public.tacyear y SET vis = (SELECT t.vis FROM public.teachers t WHERE t.id = y.idteacher)
     WHERE y.idteacher = ANY (ids) AND y.vis IS DISTINCT FROM (SELECT t.vis FROM public.teachers t WHERE t.id = y.idteacher);
    UPDATE public.workspaces w SET vis = (SELECT y.vis FROM public.tacyear y WHERE y.id = w.idtacyear)
     WHERE w.idtacyear = ANY (ARRAY(SELECT y.id FROM public.tacyear y WHERE y.idteacher = ANY (ids)))
       AND w.vis IS DISTINCT FROM (SELECT y.vis FROM public.tacyear y WHERE y.id = w.idtacyear);
END
$$;

-- A new year or place takes its person's keys as they are (its person's keys are then set anew
-- by the statement's trigger, stavrel_keys_of_years or stavrel_keys_of_places), and so does one
-- moved under another person: what the statement returns is read under them.
CREATE FUNCTION stavrel_copy_keys() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_TABLE_NAME = 'tacyear' THEN
        NEW.vis := coalesce((SELECT t.vis FROM public.teachers t WHERE t.id = NEW.idteacher), '{}');
    ELSE
        NEW.vis := coalesce((SELECT y.vis FROM public.tacyear y WHERE y.id = NEW.idtacyear), '{}');
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER tacyear_keys_copy BEFORE INSERT OR UPDATE OF idteacher, vis ON tacyear
    FOR EACH ROW EXECUTE FUNCTION stavrel_copy_keys();
CREATE TRIGGER workspaces_keys_copy BEFORE INSERT OR UPDATE OF idtacyear, vis ON workspaces
    FOR EACH ROW EXECUTE FUNCTION stavrel_copy_keys();

-- The links the writers follow, as the tables hold them now: the persons of these years; those
-- whose keys these institutions make (placed there, or stored by a login holding one) and the
-- logins holding them; the persons these logins stored.
CREATE FUNCTION stavrel_persons_of_years(years integer[]) RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT ARRAY(SELECT DISTINCT y.idteacher FROM public.tacyear y WHERE y.id = ANY (years)) $$;

CREATE FUNCTION stavrel_persons_at(institutions integer[]) RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT ARRAY(SELECT y.idteacher FROM public.workspaces w JOIN public.tacyear y ON y.id = w.idtacyear
                  WHERE stavrel_owner_key(w.scoollid) = ANY (institutions)
                 UNION
                 SELECT p.id FROM public.teachers p
                  WHERE stavrel_owner_key(p.creator) IN (SELECT r.login FROM public.loginrights r WHERE r.idei = ANY (institutions)))
$$;

CREATE FUNCTION stavrel_logins_at(institutions integer[]) RETURNS text[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT ARRAY(SELECT DISTINCT r.login::text FROM public.loginrights r WHERE r.idei = ANY (institutions) ORDER BY 1) $$;

CREATE FUNCTION stavrel_persons_of_logins(logins text[]) RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT ARRAY(SELECT p.id FROM public.teachers p WHERE stavrel_owner_key(p.creator) = ANY (logins)) $$;

-- The keys of the persons of these years, whose places at these institutions were added or moved:
-- the persons first, then the institutions' stamps (a move of one waits, or is waited for), then
-- the persons again (a year moved to another person meanwhile takes its places to him).
CREATE FUNCTION stavrel_refresh_years(years integer[], institutions integer[]) RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    persons integer[] := stavrel_lock_persons(stavrel_persons_of_years(years));
BEGIN
    PERFORM stavrel_take_stamps(ARRAY(SELECT DISTINCT 'i' || e FROM unnest(institutions) e), false);
    PERFORM stavrel_refresh_persons(stavrel_lock_persons(stavrel_persons_of_years(years), persons));
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_creator_keys(varchar), stavrel_persons_keys(integer[]),
    stavrel_refresh_persons(integer[]), stavrel_take_stamps(text[], boolean), stavrel_lock_persons(integer[], integer[]),
    stavrel_persons_of_years(integer[]), stavrel_persons_at(integer[]), stavrel_logins_at(integer[]),
    stavrel_persons_of_logins(text[]), stavrel_refresh_years(integer[], integer[]) FROM PUBLIC;

-- The triggers that keep the keys, with the owner's rights: a place one district adds changes
-- what another sees. They are told by the statement which rows changed: a row an update changed
-- is in new_rows and in old_rows with other values, which EXCEPT finds by hashing or sorting
-- however many rows the statement wrote (a join of the two, planned once a session on the sizes
-- the first statement gave, would compare every row with every other).
CREATE FUNCTION stavrel_keys_of_places() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    years integer[];
    institutions integer[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM stavrel_refresh_years(ARRAY(SELECT DISTINCT n.idtacyear FROM new_rows n),
                                      ARRAY(SELECT DISTINCT n.scoollid FROM new_rows n));
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM stavrel_refresh_years(ARRAY(SELECT DISTINCT o.idtacyear FROM old_rows o), '{}');
    ELSE
        WITH now AS (SELECT n.id, n.idtacyear, n.scoollid FROM new_rows n
                     EXCEPT SELECT o.id, o.idtacyear, o.scoollid FROM old_rows o),
             was AS (SELECT o.id, o.idtacyear, o.scoollid FROM old_rows o
                     EXCEPT SELECT n.id, n.idtacyear, n.scoollid FROM new_rows n)
        SELECT ARRAY(SELECT now.idtacyear FROM now UNION SELECT was.idtacyear FROM was),
               ARRAY(SELECT DISTINCT now.scoollid FROM now)
          INTO years, institutions;
        PERFORM stavrel_refresh_years(years, institutions);
    END IF;
    RETURN NULL;
END
$$;

-- A year that goes takes its places along (their trigger no longer finds the year's person), and
-- one moved to another worker (by a privileged login) takes them to him. A new year changes no
-- keys, but its person's row is written all the same: a transaction of repeatable read that sets
-- his keys anew then fails on the row instead of missing the year.
CREATE FUNCTION stavrel_keys_of_years() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    persons integer[];
    moved integer[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM stavrel_refresh_persons(stavrel_lock_persons(ARRAY(SELECT DISTINCT n.idteacher FROM new_rows n)));
        RETURN NULL;
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM stavrel_refresh_persons(stavrel_lock_persons(ARRAY(SELECT DISTINCT o.idteacher FROM old_rows o)));
        RETURN NULL;
    END IF;
    WITH now AS (SELECT n.id, n.idteacher FROM new_rows n EXCEPT SELECT o.id, o.idteacher FROM old_rows o),
         was AS (SELECT o.id, o.idteacher FROM old_rows o EXCEPT SELECT n.id, n.idteacher FROM new_rows n)
    SELECT ARRAY(SELECT now.id FROM now), ARRAY(SELECT now.idteacher FROM now UNION SELECT was.idteacher FROM was)
      INTO moved, persons;
    persons := stavrel_lock_persons(persons);
    PERFORM stavrel_take_stamps(ARRAY(SELECT DISTINCT 'i' || w.scoollid FROM public.workspaces w
                                       WHERE w.idtacyear = ANY (moved)), false);
    PERFORM stavrel_refresh_persons(persons);
    RETURN NULL;
END
$$;

-- A login's rights decide who sees the workers it stored that have no place of work yet; an
-- institution moved to another district takes its district's keys along. The logins' stamps are
-- written (a person stored by one of them meanwhile waits, or is waited for and then found), and
-- those of the institutions granted locked shared (a move of one waits, or is waited for).
CREATE FUNCTION stavrel_keys_of_rights() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    logins text[];
    granted integer[] := '{}';
    persons integer[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        logins := ARRAY(SELECT n.login FROM new_rows n);
        granted := ARRAY(SELECT n.idei FROM new_rows n WHERE n.idei IS NOT NULL);
    ELSIF TG_OP = 'DELETE' THEN
        logins := ARRAY(SELECT o.login FROM old_rows o);
    ELSE
        logins := ARRAY(SELECT o.login FROM old_rows o UNION SELECT n.login FROM new_rows n);
        granted := ARRAY(SELECT n.idei FROM new_rows n WHERE n.idei IS NOT NULL);
    END IF;
    persons := stavrel_lock_persons(stavrel_persons_of_logins(logins));
    PERFORM stavrel_take_stamps(ARRAY(SELECT DISTINCT 'c' || l FROM unnest(logins) l), true);
    PERFORM stavrel_take_stamps(ARRAY(SELECT DISTINCT 'i' || e FROM unnest(granted) e), false);
    persons := stavrel_lock_persons(stavrel_persons_of_logins(logins), persons);
    PERFORM stavrel_refresh_keyring(logins);
    PERFORM stavrel_refresh_persons(persons);
    RETURN NULL;
END
$$;

-- The persons and logins this statement's snapshot links to the moved institutions are locked
-- first, in the order of the locks; then the logins' and the institutions' stamps are written;
-- then what those it waited for linked meanwhile (committed now) is locked too, until nothing more
-- turns up.
CREATE FUNCTION stavrel_keys_of_institutions() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    moved integer[] := ARRAY(SELECT n.id FROM new_rows n JOIN old_rows o ON o.id = n.id
                              WHERE n.regionid IS DISTINCT FROM o.regionid);
    persons integer[];
    logins text[] := '{}';
    more text[];
BEGIN
    IF cardinality(moved) = 0 THEN
        RETURN NULL;
    END IF;
    persons := stavrel_lock_persons(stavrel_persons_at(moved));
    more := stavrel_logins_at(moved);
    PERFORM stavrel_take_stamps(ARRAY(SELECT 'c' || l FROM unnest(more) l), true);
    PERFORM stavrel_take_stamps(ARRAY(SELECT 'i' || e FROM unnest(moved) e), true);
    LOOP
        logins := logins || more;
        persons := stavrel_lock_persons(stavrel_persons_at(moved), persons);
        more := ARRAY(SELECT l FROM unnest(stavrel_logins_at(moved)) l WHERE NOT l = ANY (logins));
        EXIT WHEN cardinality(more) = 0;
        PERFORM stavrel_take_stamps(ARRAY(SELECT 'c' || l FROM unnest(more) l), true);
    END LOOP;
    PERFORM stavrel_refresh_keyring(logins);
    PERFORM stavrel_refresh_persons(persons);
    RETURN NULL;
END
$$;

-- A person given to another login (by the owner) takes that login's rights for his keys.
CREATE FUNCTION stavrel_keys_of_creators() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    persons integer[] := ARRAY(SELECT c.id FROM (SELECT n.id, n.creator FROM new_rows n
                                                 EXCEPT SELECT o.id, o.creator FROM old_rows o) c);
BEGIN
    IF cardinality(persons) = 0 THEN
        RETURN NULL;
    END IF;
    persons := stavrel_lock_persons(persons);
    PERFORM stavrel_take_stamps(ARRAY(SELECT DISTINCT 'c' || p.creator FROM public.teachers p
                                       WHERE p.id = ANY (persons) AND p.creator IS NOT NULL), false);
    PERFORM stavrel_refresh_persons(persons);
    RETURN NULL;
END
$$;

-- The statements each of them follows: the rows they changed come to it as new_rows and old_rows.
DO $$
DECLARE
    t record;
    e text;
BEGIN
    FOR t IN SELECT * FROM (VALUES ('workspaces', 'stavrel_keys_of_places', ARRAY['INSERT', 'UPDATE', 'DELETE']),
                                   ('tacyear', 'stavrel_keys_of_years', ARRAY['INSERT', 'UPDATE', 'DELETE']),
                                   ('loginrights', 'stavrel_keys_of_rights', ARRAY['INSERT', 'UPDATE', 'DELETE']),
                                   ('edinstitutes', 'stavrel_keys_of_institutions', ARRAY['UPDATE']),
                                   ('teachers', 'stavrel_keys_of_creators', ARRAY['UPDATE'])) k (tab, fn, events)
    LOOP
        FOREACH e IN ARRAY t.events LOOP
            EXECUTE format('CREATE TRIGGER %I AFTER %s ON %I REFERENCING %s FOR EACH STATEMENT EXECUTE FUNCTION %I()',
                           t.tab || '_keys_' || lower(e), e, t.tab,
                           CASE e WHEN 'INSERT' THEN 'NEW TABLE AS new_rows' WHEN 'DELETE' THEN 'OLD TABLE AS old_rows'
                                  ELSE 'OLD TABLE AS old_rows NEW TABLE AS new_rows' END, t.fn);
        END LOOP;
    END LOOP;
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

-- A statement that changes or deletes places of work, years or persons locks its own rows before
-- its triggers lock the persons' others: it takes stavrel_person_writers first, before them. The
-- owner's statement that names the creator (which changes who sees a person without a place)
-- takes it SHARE ROW EXCLUSIVE; that of a login, whose creator stays, as any other writer.
CREATE FUNCTION stavrel_order_writers() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_ARGV[0] = 'creators' AND public.stavrel_owns_table(TG_RELID) THEN
        LOCK TABLE public.stavrel_person_writers IN SHARE ROW EXCLUSIVE MODE;
    ELSE
        LOCK TABLE public.stavrel_person_writers IN ROW EXCLUSIVE MODE;
    END IF;
    RETURN NULL;
END
$$;
-- The creators' first (triggers fire in the order of their names): a change of creators that
-- held the weaker lock while it waited for the stronger would wait for another such change.
CREATE TRIGGER teachers_order_creators BEFORE UPDATE OF creator ON teachers
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('creators');
CREATE TRIGGER teachers_order_rows BEFORE UPDATE OR DELETE ON teachers
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('rows');
CREATE TRIGGER tacyear_order_rows BEFORE UPDATE OR DELETE ON tacyear
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('rows');
CREATE TRIGGER workspaces_order_rows BEFORE UPDATE OR DELETE ON workspaces
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('rows');

-- The worker card's save takes every row of the person that the keys' writers lock (his places
-- of work, his years, his row, in the order of the locks; FOR UPDATE, as it may delete them)
-- before its first write, and never waits while it holds one of them: a statement that changes
-- one of his rows locks it before its triggers lock the others (a privileged move of one of his
-- places), and a save that held another of them meanwhile would meet it in a deadlock. A row
-- another transaction holds is waited for alone and let go, then all are taken anew, within the
-- session's lock time-out. Only a person the login reads: it may give him a year, whose trigger
-- locks as much. Whether it took them.
CREATE FUNCTION stavrel_lock_worker(person integer) RETURNS boolean
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    kind integer;
    busy integer;
    since timestamptz := clock_timestamp();
    bound interval := nullif(current_setting('lock_timeout'), '0')::interval;
BEGIN
    IF person IS NULL OR NOT public.stavrel_reads_person(person) THEN
        RETURN false;
    END IF;
    LOCK TABLE public.stavrel_person_writers IN ROW EXCLUSIVE MODE;
    LOOP
        BEGIN
            FOR kind, busy IN
                SELECT r.kind, r.id
                  FROM (SELECT 1 AS kind, w.id FROM public.workspaces w
                         WHERE w.idtacyear = ANY (ARRAY(SELECT y.id FROM public.tacyear y WHERE y.idteacher = person))
                        UNION ALL
                        SELECT 2, y.id FROM public.tacyear y WHERE y.idteacher = person
                        UNION ALL
                        SELECT 3, person) r
                 ORDER BY r.kind, r.id
            LOOP
                IF kind = 1 THEN
                    PERFORM 1 FROM public.workspaces w WHERE w.id = busy FOR UPDATE NOWAIT;
                ELSIF kind = 2 THEN
                    PERFORM 1 FROM public.tacyear y WHERE y.id = busy FOR UPDATE NOWAIT;
                ELSE
                    PERFORM 1 FROM public.teachers t WHERE t.id = busy FOR UPDATE NOWAIT;
                END IF;
            END LOOP;
            RETURN true;
        EXCEPTION WHEN lock_not_available THEN
            -- The block let go of what it took; the row found held is waited for alone.
            IF bound IS NOT NULL AND clock_timestamp() - since >= bound THEN
                RAISE;
            END IF;
            BEGIN
                IF bound IS NOT NULL THEN
                    PERFORM set_config('lock_timeout',
                                       greatest(1, ceil(extract(epoch FROM bound - (clock_timestamp() - since)) * 1000))::bigint || 'ms', true);
                END IF;
                IF kind = 1 THEN
                    PERFORM 1 FROM public.workspaces w WHERE w.id = busy FOR UPDATE;
                ELSIF kind = 2 THEN
                    PERFORM 1 FROM public.tacyear y WHERE y.id = busy FOR UPDATE;
                ELSE
                    PERFORM 1 FROM public.teachers t WHERE t.id = busy FOR UPDATE;
                END IF;
                RAISE SQLSTATE 'SV001';
            EXCEPTION WHEN SQLSTATE 'SV001' THEN
                NULL;
            END;
        END;
    END LOOP;
END
$$;

-- A new person is seen by the keys of the login that stores him (one whose creator the owner
-- changes gets his keys anew: stavrel_keys_of_creators). His own values hold no NULL (an empty
-- text is ''), so that whether one is empty is no question a login can ask of a row it may not
-- read.
CREATE FUNCTION teachers_values() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    NEW.surname := coalesce(NEW.surname, '');
    NEW.name := coalesce(NEW.name, '');
    NEW.fname := coalesce(NEW.fname, '');
    NEW.sex := coalesce(NEW.sex, '');
    NEW.adress := coalesce(NEW.adress, '');
    NEW.phone := coalesce(NEW.phone, '');
    NEW.primechanie := coalesce(NEW.primechanie, '');
    NEW.teacherage := coalesce(NEW.teacherage, 0);
    -- A new person has no place yet: his own key and the creator's keys alone, read after the
    -- creator's stamp is locked (a change of his rights meanwhile waits, or is waited for). A
    -- person the owner gives another id takes his own key along.
    IF TG_OP = 'INSERT' AND NEW.creator IS NULL THEN
        NEW.vis := ARRAY(SELECT k FROM unnest(ARRAY['*', 'n', 'p' || NEW.id]) k ORDER BY k);
    ELSIF TG_OP = 'INSERT' THEN
        PERFORM stavrel_take_stamps(ARRAY['c' || NEW.creator], false);
        NEW.vis := ARRAY(SELECT DISTINCT k FROM unnest(ARRAY['*', 'n', 'p' || NEW.id] || stavrel_creator_keys(NEW.creator)) k
                          ORDER BY k);
    ELSIF NEW.id IS DISTINCT FROM OLD.id THEN
        NEW.vis := ARRAY(SELECT k FROM unnest(array_replace(NEW.vis, 'p' || OLD.id, 'p' || NEW.id)) k ORDER BY k);
    END IF;
    RETURN NEW;
END
$$;
-- After teachers_keep, which sets the creator (triggers fire in the order of their names).
CREATE TRIGGER teachers_values BEFORE INSERT OR UPDATE ON teachers
    FOR EACH ROW EXECUTE FUNCTION teachers_values();

-- The identifying data of every person, read by "GetIdTeacher" alone (the owner's table: the
-- logins' own conditions on teachers find no index to count rows by).
CREATE TABLE teacher_identities (
    teacherid integer PRIMARY KEY REFERENCES teachers (id) ON DELETE CASCADE,
    surname   varchar(100) NOT NULL,
    name      varchar(100) NOT NULL,
    fname     varchar(100) NOT NULL,
    dtb       date NOT NULL
);
CREATE INDEX teacher_identities_person_idx ON teacher_identities (surname, name, fname, dtb);
ALTER TABLE teacher_identities ENABLE ROW LEVEL SECURITY;

CREATE FUNCTION stavrel_keep_identities() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO public.teacher_identities (teacherid, surname, name, fname, dtb)
        SELECT n.id, n.surname, n.name, n.fname, n.dtb FROM new_rows n;
    ELSE
        UPDATE public.teacher_identities i
           SET surname = n.surname, name = n.name, fname = n.fname, dtb = n.dtb
          FROM new_rows n
         WHERE i.teacherid = n.id AND (i.surname, i.name, i.fname, i.dtb) IS DISTINCT FROM (n.surname, n.name, n.fname, n.dtb);
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER teachers_identities_add AFTER INSERT ON teachers REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_keep_identities();
CREATE TRIGGER teachers_identities_change AFTER UPDATE ON teachers REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_keep_identities();

-- The planner keeps no statistics of a person's own values either: it uses them for the logins'
-- harmless comparisons under the reading rule too, and its estimates are shown by EXPLAIN.
ALTER TABLE teachers ALTER COLUMN surname SET STATISTICS 0, ALTER COLUMN name SET STATISTICS 0,
    ALTER COLUMN fname SET STATISTICS 0, ALTER COLUMN sex SET STATISTICS 0, ALTER COLUMN datebirth SET STATISTICS 0,
    ALTER COLUMN dtb SET STATISTICS 0, ALTER COLUMN teacherage SET STATISTICS 0, ALTER COLUMN adress SET STATISTICS 0,
    ALTER COLUMN phone SET STATISTICS 0, ALTER COLUMN primechanie SET STATISTICS 0, ALTER COLUMN creator SET STATISTICS 0,
    ALTER COLUMN vis SET STATISTICS 0;

-- Nor of the values of a person's records (dates, texts, numbers, references), nor of the log of
-- recognitions: the planner's statistics are kept only of the columns an index of a record table
-- answers by (its id, its parent's key, a place's institution), where a login counts rows by one
-- key anyway.
DO $$
DECLARE
    c record;
BEGIN
    FOR c IN
        SELECT a.attrelid::regclass AS tab, a.attname
          FROM pg_attribute a
         WHERE a.attrelid = ANY (ARRAY['teachers', 'tacyear', 'workspaces', 'nagruzka', 'confngrbks', 'teacherspecialnosts',
                                       'teachercurses', 'teacherattestations', 'teacherawards', 'identifiedteachers',
                                       'recognitions']::regclass[])
           AND a.attnum > 0 AND NOT a.attisdropped
           AND (a.attrelid IN ('identifiedteachers'::regclass, 'recognitions'::regclass)
                OR NOT EXISTS (SELECT 1 FROM pg_index x CROSS JOIN LATERAL unnest(x.indkey) WITH ORDINALITY k (attnum, n)
                                WHERE x.indrelid = a.attrelid AND k.attnum = a.attnum AND k.n <= x.indnkeyatts))
         ORDER BY 1, 2
    LOOP
        EXECUTE format('ALTER TABLE %s ALTER COLUMN %I SET STATISTICS 0', c.tab, c.attname);
    END LOOP;
END
$$;

-- ---- What a login may change ------------------------------------------------------------------
-- These ask as the login: they read only rows it reads (every place of work of a worker it sees).

-- Whether a place of work under the year lies at an institution the login does not work with,
-- and whether one lies at one it works with.
CREATE FUNCTION stavrel_year_holds_others(yr integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM public.workspaces w
                    WHERE w.idtacyear = yr AND NOT public.stavrel_sees_institution(w.scoollid))
$$;

CREATE FUNCTION stavrel_year_holds_own(yr integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM public.workspaces w WHERE w.idtacyear = yr AND public.stavrel_sees_institution(w.scoollid))
$$;

-- Whether a place of work of the worker lies at an institution the login does not work with.
CREATE FUNCTION stavrel_worker_holds_others(t integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
                    WHERE y.idteacher = t AND NOT public.stavrel_sees_institution(w.scoollid))
$$;

-- A person the login reaches by recognition alone: his identity and his person-level records stay
-- as his district keeps them while he works in the current or a later academic year at an
-- institution the login does not work with; the privileged logins may change them. The login
-- reaches him so when it recognised him itself by his identifying data and had no place of him
-- at its institutions from before, or when another login did and the login's places of him came
-- after that (a school of the district whose login found him). A person another district stored
-- and the login recognised stays so, and is not deleted, while he has no place of work in the
-- current or a later year, until the login gives him one. The login that stored him and the
-- logins that share a district or an institution with it keep him as theirs. Asked with the
-- owner's rights, and of a person the login sees only.
CREATE FUNCTION stavrel_refuse_recognised(t integer) RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    person record;
    own timestamp;
    first timestamp;
    elsewhere boolean;
BEGIN
    IF stavrel_is_admin() THEN
        RETURN;
    END IF;
    -- Asked of the person as the tables hold him at the end of the transaction, whether the login
    -- still reaches him or not: a login that gives up its place of him in the same transaction
    -- has changed his records all the same.
    SELECT p.creator INTO person FROM teachers p WHERE p.id = t;
    IF NOT FOUND OR stavrel_creator_keys(person.creator) && stavrel_login_keys(false) THEN
        RETURN;
    END IF;
    SELECT min(i.dtmins) FILTER (WHERE i.login = session_user), min(i.dtmins) INTO own, first
      FROM identifiedteachers i WHERE i.teacherid = t;
    IF first IS NULL OR EXISTS (SELECT 1 FROM tacyear y JOIN workspaces w ON w.idtacyear = y.id
                                 WHERE y.idteacher = t AND stavrel_sees_institution(w.scoollid)
                                   AND w.dtmins < coalesce(own, first)) THEN
        RETURN;
    END IF;
    elsewhere := EXISTS (SELECT 1 FROM tacyear y JOIN workspaces w ON w.idtacyear = y.id
                          WHERE y.idteacher = t AND y.acyb >= stavrel_current_acyb()
                            AND NOT stavrel_sees_institution(w.scoollid));
    IF own IS NULL THEN
        IF elsewhere THEN
            RAISE EXCEPTION 'Работник в этом учебном году работает в учреждении, которое вам не доступно, и найден по личным данным другой учётной записью: фамилию, имя, отчество, дату рождения, специальности, курсы, аттестации и поощрения изменяет его учреждение или администратор региона'
                USING ERRCODE = 'insufficient_privilege';
        END IF;
        RETURN;
    END IF;
    IF elsewhere THEN
        RAISE EXCEPTION 'Работник в этом учебном году работает в учреждении, которое вам не доступно, и найден вами по личным данным: фамилию, имя, отчество, дату рождения, специальности, курсы, аттестации и поощрения изменяет его учреждение или администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM tacyear y JOIN workspaces w ON w.idtacyear = y.id
                    WHERE y.idteacher = t AND y.acyb >= stavrel_current_acyb()) THEN
        RAISE EXCEPTION 'Работник внесён другим районом и найден вами по личным данным: пока вы не добавили ему место работы в этом учебном году, удаляет его или изменяет его фамилию, имя, отчество, дату рождения, специальности, курсы, аттестации и поощрения его район или администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END
$$;

-- Asked by the triggers below alone, of the rows a login writes: called with any id, it would
-- tell whether another login recognised that person.
REVOKE EXECUTE ON FUNCTION stavrel_refuse_recognised(integer) FROM PUBLIC;

-- The creator of a worker is the login that inserted him, whatever the statement says, and stays
-- so; the owner, who loads data for others, is taken at its word. A person the login reaches by
-- recognition keeps his identity, and is not deleted, as stavrel_refuse_recognised says.
CREATE FUNCTION teachers_keep() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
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
    RETURN NEW;
END
$$;
CREATE TRIGGER teachers_keep BEFORE INSERT OR UPDATE OR DELETE ON teachers
    FOR EACH ROW EXECUTE FUNCTION teachers_keep();

-- A recognised person's identity, specialities, courses, attestations and awards: none added,
-- changed or removed by a login that reaches him by recognition alone (stavrel_refuse_recognised).
-- Asked when the transaction ends: a place of work the card's save gives him comes after his
-- specialities, and counts.
CREATE FUNCTION teacher_records_keep() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_TABLE_NAME = 'teachers' THEN
        PERFORM stavrel_refuse_recognised(NEW.id);
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        PERFORM stavrel_refuse_recognised(OLD.teacherid);
    END IF;
    IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.teacherid IS DISTINCT FROM OLD.teacherid) THEN
        PERFORM stavrel_refuse_recognised(NEW.teacherid);
    END IF;
    RETURN NULL;
END
$$;
CREATE CONSTRAINT TRIGGER teachers_identity_keep AFTER UPDATE ON teachers DEFERRABLE INITIALLY DEFERRED
    FOR EACH ROW WHEN ((NEW.surname, NEW.name, NEW.fname, NEW.dtb, NEW.datebirth)
                       IS DISTINCT FROM (OLD.surname, OLD.name, OLD.fname, OLD.dtb, OLD.datebirth))
    EXECUTE FUNCTION teacher_records_keep();

-- An academic year starting more than a year after the current one is refused: it would hold a
-- claim on the person for years (a stored one keeps its other values changeable: the keys of its
-- person are copied onto it whoever changes them). A year stays with its worker: moved to another
-- one, it would bring him places added before he was recognised, which lift the protection of a
-- recognised person. A year that holds places of work at institutions the login does not work
-- with keeps its years as well: changed, it would move those places to other years. Loaded data
-- (the owner's) is taken as it is; the privileged logins may move a year.
CREATE FUNCTION tacyear_keep() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF public.stavrel_owns_table(TG_RELID) THEN
        RETURN NEW;
    END IF;
    IF NEW.acyb > stavrel_current_acyb() + 1 AND (TG_OP = 'INSERT' OR NEW.acyb IS DISTINCT FROM OLD.acyb) THEN
        RAISE EXCEPTION 'Учебный год % начинается позже следующего учебного года (%-%)', NEW.acyear,
            stavrel_current_acyb() + 1, stavrel_current_acyb() + 2
            USING ERRCODE = 'check_violation';
    END IF;
    IF TG_OP = 'UPDATE' AND NEW.idteacher IS DISTINCT FROM OLD.idteacher AND NOT stavrel_is_admin() THEN
        RAISE EXCEPTION 'Учебный год нельзя перенести к другому работнику: это делает администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF TG_OP = 'UPDATE' AND (NEW.acyear, NEW.acyb, NEW.acye) IS DISTINCT FROM (OLD.acyear, OLD.acyb, OLD.acye)
       AND NOT stavrel_is_admin() AND stavrel_year_holds_others(OLD.id) THEN
        RAISE EXCEPTION 'В учебном году % есть места работы в учреждениях, которые вам не доступны: перенести его на другие годы может администратор региона', OLD.acyear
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
-- login's first right (a login without rights works with nobody and identifies nobody). They are
-- written by setval alone, which logs the value it sets: nextval logs one 32 ahead of the value
-- it hands out, and recovery after a crash would bring that back as counts never made.
-- Every login sees the names of the relations of the database and their statistics (how often a
-- sequence's page was read), whatever its rights: the counters live in a schema of their own,
-- which no login enters, under names drawn at random, and only the owner's table below tells
-- whose each one is.
CREATE SCHEMA stavrel_gate;
REVOKE ALL ON SCHEMA stavrel_gate FROM PUBLIC;
CREATE TABLE stavrel_gate.counters (
    login   varchar(64) NOT NULL,
    kind    varchar(8) NOT NULL,
    counter regclass NOT NULL,
    PRIMARY KEY (login, kind)
);

CREATE FUNCTION stavrel_gate_sequence(login text, kind text) RETURNS regclass
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT c.counter FROM stavrel_gate.counters c WHERE c.login = stavrel_gate_sequence.login AND c.kind = stavrel_gate_sequence.kind $$;
REVOKE EXECUTE ON FUNCTION stavrel_gate_sequence(text, text) FROM PUBLIC;

CREATE FUNCTION loginrights_gate() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    kind text;
    name text;
BEGIN
    FOREACH kind IN ARRAY ARRAY['hour', 'day', 'found'] LOOP
        IF stavrel_gate_sequence(NEW.login, kind) IS NULL THEN
            name := 'counter_' || replace(gen_random_uuid()::text, '-', '');
            EXECUTE format('CREATE SEQUENCE stavrel_gate.%I', name);
            INSERT INTO stavrel_gate.counters (login, kind, counter)
                VALUES (NEW.login, kind, format('stavrel_gate.%I', name)::regclass);
        END IF;
    END LOOP;
    RETURN NEW;
END
$$;
CREATE TRIGGER loginrights_gate AFTER INSERT OR UPDATE OF login ON loginrights
    FOR EACH ROW EXECUTE FUNCTION loginrights_gate();

-- The count an hour's or a day's counter holds for the window (an hour or a day of the server's
-- local time, numbered from 1970), its value being the window by the million and the count: none
-- for another window. A later window is the current one: the clock was set back, and what was
-- counted then was counted a moment ago; it stays the counter's window (stavrel_gate_count), so
-- that the clock put right again finds that count, not a window of its own begun anew.
CREATE FUNCTION stavrel_gate_window_count(counter regclass, win bigint) RETURNS bigint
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
CREATE FUNCTION stavrel_gate_count(login text, moment timestamptz, hourly integer, daily integer) RETURNS boolean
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

-- The login's next number of recognition, its count of them, changed as above.
CREATE FUNCTION stavrel_gate_recognition(login text) RETURNS bigint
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
REVOKE EXECUTE ON FUNCTION stavrel_gate_window_count(regclass, bigint), stavrel_gate_count(text, timestamptz, integer, integer),
    stavrel_gate_recognition(text) FROM PUBLIC;


-- One more identification of a login (the connected one; its counters made) at a moment (now):
-- whether it stays within the limits of an hour and of a day, and those limits, for the message
-- of the caller.
CREATE FUNCTION stavrel_gate_passes(login text DEFAULT session_user, moment timestamptz DEFAULT clock_timestamp(),
                                    OUT passed boolean, OUT hourly integer, OUT daily integer)
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    hourly := (SELECT value FROM public.stavrel_settings WHERE name = 'identifications_per_hour');
    daily := (SELECT value FROM public.stavrel_settings WHERE name = 'identifications_per_day');
    passed := public.stavrel_gate_count(login, moment, hourly, daily);
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_gate_passes(text, timestamptz) FROM PUBLIC;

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
    held integer;
    gate record;
BEGIN
    IF NOT public.stavrel_is_admin() THEN
        IF public.stavrel_gate_sequence(session_user, 'hour') IS NULL
           OR NOT EXISTS (SELECT 1 FROM public.loginrights r WHERE r.login = session_user) THEN
            RAISE EXCEPTION 'Учётной записи % не назначено ни одного учреждения: поиск работника по личным данным невозможен', session_user
                USING ERRCODE = 'insufficient_privilege';
        END IF;
        gate := public.stavrel_gate_passes();
        IF NOT gate.passed THEN
            RAISE EXCEPTION 'Превышено число поисков работников по личным данным (не более % в час и % в сутки). Повторите позже или обратитесь к администратору региона', gate.hourly, gate.daily
                USING ERRCODE = 'program_limit_exceeded';
        END IF;
    END IF;
    SELECT min(i.teacherid) INTO found FROM public.teacher_identities i
     WHERE i.surname = psurname AND i.name = pname AND i.fname = pfname AND i.dtb = pdtb;
    -- Asked with the owner's rights: the login's keys against the row's.
    IF found IS NOT NULL AND NOT public.stavrel_reads_person(found) THEN
        -- The person is held until the transaction ends, as the recognition's reference to him
        -- would hold him; one deleted meanwhile (waited for, when his delete is not yet
        -- committed) is told as such, not as the reference the recognition could not make.
        SELECT t.id INTO held FROM public.teachers t WHERE t.id = found FOR KEY SHARE;
        IF held IS NULL THEN
            RAISE EXCEPTION 'Работник, найденный по личным данным, в это же время удалён: повторите поиск'
                USING ERRCODE = 'no_data_found';
        END IF;
        INSERT INTO public.identifiedteachers (login, teacherid, dtmins)
            VALUES (session_user, found, public.stavrel_local_time(clock_timestamp()))
            ON CONFLICT (login, teacherid) DO NOTHING;
        INSERT INTO public.recognitions (login, n, teacherid, dtmins)
            VALUES (session_user, public.stavrel_gate_recognition(session_user), found,
                    public.stavrel_local_time(clock_timestamp()));
    END IF;
    RETURN found;
END
$$;

-- How many recognitions the login has made, by its counter, for the privileged logins alone
-- (the counters are the owner's; read uncounted, as below).
CREATE FUNCTION stavrel_recognitions_made(login text) RETURNS bigint
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT CASE WHEN public.stavrel_is_admin()
                THEN coalesce(pg_sequence_last_value(public.stavrel_gate_sequence(login, 'found')), 0) END
$$;

-- What the functions that read and write the counters do to them is not counted in the statistics
-- of the sequences, which every login reads (pg_statio_all_sequences): they would show each
-- identification of a login as it happens. Nor is what the identification reads and writes
-- counted in those of the tables (pg_stat_all_tables): they would show whether it found someone
-- and whether it was a recognition. Only a role allowed to set track_counts (a superuser, or an owner
-- granted it) sets that for a function, and only such an owner's functions may run with it;
-- loaded by another role, the schema warns and the statistics count.
DO $$
BEGIN
    IF has_parameter_privilege('track_counts', 'SET') THEN
        ALTER FUNCTION "GetIdTeacher"(text, text, text, date) SET track_counts = off;
        ALTER FUNCTION stavrel_gate_count(text, timestamptz, integer, integer) SET track_counts = off;
        ALTER FUNCTION stavrel_gate_recognition(text) SET track_counts = off;
        ALTER FUNCTION loginrights_gate() SET track_counts = off;
        ALTER FUNCTION stavrel_recognitions_made(text) SET track_counts = off;
        ALTER FUNCTION stavrel_recognised_keys() SET track_counts = off;
        ALTER FUNCTION stavrel_recognises(text[]) SET track_counts = off;
    ELSE
        RAISE WARNING 'the statistics of the counters of identifications are counted: a superuser must let the owner set track_counts (README, "The system''s database on a region''s server")';
    END IF;
END
$$;

-- The log of recognitions for the privileged logins, with the numbers lost to rollbacks: each
-- login's count of recognitions made against the rows its log keeps.
CREATE VIEW vrecognitions WITH (security_barrier = true) AS
    SELECT g.login, g.made, count(r.n) AS logged, g.made - count(r.n) AS rolledback
      FROM (SELECT DISTINCT l.login,
                   stavrel_recognitions_made(l.login) AS made
              FROM loginrights l) g
      LEFT JOIN recognitions r ON r.login = g.login
     WHERE stavrel_is_admin()
     GROUP BY g.login, g.made;

ALTER TABLE recognitions ENABLE ROW LEVEL SECURITY;
CREATE POLICY recognitions_read ON recognitions FOR SELECT USING (stavrel_is_admin());
ALTER TABLE stavrel_settings ENABLE ROW LEVEL SECURITY;
CREATE POLICY stavrel_settings_read ON stavrel_settings FOR SELECT USING (true);
CREATE POLICY stavrel_settings_admins ON stavrel_settings FOR ALL TO stavrel_admins USING (true) WITH CHECK (true);
-- The log is granted to the privileged logins alone: a login's comparison on its key would
-- otherwise narrow the scan by its index before the row rule, and count each login's
-- recognitions.
GRANT SELECT ON stavrel_settings TO PUBLIC;
GRANT SELECT ON recognitions, vrecognitions TO stavrel_admins;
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

-- The reading rule of the persons is one call of a function the planner takes for almost free
-- (its cost is below that of any comparison a login can write), so that it is asked first of
-- every row a scan meets, before the login's own conditions: the login's keys are then worked out
-- (once a statement) whatever a hidden row's values, and the plan tells nothing of them. Written
-- in PL/pgSQL, the planner keeps it as a call instead of opening it into the statement, where the
-- comparison would be weighed again. Taken for free, the rule alone would have the planner read
-- the persons whole where a statement names one (to hash the ids of the records' rules, say): a
-- second call, of no effect, weighs what the rule costs, and the planner, taking it for dear,
-- asks it last.
-- They name their operators whole and look nothing else up, so they need no search path of
-- their own (setting one at every call was most of what a row cost). Whether the login recognised
-- a row's person is a second such call, asked only when the keys do not meet: the login's
-- recognitions are then read, once a statement, into an object looked up by key.
CREATE FUNCTION stavrel_keys_meet(row_keys text[], login_keys text[]) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 0.0001
AS $$ BEGIN RETURN login_keys OPERATOR(pg_catalog.&&) row_keys; END $$;
CREATE FUNCTION stavrel_rule_weight(key integer) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 1000
AS $$ BEGIN RETURN true; END $$;
CREATE FUNCTION stavrel_keys_recognised(row_keys text[], recognised jsonb) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 0.0001
AS $$ BEGIN RETURN coalesce(recognised OPERATOR(pg_catalog.?|) row_keys, false); END $$;

-- The rules of the records: whether the login reads the record's person, by the keys of the
-- record itself or of its nearest parent that keeps them (a year and a place keep their person's),
-- read with the owner's rights (one lookup by key a table), and when they do not meet the login's
-- others, by its recognition of the person those keys name (one more lookup, not the login's
-- every recognition for every row); whether the place of work of a record lies at one of the
-- login's institutions. Each answers what a select or a write of the record as
-- the login would; asked as calls, the rules of the parents are not planned again into every
-- statement on a record.
DO $$
DECLARE
    f record;
BEGIN
    FOR f IN
        SELECT * FROM (VALUES
            ('stavrel_reads_person', 't', '(SELECT p.vis FROM public.teachers p WHERE p.id = t)'),
            ('stavrel_reads_year', 'yr', '(SELECT y.vis FROM public.tacyear y WHERE y.id = yr)'),
            ('stavrel_reads_place', 'ws', '(SELECT w.vis FROM public.workspaces w WHERE w.id = ws)'),
            ('stavrel_reads_workload', 'ng', '(SELECT w.vis FROM public.workspaces w WHERE w.id ='
                                             ' (SELECT n.workspaceid FROM public.nagruzka n WHERE n.id = ng))'))
            AS v (name, arg, keys)
    LOOP
        EXECUTE format($f$
CREATE FUNCTION %1$I(%2$I integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER COST 0.0001
    SET search_path = pg_catalog, pg_temp
AS $b$
DECLARE
    keys text[] := %3$s;
BEGIN
    RETURN coalesce(keys && public.stavrel_login_keys(false) OR public.stavrel_recognises(keys), false);
END
$b$;
$f$, f.name, f.arg, f.keys);
    END LOOP;
END
$$;
CREATE FUNCTION stavrel_works_at_place(ws integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    RETURN coalesce((SELECT public.stavrel_sees_institution(w.scoollid) FROM public.workspaces w WHERE w.id = ws), false);
END
$$;
CREATE FUNCTION stavrel_works_at_workload(ng integer) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    RETURN public.stavrel_works_at_place((SELECT n.workspaceid FROM public.nagruzka n WHERE n.id = ng));
END
$$;

-- Row-level security, one rule for reads and writes: the login reads the workers it sees and
-- every record of them, each record through its person. A place of work, its
-- workload and their textbooks it changes at its own institutions only, and adds a place under a
-- year of a person it sees. The person and his specialities, courses, attestations and awards it
-- changes while it sees him. A year shared by districts (places of work of several districts'
-- institutions under it) is changed by each of them, and neither deletes it, nor the person,
-- while the other's places hang under it. The reading rules of the persons, the years and the
-- places also compare the row's keys with the login's rights by the operator their index answers,
-- or the row's person (or year) with those the login recognised by the index of that key: the
-- scan then reads the login's own rows, found by the indexes, rather than every row of the region.
ALTER TABLE teachers ENABLE ROW LEVEL SECURITY;
CREATE INDEX teachers_vis_idx ON teachers USING gin (vis);
CREATE POLICY teachers_read ON teachers FOR SELECT
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND (vis && (SELECT stavrel_login_keys(false)) OR id = ANY (ARRAY(SELECT stavrel_login_recognised())))
           AND stavrel_rule_weight(id));
CREATE POLICY teachers_add ON teachers FOR INSERT WITH CHECK (true);
CREATE POLICY teachers_change ON teachers FOR UPDATE
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND stavrel_rule_weight(id)) WITH CHECK (true);
CREATE POLICY teachers_remove ON teachers FOR DELETE
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND stavrel_rule_weight(id) AND NOT stavrel_worker_holds_others(id));

ALTER TABLE tacyear ENABLE ROW LEVEL SECURITY;
CREATE INDEX tacyear_vis_idx ON tacyear USING gin (vis);
CREATE POLICY tacyear_read ON tacyear FOR SELECT
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND (vis && (SELECT stavrel_login_keys(false)) OR idteacher = ANY (ARRAY(SELECT stavrel_login_recognised())))
           AND stavrel_rule_weight(idteacher));
CREATE POLICY tacyear_add ON tacyear FOR INSERT WITH CHECK (stavrel_reads_person(idteacher));
CREATE POLICY tacyear_change ON tacyear FOR UPDATE
    USING (stavrel_reads_person(idteacher)
           AND (NOT stavrel_year_holds_others(id) OR stavrel_year_holds_own(id)))
    WITH CHECK (stavrel_reads_person(idteacher));
CREATE POLICY tacyear_remove ON tacyear FOR DELETE
    USING (stavrel_reads_person(idteacher) AND NOT stavrel_year_holds_others(id));

ALTER TABLE workspaces ENABLE ROW LEVEL SECURITY;
CREATE INDEX workspaces_vis_idx ON workspaces USING gin (vis);
CREATE POLICY workspaces_read ON workspaces FOR SELECT
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND (vis && (SELECT stavrel_login_keys(false)) OR idtacyear = ANY (ARRAY(SELECT stavrel_login_recognised_years())))
           AND stavrel_rule_weight(idtacyear));
CREATE POLICY workspaces_add ON workspaces FOR INSERT
    WITH CHECK (stavrel_sees_institution(scoollid) AND stavrel_reads_year(idtacyear));
CREATE POLICY workspaces_change ON workspaces FOR UPDATE USING (stavrel_sees_institution(scoollid))
    WITH CHECK (stavrel_sees_institution(scoollid) AND stavrel_reads_year(idtacyear));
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
        SELECT * FROM (VALUES ('nagruzka', 'stavrel_reads_place(workspaceid) AND stavrel_rule_weight(workspaceid)',
                               'stavrel_works_at_place(workspaceid)'),
                              ('confngrbks', 'stavrel_reads_workload(ngrid) AND stavrel_rule_weight(ngrid)',
                               'stavrel_works_at_workload(ngrid)'))
                      AS w (tab, reads, writes)
        UNION ALL
        SELECT rec, 'stavrel_reads_person(teacherid) AND stavrel_rule_weight(teacherid)',
               'stavrel_reads_person(teacherid)' FROM unnest(records) rec
    LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', r.tab);
        EXECUTE format('CREATE POLICY %I ON %I FOR SELECT USING (%s)', r.tab || '_read', r.tab, r.reads);
        EXECUTE format('CREATE POLICY %I ON %I FOR INSERT WITH CHECK (%s)', r.tab || '_add', r.tab, r.writes);
        EXECUTE format('CREATE POLICY %I ON %I FOR UPDATE USING (%3$s) WITH CHECK (%3$s)', r.tab || '_change', r.tab,
                       r.writes);
        EXECUTE format('CREATE POLICY %I ON %I FOR DELETE USING (%s)', r.tab || '_remove', r.tab, r.writes);
    END LOOP;
    FOREACH t IN ARRAY records LOOP
        EXECUTE format('CREATE CONSTRAINT TRIGGER %I AFTER INSERT OR UPDATE OR DELETE ON %I'
                       ' DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION teacher_records_keep()',
                       t || '_keep', t);
    END LOOP;
END
$$;

-- The privileged logins read every worker and every record of him: their reads ask no rule, which
-- would let every row through after asking it of each.
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['teachers', 'tacyear', 'workspaces', 'nagruzka', 'confngrbks', 'teacherspecialnosts',
                             'teachercurses', 'teacherattestations', 'teacherawards'] LOOP
        EXECUTE format('CREATE POLICY %I ON %I FOR SELECT TO stavrel_admins USING (true)', t || '_admins', t);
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

-- A person's row is read by the logins only in the columns the programs read (not who stored him
-- nor who sees him, nor the birth date no program writes).
-- (A statement may name the creator; teachers_keep decides it.)
GRANT SELECT (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie),
    INSERT (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie, creator),
    UPDATE (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie, creator), DELETE
    ON teachers TO PUBLIC;
-- Nor are the keys a year or a place keeps of its person.
GRANT SELECT (id, idteacher, acyear, acyb, acye, exped, retstazh, retage),
    INSERT (id, idteacher, acyear, acyb, acye, exped, retstazh, retage),
    UPDATE (id, idteacher, acyear, acyb, acye, exped, retstazh, retage), DELETE
    ON tacyear TO PUBLIC;
GRANT SELECT (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka, dtmins),
    INSERT (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka, dtmins),
    UPDATE (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka, dtmins), DELETE
    ON workspaces TO PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON nagruzka, confngrbks, teacherspecialnosts,
    teachercurses, teacherattestations, teacherawards, vtacyear, vwspaces, vnagruzka, vconfngrbks,
    vteacherspecialnosts, vteachercurses, vteacherattestations, vteacherawards TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE teachers_id_seq, tacyear_id_seq, workspaces_id_seq, nagruzka_id_seq, confngrbks_id_seq,
    teacherspecialnosts_id_seq, teachercurses_id_seq, teacherattestations_id_seq, teacherawards_id_seq TO PUBLIC;
