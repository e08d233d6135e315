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

-- A new row whose key another row already holds is refused before PostgreSQL compares the two:
-- the condition of INSERT ... ON CONFLICT DO UPDATE ... WHERE is asked of the stored row before
-- that row's rules are, so that a login would read, through the condition's answer or its error,
-- the values of a row it may not read. A program never inserts a key that is taken (new keys come
-- from the sequences), so nothing it does meets this; the owner's loads and the privileged logins,
-- who read every row, are let through. One function per table with a row rule, its statements
-- written out, so that the plans are kept: an insert costs one index probe per unique key.
DO $$
DECLARE
    t record;
    checks text;
BEGIN
    FOR t IN
        SELECT c.oid, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         WHERE n.nspname = 'public' AND c.relkind = 'r' AND c.relrowsecurity
           AND EXISTS (SELECT 1 FROM pg_index x WHERE x.indrelid = c.oid AND x.indisunique AND x.indpred IS NULL)
         ORDER BY c.relname
    LOOP
        SELECT string_agg(format('EXISTS (SELECT 1 FROM public.%I k WHERE %s)', t.relname,
                                 (SELECT string_agg(format('k.%1$I = NEW.%1$I', a.attname), ' AND ' ORDER BY a.attnum)
                                    FROM pg_attribute a
                                   WHERE a.attrelid = t.oid AND a.attnum = ANY (x.indkey::int2[]))),
                          ' OR ' ORDER BY x.indexrelid)
          INTO checks
          FROM pg_index x WHERE x.indrelid = t.oid AND x.indisunique AND x.indpred IS NULL;
        EXECUTE format($f$
CREATE FUNCTION %1$I() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $b$
BEGIN
    IF (%2$s) AND NOT public.stavrel_owns_table(TG_RELID) AND NOT public.stavrel_is_admin() THEN
        RAISE EXCEPTION 'Запись с таким ключом уже есть в таблице «%%»', TG_TABLE_NAME
            USING ERRCODE = 'unique_violation';
    END IF;
    RETURN NEW;
END
$b$;
REVOKE EXECUTE ON FUNCTION %1$I() FROM PUBLIC;
CREATE TRIGGER %3$I BEFORE INSERT ON public.%4$I FOR EACH ROW EXECUTE FUNCTION %1$I();
$f$, t.relname || '_key_taken', checks, t.relname || '_key_taken', t.relname);
    END LOOP;
END
$$;
