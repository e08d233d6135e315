-- The persons, their years and their places keep the keys of who sees them, with an index the
-- reading rules use; the privileged logins' reads ask no rule; the workers list reads a login's
-- own rows and hands a login's condition on a column but its keys to none of its scans; rights
-- and districts of institutions change only at read committed.

ALTER TABLE tacyear ADD COLUMN vis text[] NOT NULL DEFAULT '{}';
ALTER TABLE workspaces ADD COLUMN vis text[] NOT NULL DEFAULT '{}';
ALTER TABLE tacyear ALTER COLUMN vis SET STATISTICS 0;
ALTER TABLE workspaces ALTER COLUMN vis SET STATISTICS 0;

CREATE OR REPLACE FUNCTION stavrel_persons_keys(ids integer[]) RETURNS TABLE (id integer, keys text[])
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    WITH persons AS (SELECT p.id, p.creator FROM public.teachers p WHERE p.id = ANY (ids)),
    placed AS (SELECT y.idteacher AS id, e.id AS ei, e.regionid
                 FROM persons p JOIN public.tacyear y ON y.idteacher = p.id
                 JOIN public.workspaces w ON w.idtacyear = y.id JOIN public.edinstitutes e ON e.id = w.scoollid),
    keys AS (SELECT p.id, '*' AS k FROM persons p
             UNION ALL SELECT pl.id, 'i' || pl.ei FROM placed pl
             UNION ALL SELECT pl.id, 'r' || pl.regionid FROM placed pl
             UNION ALL SELECT i.teacherid, 'g' || i.login FROM public.identifiedteachers i JOIN persons p ON p.id = i.teacherid
             UNION ALL SELECT p.id, unnest(ARRAY['n'] || public.stavrel_creator_keys(p.creator)) FROM persons p
                        WHERE NOT EXISTS (SELECT 1 FROM placed pl WHERE pl.id = p.id))
    SELECT k.id, array_agg(DISTINCT k.k ORDER BY k.k) FROM keys k GROUP BY k.id
$$;

CREATE OR REPLACE FUNCTION stavrel_take_stamps(keys text[], change boolean) RETURNS void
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

CREATE OR REPLACE FUNCTION stavrel_refresh_persons(ids integer[]) RETURNS void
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

CREATE OR REPLACE FUNCTION stavrel_copy_keys() RETURNS trigger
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

CREATE OR REPLACE FUNCTION stavrel_keys_of_places() RETURNS trigger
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

CREATE OR REPLACE FUNCTION stavrel_keys_of_years() RETURNS trigger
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

CREATE OR REPLACE FUNCTION stavrel_keys_of_creators() RETURNS trigger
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
    -- A new person has no place and no recognition yet: the creator's keys alone, read after the
    -- creator's stamp is locked (a change of his rights meanwhile waits, or is waited for).
    IF TG_OP = 'INSERT' AND NEW.creator IS NULL THEN
        NEW.vis := ARRAY['*', 'n'];
    ELSIF TG_OP = 'INSERT' THEN
        PERFORM stavrel_take_stamps(ARRAY['c' || NEW.creator], false);
        NEW.vis := ARRAY(SELECT DISTINCT k FROM unnest(ARRAY['*', 'n'] || stavrel_creator_keys(NEW.creator)) k ORDER BY k);
    END IF;
    RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION tacyear_keep() RETURNS trigger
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

-- Every person's keys anew ('n' marks one without a place of work), copied onto his years and
-- places. The years and places are written anew whole, each table once (the rows in the order
-- they lie in): no old version of a row is left behind, and none of the tables' triggers, which
-- would work the keys out once more for every row written and keep every old and new row for it,
-- fires. Done before the triggers that copy the keys exist: a rewrite may change no column
-- a trigger names.
UPDATE teachers t SET vis = k.keys
  FROM stavrel_persons_keys(ARRAY(SELECT p.id FROM teachers p)) k
 WHERE t.id = k.id AND t.vis IS DISTINCT FROM k.keys;
CREATE FUNCTION pg_temp.stavrel_person_keys(person integer) RETURNS text[]
    LANGUAGE sql STABLE
AS $$ SELECT t.vis FROM public.teachers t WHERE t.id = person $$;
CREATE FUNCTION pg_temp.stavrel_year_keys(year integer) RETURNS text[]
    LANGUAGE sql STABLE
AS $$ SELECT y.vis FROM public.tacyear y WHERE y.id = year $$;
ALTER TABLE tacyear ALTER COLUMN vis TYPE text[] USING pg_temp.stavrel_person_keys(idteacher);
ALTER TABLE workspaces ALTER COLUMN vis TYPE text[] USING pg_temp.stavrel_year_keys(idtacyear);

CREATE TRIGGER tacyear_keys_copy BEFORE INSERT OR UPDATE OF idteacher, vis ON tacyear
    FOR EACH ROW EXECUTE FUNCTION stavrel_copy_keys();
CREATE TRIGGER workspaces_keys_copy BEFORE INSERT OR UPDATE OF idtacyear, vis ON workspaces
    FOR EACH ROW EXECUTE FUNCTION stavrel_copy_keys();
CREATE TRIGGER tacyear_keys_insert AFTER INSERT ON tacyear REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_keys_of_years();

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
BEGIN
    RETURN coalesce(%3$s && public.stavrel_login_keys(), false);
END
$b$;
$f$, f.name, f.arg, f.keys);
    END LOOP;
END
$$;


CREATE INDEX teachers_vis_idx ON teachers USING gin (vis);
CREATE INDEX tacyear_vis_idx ON tacyear USING gin (vis);
CREATE INDEX workspaces_vis_idx ON workspaces USING gin (vis);

DROP POLICY teachers_read ON teachers;
CREATE POLICY teachers_read ON teachers FOR SELECT
    USING (stavrel_keys_meet(vis, (SELECT stavrel_login_keys())) AND vis && (SELECT stavrel_login_keys())
           AND stavrel_rule_weight(id));
DROP POLICY tacyear_read ON tacyear;
CREATE POLICY tacyear_read ON tacyear FOR SELECT
    USING (stavrel_keys_meet(vis, (SELECT stavrel_login_keys())) AND vis && (SELECT stavrel_login_keys())
           AND stavrel_rule_weight(idteacher));
DROP POLICY workspaces_read ON workspaces;
CREATE POLICY workspaces_read ON workspaces FOR SELECT
    USING (stavrel_keys_meet(vis, (SELECT stavrel_login_keys())) AND vis && (SELECT stavrel_login_keys())
           AND stavrel_rule_weight(idtacyear));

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

REVOKE SELECT, INSERT, UPDATE ON tacyear, workspaces FROM PUBLIC;
GRANT SELECT (id, idteacher, acyear, acyb, acye, exped, retstazh, retage),
    INSERT (id, idteacher, acyear, acyb, acye, exped, retstazh, retage),
    UPDATE (id, idteacher, acyear, acyb, acye, exped, retstazh, retage), DELETE
    ON tacyear TO PUBLIC;
GRANT SELECT (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka, dtmins),
    INSERT (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka, dtmins),
    UPDATE (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka, dtmins), DELETE
    ON workspaces TO PUBLIC;

CREATE FUNCTION stavrel_own_institution_ids() RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT ARRAY(SELECT o.id FROM public.stavrel_own_institutions o) $$;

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
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.surname END AS surname,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.name END AS name,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.fname END AS fname,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.dtb END AS dtb,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN extract(year FROM age(current_date, t.dtb))::integer END
                       AS teacherage,
                   y.acyear, y.acyb, y.acye, e.nameedinst, r.region, e.id AS idei, y.id AS idtacy, t.id
              FROM (SELECT e.id, e.nameedinst, e.regionid FROM edinstitutes e
                     WHERE e.id = ANY (stavrel_own_institution_ids()) OFFSET 0) e
              JOIN regions r ON r.id = e.regionid
              JOIN workspaces w ON stavrel_owner_key(w.scoollid) = stavrel_owner_key(e.id)
              JOIN tacyear y ON y.id = w.idtacyear
              JOIN teachers t ON t.id = y.idteacher AND coalesce(t.vis && (SELECT stavrel_login_keys()), false)
            UNION ALL
            SELECT NULL::integer,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.surname END,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.name END,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.fname END,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.dtb END,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN extract(year FROM age(current_date, t.dtb))::integer END,
                   y.acyear, y.acyb, y.acye, NULL::varchar(500), NULL::varchar(255), NULL::integer, y.id, t.id
              FROM teachers t
              LEFT JOIN tacyear y ON y.idteacher = t.id
             WHERE t.vis @> '{n}' AND t.vis && (SELECT stavrel_login_keys(false))
               AND NOT EXISTS (SELECT 1 FROM tacyear y2 JOIN workspaces w2 ON w2.idtacyear = y2.id WHERE y2.idteacher = t.id)) v;
