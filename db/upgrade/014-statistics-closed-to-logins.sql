-- The statistics of the accesses of tables, indexes, functions and the database, which PostgreSQL
-- shows every login, are closed to the logins (as db/schema/10-platform.sql closes them): a
-- login's reads through the rules of the persons' years moved an index's count by the number of
-- persons it recognised. Only a superuser changes the catalogue's rights: run by the owner, the
-- step makes the function that names them, and the check of the upgrade tells what stays open.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- As db/schema/10-platform.sql: the functions and views that show the counts.
CREATE OR REPLACE FUNCTION stavrel_access_statistics()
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
    -- As db/schema/10-platform.sql, which warns an owner (the check tells it here).
    IF (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user) THEN
        FOR o IN SELECT s.object FROM stavrel_access_statistics() s LOOP
            EXECUTE format('REVOKE ALL ON %s FROM PUBLIC', o);
            EXECUTE format('GRANT %s ON %s TO pg_read_all_stats', CASE WHEN o LIKE 'TABLE %' THEN 'SELECT' ELSE 'EXECUTE' END, o);
        END LOOP;
    END IF;
END
$$;
