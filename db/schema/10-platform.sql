-- The records system's database, one file per subsystem in this folder. The set-up and the
-- template database of the tests load them into an empty UTF8 database in the order of their
-- names, each in a session of its own: a file uses what the files before it made. Every
-- statement must be re-runnable on an empty database only (no IF NOT EXISTS games): the set-up
-- drops and recreates.
--
-- This file: the privileged logins, the file store, the log of connections and the constants.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- The privileged logins: they work with everything, and only they change what the other logins
-- only read (the districts, the logins' rights). Roles belong to the cluster and the schema is
-- loaded into several databases.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'stavrel_admins') THEN
        CREATE ROLE stavrel_admins NOLOGIN;
    END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
    NULL; -- made at the same moment by another load
END
$$;

-- Whether the login is a privileged one. The login is session_user: it is who connected, and it
-- stays so inside functions that run with their owner's rights.
-- Written out in full, so that it is inlined: policies ask it for every row.
CREATE FUNCTION stavrel_is_admin() RETURNS boolean
    LANGUAGE sql STABLE
AS $$ SELECT pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER') $$;

-- Whether the login owns the table (a trigger's TG_RELID): the owner, who loads data for others,
-- is taken at its word where the triggers hold the logins to the rules.
CREATE FUNCTION stavrel_owns_table(tbl oid) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$ SELECT pg_has_role(session_user, (SELECT c.relowner FROM pg_class c WHERE c.oid = tbl), 'USAGE') $$;

-- A key or reference as the owner's statements look rows up by it, for the indexes the logins'
-- own conditions must not use. PostgreSQL asks a login's comparison of a column before the row
-- rules where it may (an index condition, a comparison it takes for harmless): a function it
-- does not know for harmless waits for the rules, and an index built on it narrows only what the
-- owner's statements and the rules ask. The planner takes it for dear: a statement that looks
-- rows up by it (the places of an institution) reads them by the index, which works it out once
-- for the key looked up, rather than working it out for every row of the table to hash or sort
-- them, which would read the region's rows to find a district's.
CREATE FUNCTION stavrel_owner_key(v integer) RETURNS integer
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE COST 1000
AS $$ BEGIN RETURN v OPERATOR(pg_catalog.+) 0; END $$;

-- A moment as the server's local time, for the times the database records itself (of a
-- connection, a place of work, a recognition, a change). The session's own time zone, which any
-- login may set (by days either way), must not move them: the server's log time zone, set with
-- the server and by nobody else, is that of the machine (initdb gives it the same zone as the
-- default time zone).
CREATE FUNCTION stavrel_local_time(moment timestamptz) RETURNS timestamp
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$ SELECT moment AT TIME ZONE current_setting('log_timezone') $$;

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

-- A row's login is the connected login and its time the server's, whatever the insert says:
-- with its own SQL a login could otherwise write rows in another's name or at another time. The
-- owner, who keeps the log, is taken at its word.
CREATE FUNCTION logconnections_login() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT public.stavrel_owns_table(TG_RELID) THEN
        NEW.fkdbuser := session_user;
        NEW.dateconnection := CASE WHEN TG_OP = 'INSERT' THEN public.stavrel_local_time(now()) ELSE OLD.dateconnection END;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER logconnections_login BEFORE INSERT OR UPDATE ON logconnections
    FOR EACH ROW EXECUTE FUNCTION logconnections_login();

-- How many rows each login added in a day to the tables whose additions are bounded (the
-- connection log, the directories): a login writing without end would fill the server's disk.
-- The owner's alone (granted to nobody); the day is the server's.
CREATE TABLE stavrel_daily_rows (
    login varchar(64) NOT NULL,
    kind  varchar(64) NOT NULL,
    day   date NOT NULL,
    n     integer NOT NULL,
    PRIMARY KEY (login, kind, day)
);

-- One more row of a login in a bounded table: refused past the day's limit, the setting named by
-- the trigger's argument (stavrel_settings, changed by the privileged logins). The owner, who
-- loads data, and the privileged logins are not counted. A login's earlier days go with its
-- first row of a day.
CREATE FUNCTION stavrel_bound_rows() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    today date := public.stavrel_local_time(now())::date;
    bound integer;
    added integer;
BEGIN
    IF public.stavrel_owns_table(TG_RELID) OR public.stavrel_is_admin() THEN
        RETURN NEW;
    END IF;
    bound := coalesce((SELECT s.value FROM public.stavrel_settings s WHERE s.name = TG_ARGV[0]), 0);
    INSERT INTO public.stavrel_daily_rows AS d (login, kind, day, n) VALUES (session_user, TG_ARGV[0], today, 1)
        ON CONFLICT (login, kind, day) DO UPDATE SET n = d.n + 1
        RETURNING d.n INTO added;
    IF added = 1 THEN
        DELETE FROM public.stavrel_daily_rows d WHERE d.login = session_user AND d.kind = TG_ARGV[0] AND d.day <> today;
    END IF;
    IF added > bound THEN
        IF TG_ARGV[0] = 'connections_per_day' THEN
            RAISE EXCEPTION 'Превышено число записей журнала подключений учётной записи % за сутки (не более %): обратитесь к администратору региона', session_user, bound
                USING ERRCODE = 'program_limit_exceeded';
        END IF;
        RAISE EXCEPTION 'Превышено число новых записей справочников учётной записи % за сутки (не более %). Повторите завтра или обратитесь к администратору региона', session_user, bound
            USING ERRCODE = 'program_limit_exceeded';
    END IF;
    RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION stavrel_bound_rows() FROM PUBLIC;
CREATE TRIGGER logconnections_bound BEFORE INSERT ON logconnections
    FOR EACH ROW EXECUTE FUNCTION stavrel_bound_rows('connections_per_day');

-- Each login reads its own connections; the privileged logins every login's.
ALTER TABLE logconnections ENABLE ROW LEVEL SECURITY;
CREATE POLICY logconnections_read ON logconnections FOR SELECT USING (fkdbuser = session_user OR stavrel_is_admin());
CREATE POLICY logconnections_add ON logconnections FOR INSERT WITH CHECK (true);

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

-- Nothing of a login's own values is kept as the planner's statistics of the log: its estimates,
-- which EXPLAIN shows, would tell how often each login connects.
ALTER TABLE logconnections ALTER COLUMN fkdbuser SET STATISTICS 0, ALTER COLUMN dateconnection SET STATISTICS 0,
    ALTER COLUMN exefile SET STATISTICS 0;

-- What a login could fill the server's disk with outside every table's rules: large objects,
-- which the programs never use (files are kept as bytea), and temporary tables, which they never
-- make either. Large objects' functions are the catalogue's, whose rights a superuser changes
-- (one who is not is warned, and the README says what to run); the database's own rights its
-- owner. A database made from this one as a template has the rights of a new database again
-- (the tests' set-up and the restore take TEMPORARY anew). The size of a login's temporary files
-- (sorts, hashes) is bounded by the server's temp_file_limit (scripts/db-setup.sh).
-- An owner who is not a superuser may not even execute the server-side lo_import: PostgreSQL
-- refuses its revoke with an error, which would stop a load run with ON_ERROR_STOP.
-- Advisory locks, which the programs never take either, go into the server's table of locks that
-- every session of every database shares, as many as a session asks for and (those of the
-- session) kept after its transaction: one login's would leave no room for anyone's connection.
-- Their functions are the catalogue's too, and refused the same way, each of them.
DO $$
DECLARE
    f regprocedure;
    open_to_all text[] := '{}';
BEGIN
    FOR f IN SELECT unnest(ARRAY['pg_catalog.lo_creat(integer)', 'pg_catalog.lo_create(oid)',
                                  'pg_catalog.lo_from_bytea(oid, bytea)', 'pg_catalog.lo_import(text)',
                                  'pg_catalog.lo_import(text, oid)', 'pg_catalog.lowrite(integer, bytea)',
                                  'pg_catalog.lo_put(oid, bigint, bytea)']::regprocedure[])
             UNION ALL
             SELECT p.oid::regprocedure FROM pg_proc p
              WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname ~ '^pg_(try_)?advisory_' LOOP
        IF (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user) THEN
            EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
        ELSIF has_function_privilege('public', f, 'EXECUTE') THEN
            open_to_all := open_to_all || f::text;
        END IF;
    END LOOP;
    IF EXISTS (SELECT FROM unnest(open_to_all) o WHERE o LIKE 'lo%') THEN
        RAISE WARNING 'large objects stay open to every login (% executable by PUBLIC): a superuser must revoke it (README, "A region''s server")',
            (SELECT string_agg(o, ', ') FROM unnest(open_to_all) o WHERE o LIKE 'lo%');
    END IF;
    IF EXISTS (SELECT FROM unnest(open_to_all) o WHERE o LIKE 'pg_%advisory%') THEN
        RAISE WARNING 'advisory locks stay open to every login (% of their functions executable by PUBLIC): a superuser must revoke them (README, "A region''s server")',
            (SELECT count(*) FROM unnest(open_to_all) o WHERE o LIKE 'pg_%advisory%');
    END IF;
END
$$;
DO $$
BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
END
$$;

-- PostgreSQL counts each table's, index's and function's accesses, and the database's, and shows
-- every login the counts: a login's statement over a table whose rule looks up, row by row, the
-- persons it recognised moves an index's count by their number, which another login would read.
-- The counts stay on (autovacuum works from them); what shows them is closed to the logins and
-- left to the statistics' readers (pg_read_all_stats, which the owner holds): the catalogue's
-- functions of one relation's, function's or database's counts, and the views built on them (or
-- on such views). pg_stat_activity, which the programs read, shows none of them. Their rights are
-- the catalogue's again: a superuser's to change, as above.
CREATE FUNCTION stavrel_access_statistics()
    RETURNS TABLE (object text, open_to_all boolean)
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    WITH RECURSIVE counts AS (
        SELECT p.oid, p.proname::text AS name FROM pg_proc p
         WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname LIKE 'pg\_stat\_get\_%'
           AND p.pronargs = 1 AND p.proargtypes[0] = 'oid'::regtype),
    views (oid, name) AS (
        SELECT c.oid, c.relname::text FROM pg_class c
         WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'v'
           AND EXISTS (SELECT FROM counts f WHERE strpos(pg_get_viewdef(c.oid), f.name || '(') > 0)
        UNION
        SELECT c.oid, c.relname::text FROM pg_class c, views v
         WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'v'
           AND pg_get_viewdef(c.oid) ~ ('\m' || v.name || '\M'))
    SELECT format('FUNCTION %s', f.oid::regprocedure), has_function_privilege('public', f.oid, 'EXECUTE') FROM counts f
    UNION ALL
    SELECT format('TABLE %s', v.oid::regclass), has_table_privilege('public', v.oid, 'SELECT') FROM views v
$$;
REVOKE ALL ON FUNCTION stavrel_access_statistics() FROM PUBLIC;
DO $$
DECLARE
    o text;
BEGIN
    IF (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user) THEN
        FOR o IN SELECT s.object FROM stavrel_access_statistics() s LOOP
            EXECUTE format('REVOKE ALL ON %s FROM PUBLIC', o);
            EXECUTE format('GRANT %s ON %s TO pg_read_all_stats', CASE WHEN o LIKE 'TABLE %' THEN 'SELECT' ELSE 'EXECUTE' END, o);
        END LOOP;
    ELSIF EXISTS (SELECT FROM stavrel_access_statistics() s WHERE s.open_to_all) THEN
        RAISE WARNING 'the statistics of the tables and indexes stay open to every login (% functions and views, pg_stat_all_indexes among them): a superuser must close them (README, "A region''s server")',
            (SELECT count(*) FROM stavrel_access_statistics() s WHERE s.open_to_all);
    END IF;
END
$$;
