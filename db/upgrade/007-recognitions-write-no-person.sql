-- A recognition ("GetIdTeacher") writes no row of the person it recognises: each person holds a
-- key of his own ('p<id>'), and a login holds the keys of the persons it recognised while it holds
-- some right, read from its own rows. Before, the recognition wrote the login's key onto the
-- person, his years and his places, which then stayed locked until the login's transaction ended.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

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

CREATE OR REPLACE FUNCTION stavrel_login_keys(recognitions boolean DEFAULT true) RETURNS text[]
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

CREATE OR REPLACE FUNCTION stavrel_persons_keys(ids integer[]) RETURNS TABLE (id integer, keys text[])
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

CREATE OR REPLACE FUNCTION teachers_values() RETURNS trigger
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

-- The login's keys, which end with the persons it recognised, are gone through first: its
-- rights meet a row's keys at once.
CREATE OR REPLACE FUNCTION stavrel_keys_meet(row_keys text[], login_keys text[]) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 0.0001
    SET search_path = pg_catalog, pg_temp
AS $$ BEGIN RETURN login_keys && row_keys; END $$;

CREATE OR REPLACE VIEW vworkers WITH (security_barrier = true) AS
    SELECT v.idws,
           CASE WHEN random() < 2 THEN v.surname END::varchar(100) AS surname,
           CASE WHEN random() < 2 THEN v.name END::varchar(100) AS name,
           CASE WHEN random() < 2 THEN v.fname END::varchar(100) AS fname,
           CASE WHEN random() < 2 THEN v.dtb END AS dtb,
           CASE WHEN random() < 2 THEN v.teacherage END AS teacherage,
           CASE WHEN random() < 2 THEN v.acyear END::varchar(32) AS acyear,
           CASE WHEN random() < 2 THEN v.acyb END AS acyb,
           CASE WHEN random() < 2 THEN v.acye END AS acye,
           CASE WHEN random() < 2 THEN v.nameedinst END::varchar(500) AS nameedinst,
           CASE WHEN random() < 2 THEN v.region END::varchar(255) AS region,
           v.idei, v.idtacy, v.id
      FROM (SELECT w.id AS idws,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.surname END AS surname,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.name END AS name,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.fname END AS fname,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.dtb END AS dtb,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN extract(year FROM age(current_date, t.dtb))::integer END
                       AS teacherage,
                   y.acyear, y.acyb, y.acye, e.nameedinst, r.region, e.id AS idei, y.id AS idtacy, t.id
              FROM (SELECT e.id, e.nameedinst, e.regionid FROM edinstitutes e
                     WHERE e.id = ANY (stavrel_own_institution_ids()) OFFSET 0) e
              JOIN regions r ON r.id = e.regionid
              JOIN workspaces w ON stavrel_owner_key(w.scoollid) = stavrel_owner_key(e.id)
              JOIN tacyear y ON y.id = w.idtacyear
              JOIN teachers t ON t.id = y.idteacher AND coalesce((SELECT stavrel_login_keys()) && t.vis, false)
            UNION ALL
            SELECT NULL::integer,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.surname END,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.name END,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.fname END,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN t.dtb END,
                   CASE WHEN (SELECT stavrel_login_keys()) && t.vis THEN extract(year FROM age(current_date, t.dtb))::integer END,
                   y.acyear, y.acyb, y.acye, NULL::varchar(500), NULL::varchar(255), NULL::integer, y.id, t.id
              FROM teachers t
              LEFT JOIN tacyear y ON y.idteacher = t.id
             WHERE t.vis @> '{n}' AND t.vis && (SELECT stavrel_login_keys(false))
               AND NOT EXISTS (SELECT 1 FROM tacyear y2 JOIN workspaces w2 ON w2.idtacyear = y2.id WHERE y2.idteacher = t.id)) v;

DROP TRIGGER identifiedteachers_keys_insert ON identifiedteachers;
DROP TRIGGER identifiedteachers_keys_delete ON identifiedteachers;
DROP FUNCTION stavrel_keys_of_recognitions();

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
CREATE OR REPLACE FUNCTION %1$I(%2$I integer) RETURNS boolean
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

DO $$
BEGIN
    IF has_parameter_privilege('track_counts', 'SET') THEN
        ALTER FUNCTION stavrel_recognised_keys() SET track_counts = off;
        ALTER FUNCTION stavrel_recognises(text[]) SET track_counts = off;
    ELSE
        RAISE WARNING 'the statistics of the counters of identifications are counted: a superuser must let the owner set track_counts (README, "The system''s database on a region''s server")';
    END IF;
END
$$;

-- Every person's keys anew, copied onto his years and places. The three tables' triggers have
-- nothing to do here (no year or place changes its parent, no person his creator, the keys are
-- written whole), yet would keep every old and new row of each table and an event for every
-- person until the commit: at a million workers, gigabytes of temporary files and most of a
-- server process's memory. They are off while the keys are written (in this transaction, which
-- holds the tables against every other), and the indexes of the keys go meanwhile and are made
-- again from their own definitions: one sorted build each, instead of an entry for every row.
DO $$
DECLARE
    tabs text[] := ARRAY['teachers', 'tacyear', 'workspaces'];
    defs text[] := ARRAY(SELECT pg_get_indexdef(to_regclass(n || '_vis_idx')) FROM unnest(tabs) n);
    s text;
    -- The triggers that fire now, and how each is given back as it fired (one disabled on
    -- purpose stays so).
    firing text[] := ARRAY(SELECT format('ALTER TABLE %s DISABLE TRIGGER %I', g.tgrelid::regclass, g.tgname)
                             FROM pg_trigger g
                            WHERE g.tgrelid = ANY (ARRAY(SELECT to_regclass(n) FROM unnest(tabs) n))
                              AND NOT g.tgisinternal AND g.tgenabled <> 'D'
                            ORDER BY g.oid);
    restored text[] := ARRAY(SELECT format('ALTER TABLE %s ENABLE %s TRIGGER %I', g.tgrelid::regclass,
                                           CASE g.tgenabled WHEN 'A' THEN 'ALWAYS' WHEN 'R' THEN 'REPLICA'
                                                            ELSE '' END, g.tgname)
                               FROM pg_trigger g
                              WHERE g.tgrelid = ANY (ARRAY(SELECT to_regclass(n) FROM unnest(tabs) n))
                                AND NOT g.tgisinternal AND g.tgenabled <> 'D'
                              ORDER BY g.oid);
BEGIN
    FOREACH s IN ARRAY firing LOOP
        EXECUTE s;
    END LOOP;
    FOREACH s IN ARRAY tabs LOOP
        EXECUTE format('DROP INDEX %I', s || '_vis_idx');
    END LOOP;
    -- Each table is written in the order its rows lie in, every page once: a hash join larger
    -- than work_mem would go through the table batch by batch, every page again in each batch
    -- (read, written, and logged whole again after each checkpoint meanwhile).
    PERFORM set_config('enable_hashjoin', 'off', true);
    UPDATE teachers t SET vis = k.keys
      FROM stavrel_persons_keys(ARRAY(SELECT p.id FROM teachers p)) k
     WHERE t.id = k.id AND t.vis IS DISTINCT FROM k.keys;
    PERFORM set_config('enable_hashjoin', 'on', true);
    UPDATE tacyear y SET vis = (SELECT t.vis FROM teachers t WHERE t.id = y.idteacher)
     WHERE y.vis IS DISTINCT FROM (SELECT t.vis FROM teachers t WHERE t.id = y.idteacher);
    UPDATE workspaces w SET vis = (SELECT y.vis FROM tacyear y WHERE y.id = w.idtacyear)
     WHERE w.vis IS DISTINCT FROM (SELECT y.vis FROM tacyear y WHERE y.id = w.idtacyear);
    FOREACH s IN ARRAY defs LOOP
        EXECUTE s;
    END LOOP;
    FOREACH s IN ARRAY restored LOOP
        EXECUTE s;
    END LOOP;
END
$$;
