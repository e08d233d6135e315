-- The database records the version of its schema: version 1 was the schema before versions were
-- recorded, which the upgrade recognised by its catalogue (db/upgrade/fingerprint.sql).
CREATE TABLE stavrel_schema_steps (
    version integer PRIMARY KEY,
    name    text NOT NULL,
    applied timestamptz NOT NULL DEFAULT now()
);
GRANT SELECT ON stavrel_schema_steps TO PUBLIC;

CREATE FUNCTION stavrel_schema_version() RETURNS integer
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT max(s.version) FROM public.stavrel_schema_steps s $$;

INSERT INTO stavrel_schema_steps (version, name) VALUES (1, 'recorded without a version, recognised');
