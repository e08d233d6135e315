-- A district's workers list reads the district's institutions, places, years and persons in the
-- same way at every size of the region: the institutions from the login's rights (its institutions'
-- view too), the places by the owner's key of their institution and the years and persons by
-- theirs, the planner taking the owner's key and the list's comparison of keys for dear. The
-- workers list takes each person's latest year from the years whose keys meet the login's own,
-- never reading the years of the persons it recognised elsewhere. A recognition that meets the
-- delete of the person it found tells that he is gone.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- A key or reference as the owner's statements look rows up by it, for the indexes the logins'
-- own conditions must not use. PostgreSQL asks a login's comparison of a column before the row
-- rules where it may (an index condition, a comparison it takes for harmless): a function it
-- does not know for harmless waits for the rules, and an index built on it narrows only what the
-- owner's statements and the rules ask. The planner takes it for dear: a statement that looks
-- rows up by it (the places of an institution) reads them by the index, which works it out once
-- for the key looked up, rather than working it out for every row of the table to hash or sort
-- them, which would read the region's rows to find a district's.
CREATE OR REPLACE FUNCTION stavrel_owner_key(v integer) RETURNS integer
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE COST 1000
AS $$ BEGIN RETURN v OPERATOR(pg_catalog.+) 0; END $$;

-- The institutions the login works with: stavrel_sees_institution for a whole set at once (the
-- institutions of the login's rights, found from them by their district or their own key, not a
-- call per institution nor a look at every institution of the region). Lists join it instead of
-- asking about every row. The login is compared in the column's collation, so that the scan of the
-- rights is narrowed to its own by their indexes (the login's name is of type name, whose
-- collation differs: compared so, the scan would meet the other logins' rights of the district,
-- and count them in a plan the login reads). A privileged login works with every institution.
CREATE OR REPLACE VIEW stavrel_own_institutions WITH (security_barrier = true) AS
    SELECT e.id FROM edinstitutes e
     WHERE stavrel_is_admin()
    UNION
    SELECT e.id FROM loginrights r JOIN edinstitutes e ON e.regionid = r.regionid OR e.id = r.idei
     WHERE r.login = (session_user::text COLLATE "default");

-- The institutions the login works with, names in place of ids: found from its rights, not by
-- asking about every institution of the region. Written through, the names are turned back into
-- ids; the writes then meet the policies of edinstitutes as the login.
CREATE OR REPLACE VIEW vedinst WITH (security_barrier = true) AS
    SELECT e.id, e.nameedinst, r.region, e.cityvillage, k.kindedinst, t.typeedinst,
           e.addinformation, e.email AS emails, e.statusei, e.schmodule, e.urlei
      FROM edinstitutes e
      JOIN regions r ON r.id = e.regionid
      JOIN kindsedinsts k ON k.id = e.kindid
      JOIN typesedinsts t ON t.id = e.typeid
     WHERE e.id IN (SELECT o.id FROM stavrel_own_institutions o);

-- Whether the login's keys meet a row's, as the workers list asks it of the years and persons it
-- reads: the planner takes it for dear, so that it reads the district's years and persons by their
-- keys (the places' years, the years' persons) rather than the region's whole to hash them, which
-- it would take for cheaper at some sizes of the region and not at others.
CREATE FUNCTION stavrel_keys_held(login_keys text[], row_keys text[]) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE COST 1000
AS $$ BEGIN RETURN login_keys OPERATOR(pg_catalog.&&) row_keys; END $$;

-- The workers list compares the years' and the persons' keys with the login's at the price it costs.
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
              JOIN tacyear y ON y.id = w.idtacyear AND coalesce(stavrel_keys_held((SELECT stavrel_login_keys(false)), y.vis), false)
              JOIN teachers t ON t.id = y.idteacher AND coalesce(stavrel_keys_held((SELECT stavrel_login_keys(false)), t.vis), false)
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

-- "GetIdTeacher": the id of the person stored with these surname, name, patronymic and birth
-- date anywhere in the region (the lowest id when stored twice), or NULL. Each login has a
-- bounded number of identifications an hour and a day; a person it could not see before it has
-- recognised from then on, and the recognition is logged.
CREATE OR REPLACE FUNCTION "GetIdTeacher"(psurname text, pname text, pfname text, pdtb date) RETURNS integer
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

-- Replaced, the function counts in the statistics again unless set as the schema sets it.
DO $$
BEGIN
    IF has_parameter_privilege('track_counts', 'SET') THEN
        ALTER FUNCTION "GetIdTeacher"(text, text, text, date) SET track_counts = off;
    ELSE
        RAISE WARNING 'the statistics of the counters of identifications are counted: a superuser must let the owner set track_counts (README, "The system''s database on a region''s server")';
    END IF;
END
$$;

-- The latest academic year of each person whose keys meet the login's own, as the workers list
-- joins it (see db/schema/50-worker-lists.sql).
CREATE VIEW vlatestyears WITH (security_barrier = true) AS
    SELECT y.idteacher, max(y.acyb) AS acyb
      FROM tacyear y
     WHERE y.vis && (SELECT stavrel_login_keys(false))
     GROUP BY y.idteacher;
GRANT SELECT ON vlatestyears TO PUBLIC;
