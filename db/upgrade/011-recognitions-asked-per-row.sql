-- A login's recognitions cost what they let through: the rules compare a row's keys with the
-- login's rights alone, and ask its recognitions only of a row those do not let through; the
-- scans of the persons, the years and the places find the login's rows by its rights in their
-- index of keys and by its recognitions in that of the person or the year; the workers list,
-- whose rows all lie at the login's institutions, compares them with its rights alone.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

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
-- The rules' comparisons name their operators whole and look up nothing else: they need no
-- search path of their own, whose setting at every call was most of what a row cost.
CREATE OR REPLACE FUNCTION stavrel_keys_meet(row_keys text[], login_keys text[]) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 0.0001
AS $$ BEGIN RETURN login_keys OPERATOR(pg_catalog.&&) row_keys; END $$;
CREATE OR REPLACE FUNCTION stavrel_rule_weight(key integer) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 1000
AS $$ BEGIN RETURN true; END $$;
CREATE FUNCTION stavrel_keys_recognised(row_keys text[], recognised jsonb) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE COST 0.0001
AS $$ BEGIN RETURN coalesce(recognised OPERATOR(pg_catalog.?|) row_keys, false); END $$;

ALTER POLICY teachers_read ON teachers
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND (vis && (SELECT stavrel_login_keys(false)) OR id = ANY (ARRAY(SELECT stavrel_login_recognised())))
           AND stavrel_rule_weight(id));
ALTER POLICY teachers_change ON teachers
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND stavrel_rule_weight(id));
ALTER POLICY teachers_remove ON teachers
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND stavrel_rule_weight(id) AND NOT stavrel_worker_holds_others(id));
ALTER POLICY tacyear_read ON tacyear
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND (vis && (SELECT stavrel_login_keys(false)) OR idteacher = ANY (ARRAY(SELECT stavrel_login_recognised())))
           AND stavrel_rule_weight(idteacher));
ALTER POLICY workspaces_read ON workspaces
    USING ((stavrel_keys_meet(vis, (SELECT stavrel_login_keys(false)))
            OR stavrel_keys_recognised(vis, (SELECT stavrel_login_recognitions())))
           AND (vis && (SELECT stavrel_login_keys(false)) OR idtacyear = ANY (ARRAY(SELECT stavrel_login_recognised_years())))
           AND stavrel_rule_weight(idtacyear));

-- The workers list compares its rows with the login's rights alone.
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
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.surname END AS surname,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.name END AS name,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.fname END AS fname,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.dtb END AS dtb,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN extract(year FROM age(current_date, t.dtb))::integer END
                       AS teacherage,
                   y.acyear, y.acyb, y.acye, e.nameedinst, r.region, e.id AS idei, y.id AS idtacy, t.id
              FROM (SELECT e.id, e.nameedinst, e.regionid FROM edinstitutes e
                     WHERE e.id = ANY (stavrel_own_institution_ids()) OFFSET 0) e
              JOIN regions r ON r.id = e.regionid
              JOIN workspaces w ON stavrel_owner_key(w.scoollid) = stavrel_owner_key(e.id)
              JOIN tacyear y ON y.id = w.idtacyear
              JOIN teachers t ON t.id = y.idteacher AND coalesce((SELECT stavrel_login_keys(false)) && t.vis, false)
            UNION ALL
            SELECT NULL::integer,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.surname END,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.name END,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.fname END,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN t.dtb END,
                   CASE WHEN (SELECT stavrel_login_keys(false)) && t.vis THEN extract(year FROM age(current_date, t.dtb))::integer END,
                   y.acyear, y.acyb, y.acye, NULL::varchar(500), NULL::varchar(255), NULL::integer, y.id, t.id
              FROM teachers t
              LEFT JOIN tacyear y ON y.idteacher = t.id
             WHERE t.vis @> '{n}' AND t.vis && (SELECT stavrel_login_keys(false))
               AND NOT EXISTS (SELECT 1 FROM tacyear y2 JOIN workspaces w2 ON w2.idtacyear = y2.id WHERE y2.idteacher = t.id)) v;

-- The places of an institution ask the login's recognitions as the rules do.
CREATE OR REPLACE FUNCTION stavrel_institution_places(ei integer)
    RETURNS TABLE (id integer, idteacher integer, acyear varchar)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT w.id, y.idteacher, y.acyear
      FROM public.workspaces w
      JOIN public.tacyear y ON y.id = w.idtacyear
      JOIN public.teachers t ON t.id = y.idteacher
     WHERE public.stavrel_owner_key(w.scoollid) = public.stavrel_owner_key(ei)
       AND (public.stavrel_keys_meet(t.vis, (SELECT public.stavrel_login_keys(false)))
            OR public.stavrel_keys_recognised(t.vis, (SELECT public.stavrel_login_recognitions())))
$$;
