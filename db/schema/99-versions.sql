-- The version of the schema this database holds, and how it came to hold it: made from these files
-- at once (one row), or brought from an earlier version by the steps of db/upgrade, a row each
-- (scripts/db-upgrade.sh). The programs read the version at every connection and work only with
-- the one they were built for. A change of the schema changes these files and adds the step that
-- makes it in a database of the version before; the number below is that step's.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

CREATE TABLE stavrel_schema_steps (
    version integer PRIMARY KEY,
    name    text NOT NULL,
    applied timestamptz NOT NULL DEFAULT now()
);
-- Read by every login at its connection; it holds nothing of anyone.
GRANT SELECT ON stavrel_schema_steps TO PUBLIC;

CREATE FUNCTION stavrel_schema_version() RETURNS integer
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT max(s.version) FROM public.stavrel_schema_steps s $$;

INSERT INTO stavrel_schema_steps (version, name) VALUES (16, 'made from db/schema');
