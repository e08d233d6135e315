-- The keys of the records stay as they were given. Rows refer to each other by them, and the
-- references are checked only at the end of a statement: one statement that hands a key over
-- to another row (a worker's id to a person of the login's own, a year's to one of its own, an
-- event's to one of a past year) would keep every reference valid while moving another
-- district's records under rows the login chose, past every rule about who may change them.
-- Nothing the programs do changes a key; loaded data (the owner's) is taken as it is.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

CREATE FUNCTION stavrel_keep_id() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NEW.id IS DISTINCT FROM OLD.id
       AND NOT public.stavrel_owns_table(TG_RELID) THEN
        RAISE EXCEPTION 'Код записи в таблице «%» не изменяется', TG_TABLE_NAME
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;

-- Every table of the schema keyed by an id.
DO $$
DECLARE
    t text;
BEGIN
    FOR t IN
        SELECT c.table_name FROM information_schema.columns c
          JOIN information_schema.tables b ON b.table_schema = c.table_schema AND b.table_name = c.table_name
         WHERE c.table_schema = 'public' AND c.column_name = 'id' AND b.table_type = 'BASE TABLE'
         ORDER BY c.table_name
    LOOP
        EXECUTE format('CREATE TRIGGER %I BEFORE UPDATE OF id ON public.%I FOR EACH ROW EXECUTE FUNCTION stavrel_keep_id()',
                       t || '_keep_id', t);
    END LOOP;
END
$$;
