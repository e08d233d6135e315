-- Workers as the login sees them: the views the lists of workers read, and the positions and
-- subjects they show beside each row.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- The persons the login sees (the reading rule of teachers, applied as the login), the age worked
-- out from the birth date. Written through, the statements reach teachers as the login, under its
-- policies; updates go to teachers itself. Being the table's own rule rather than a filter of
-- the view, a statement that names one worker by a join reaches him through the key instead of
-- weighing every worker first.
CREATE VIEW vteachers WITH (security_invoker = true) AS
    SELECT t.id, t.surname, t.name, t.fname, t.sex, t.dtb, t.educationid,
           extract(year FROM age(current_date, t.dtb))::integer AS teacherage,
           t.adress, t.phone, t.primechanie
      FROM teachers t;

CREATE FUNCTION vteachers_write() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM public.teachers WHERE id = OLD.id;
        IF FOUND THEN RETURN OLD; END IF;
        RETURN NULL;
    END IF;
    INSERT INTO public.teachers (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie)
    VALUES (coalesce(NEW.id, nextval('public.teachers_id_seq')), coalesce(NEW.surname, ''), coalesce(NEW.name, ''),
            coalesce(NEW.fname, ''), NEW.sex, NEW.dtb, NEW.educationid, coalesce(NEW.teacherage, 0), NEW.adress,
            NEW.phone, NEW.primechanie)
    RETURNING id INTO NEW.id;
    RETURN NEW;
END
$$;
CREATE TRIGGER vteachers_write INSTEAD OF INSERT OR DELETE ON vteachers
    FOR EACH ROW EXECUTE FUNCTION vteachers_write();

-- The ids of the institutions the login works with, as one array. A function the planner may
-- call while it plans (stable, and kept a call by its own settings): a statement comparing an id
-- with it is planned on the login's own count of institutions, a district's hundred or the
-- region's thousands, rather than on a guess.
CREATE FUNCTION stavrel_own_institution_ids() RETURNS integer[]
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$ SELECT ARRAY(SELECT o.id FROM public.stavrel_own_institutions o) $$;

-- Whether the login's keys meet a row's, as the workers list asks it of the years and persons it
-- reads: the planner takes it for dear, so that it reads the district's years and persons by their
-- keys (the places' years, the years' persons) rather than the region's whole to hash them, which
-- it would take for cheaper at some sizes of the region and not at others.
CREATE FUNCTION stavrel_keys_held(login_keys text[], row_keys text[]) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE COST 1000
AS $$ BEGIN RETURN login_keys OPERATOR(pg_catalog.&&) row_keys; END $$;

-- One row per place of work per academic year of the workers the login sees: the places at its
-- institutions, and rows with no place (and no year when he has none) for a worker who has no
-- place of work yet and whom the login sees as one (by the keys of his creator, see teachers:
-- not by a recognition). The login's institutions are worked out apart (a subquery PostgreSQL
-- keeps whole, which the planner counts as many as they are, see stavrel_own_institution_ids),
-- their places read by the owner's index of them institution by institution (the key they are
-- looked up by is dear to work out for every place of the region, see stavrel_owner_key), and
-- their years and persons by key (their keys, which the years keep of their persons, are dear to
-- compare with the login's for every year and person of the region, see stavrel_keys_held): the
-- list reads the district's rows in the same way whatever the region's size. The workers without
-- a place are found by the key 'n' of their rows together with the login's keys, by the index of
-- the persons' keys. The places are joined to the institutions on the owner's key of both sides:
-- a login's condition on the institution then narrows the institutions alone, never the scan of
-- the places, where joined to one on the year or the place it would count the hidden places of a
-- year lying at another district's institution.
-- The view reads with the owner's rights, so no condition of a login's statement may reach its
-- scans but one on its keys (the place, the year, the person, the institution), by which the
-- lists and the pick windows look a row up: PostgreSQL would ask it of every row they meet, a
-- hidden person's included (a function of the login's sees the values; a comparison it takes for
-- harmless narrows what the scans count, and EXPLAIN shows how many rows hold the value). It is a
-- barrier that PostgreSQL does not open into the statement (as it would open a union at its top),
-- and every other column is given through a CASE on random() < 2, which always holds but is
-- volatile: PostgreSQL hands a condition on such a column to no scan below it. A person's values
-- are given only where his row's keys meet the login's (always, for the rows the view gives). Nor
-- does a scan hold a person the login may not read: the persons are read together with the rule
-- of their keys, so that no hash or sort of the plan holds, or measures, a hidden person's values
-- (asked through coalesce, which changes nothing of a row's keys, so that the planner takes it for
-- half the rows rather than the handful it guesses of an overlap of arrays: the statements that
-- join the list are planned for the thousands of rows it gives). The rows are compared with the
-- login's rights alone, never with the persons it recognised: a place at one of its institutions
-- gives its person the keys of the institution and its district, which the rights hold, and a
-- person without a place it sees by the keys of his creator. The login's keys come first in each
-- comparison: the overlap of two arrays goes through the second for each key of the first.
CREATE VIEW vworkers WITH (security_barrier = true) AS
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

-- The latest academic year of each person whose keys meet the login's own (not by its
-- recognitions), as the workers list joins it to its rows. A person's years keep his keys, so
-- every person the list shows has all his years here, as the reading rule of the years would
-- give them; read with the owner's rights by the index of the keys, the rule is not asked of
-- every year, and the years of the persons the login recognised elsewhere, which the list never
-- shows, are not read at all: the list costs the district's years however many the login has
-- recognised.
CREATE VIEW vlatestyears WITH (security_barrier = true) AS
    SELECT y.idteacher, max(y.acyb) AS acyb
      FROM tacyear y
     WHERE y.vis && (SELECT stavrel_login_keys(false))
     GROUP BY y.idteacher;

-- The positions and the subjects of a worker at one institution over the academic years from
-- first to last, each as one text; the workers list shows them beside every row, so they are
-- called once per row of it. A login that sees the institution sees the worker's places there:
-- the texts are made with the owner's rights from his places at that institution (the tables'
-- reading rules, asked about every row, cost many times the answer), and an institution the
-- login does not see gets no answer. PL/pgSQL keeps the plan of its statement between calls
-- (an SQL function that is not inlined is planned at every call); the privileged logins are
-- told apart by a plain expression, which needs no statement, before the rule is asked.
CREATE FUNCTION "GetDolzhnostsFromWS"(teacher integer, firstyear integer, lastyear integer, ei integer) RETURNS text
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NOT pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER') THEN
        IF NOT public.stavrel_sees_institution(ei) THEN
            RETURN NULL;
        END IF;
    END IF;
    RETURN (SELECT string_agg(DISTINCT d.dolzhnost, ', ')
              FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
              JOIN public.dolzhnosts d ON d.id = w.dolzhnostid
             WHERE y.idteacher = teacher AND y.acyb >= firstyear AND y.acye <= lastyear AND w.scoollid = ei);
END
$$;

CREATE FUNCTION "GetPredmetsFromNagruzka"(teacher integer, firstyear integer, lastyear integer, ei integer) RETURNS text
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NOT pg_catalog.pg_has_role(session_user, 'stavrel_admins', 'MEMBER') THEN
        IF NOT public.stavrel_sees_institution(ei) THEN
            RETURN NULL;
        END IF;
    END IF;
    RETURN (SELECT string_agg(DISTINCT p.predmet, ', ')
              FROM public.tacyear y JOIN public.workspaces w ON w.idtacyear = y.id
              JOIN public.nagruzka n ON n.workspaceid = w.id JOIN public.predmets p ON p.id = n.predmetid
             WHERE y.idteacher = teacher AND y.acyb >= firstyear AND y.acye <= lastyear AND w.scoollid = ei);
END
$$;

-- The views of workers are read; vteachers also takes inserts and deletes (through its trigger,
-- under the login's policies). Nothing writes through them with the owner's rights.
GRANT SELECT ON vworkers TO PUBLIC;
GRANT SELECT ON vlatestyears TO PUBLIC;
GRANT SELECT, INSERT, DELETE ON vteachers TO PUBLIC;
