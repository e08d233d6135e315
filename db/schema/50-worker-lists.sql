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

-- One row per place of work per academic year of the workers the login sees: the places at its
-- institutions, and rows with no place (and no year when he has none) for a worker who has no
-- place of work yet and whom the login sees as one (by the keys of his creator, see teachers:
-- not by a recognition). Such a worker has no year at all or a year without a place: the few
-- found so, by two anti-joins over ids alone, are the only ones asked whether any year of theirs
-- has a place (rather than joining every year to its places to weigh every worker against them).
-- The view reads with the owner's rights, so no condition of a login's statement may reach its
-- scans but one on its keys (the place, the year, the person, the institution), by which the
-- lists and the pick windows look a row up: PostgreSQL would ask it of every row they meet, a
-- hidden person's included (a function of the login's sees the values; a comparison it takes for
-- harmless narrows what the scans count). It is a barrier that PostgreSQL does not open into the
-- statement (as it would open a union at its top), and every other column is given through an
-- expression PostgreSQL does not take for harmless: a person's values only where his row's keys
-- meet the login's (always, for the rows the view gives), the academic year through a
-- concatenation and stavrel_owner_key. Nor does a scan hold a person the login may not read: the
-- persons are read together with the rule of their keys, so that no hash or sort of the plan
-- holds, or measures, a hidden person's values (asked through coalesce, which changes nothing of
-- a row's keys, so that the planner takes it for half the rows rather than the handful it guesses
-- of an overlap of arrays, and keeps the plan of the whole region's list). The login's
-- institutions are worked out apart (a subquery PostgreSQL keeps whole) and the places are
-- joined to them on the owner's key of both sides: a login's condition on the institution then
-- narrows the institutions alone, never the scan of the places, where joined to one on the year
-- or the place it would count the hidden places of a year lying at another district's
-- institution.
CREATE VIEW vworkers WITH (security_barrier = true) AS
    SELECT v.idws, v.surname, v.name, v.fname, v.dtb, v.teacherage, v.acyear, v.acyb, v.acye, v.nameedinst, v.region,
           v.idei, v.idtacy, v.id
      FROM (SELECT w.id AS idws,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.surname END::varchar(100) AS surname,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.name END::varchar(100) AS name,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.fname END::varchar(100) AS fname,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.dtb END AS dtb,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN extract(year FROM age(current_date, t.dtb))::integer END
                       AS teacherage,
                   (y.acyear || '')::varchar(32) AS acyear, stavrel_owner_key(y.acyb) AS acyb,
                   stavrel_owner_key(y.acye) AS acye, e.nameedinst, r.region, e.id AS idei, y.id AS idtacy, t.id
              FROM (SELECT e.id, e.nameedinst, e.regionid FROM stavrel_own_institutions o
                      JOIN edinstitutes e ON e.id = o.id OFFSET 0) e
              JOIN regions r ON r.id = e.regionid
              JOIN workspaces w ON stavrel_owner_key(w.scoollid) = stavrel_owner_key(e.id)
              JOIN tacyear y ON y.id = w.idtacyear
              JOIN teachers t ON t.id = y.idteacher AND coalesce(t.vis && (SELECT stavrel_login_keys()), false)
            UNION ALL
            SELECT NULL::integer,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.surname END::varchar(100),
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.name END::varchar(100),
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.fname END::varchar(100),
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN t.dtb END,
                   CASE WHEN t.vis && (SELECT stavrel_login_keys()) THEN extract(year FROM age(current_date, t.dtb))::integer END,
                   (y.acyear || '')::varchar(32), stavrel_owner_key(y.acyb), stavrel_owner_key(y.acye),
                   NULL::varchar(500), NULL::varchar(255), NULL::integer, y.id, t.id
              FROM teachers t
              LEFT JOIN tacyear y ON y.idteacher = t.id
             WHERE t.id IN (SELECT t3.id FROM teachers t3 WHERE NOT EXISTS (SELECT 1 FROM tacyear y3 WHERE y3.idteacher = t3.id)
                            UNION
                            SELECT y3.idteacher FROM tacyear y3
                             WHERE NOT EXISTS (SELECT 1 FROM workspaces w3 WHERE w3.idtacyear = y3.id))
               AND NOT EXISTS (SELECT 1 FROM tacyear y2 JOIN workspaces w2 ON w2.idtacyear = y2.id WHERE y2.idteacher = t.id)
               AND t.vis && (SELECT stavrel_login_keys(false))) v;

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
GRANT SELECT, INSERT, DELETE ON vteachers TO PUBLIC;
