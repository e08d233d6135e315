-- Institutions, and what each login works with: the logins' rights and the one rule of who
-- works with which institution, which the later files build on.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Kinds and types of institutions. A type names how its institutions call a group of learners
-- (groupname) and the addition to it (addname); the worker card labels its fields with them.
CREATE SEQUENCE kindsedinsts_id_seq;
CREATE TABLE kindsedinsts (
    id         integer PRIMARY KEY DEFAULT nextval('kindsedinsts_id_seq'),
    kindedinst varchar(255) NOT NULL
);
ALTER SEQUENCE kindsedinsts_id_seq OWNED BY kindsedinsts.id;

CREATE SEQUENCE typesedinsts_id_seq;
CREATE TABLE typesedinsts (
    id         integer PRIMARY KEY DEFAULT nextval('typesedinsts_id_seq'),
    typeedinst varchar(255) NOT NULL,
    groupname  varchar(255),
    addname    varchar(255)
);
ALTER SEQUENCE typesedinsts_id_seq OWNED BY typesedinsts.id;

-- Every institution of the region. District, kind and type refuse deleting a row still named.
CREATE SEQUENCE edinstitutes_id_seq;
CREATE TABLE edinstitutes (
    id             integer PRIMARY KEY DEFAULT nextval('edinstitutes_id_seq'),
    nameedinst     varchar(500) NOT NULL,
    regionid       integer NOT NULL REFERENCES regions (id),
    cityvillage    varchar(64) NOT NULL,
    kindid         integer NOT NULL REFERENCES kindsedinsts (id),
    typeid         integer NOT NULL REFERENCES typesedinsts (id),
    addinformation varchar(1000),
    email          varchar(500),
    statusei       varchar(255),
    schmodule      text,
    urlei          varchar(500)
);
ALTER SEQUENCE edinstitutes_id_seq OWNED BY edinstitutes.id;
CREATE INDEX edinstitutes_regionid_idx ON edinstitutes (regionid);
CREATE INDEX edinstitutes_kindid_idx ON edinstitutes (kindid);
CREATE INDEX edinstitutes_typeid_idx ON edinstitutes (typeid);

-- What each login works with: a whole district (regionid) or one institution (idei), one right
-- a row. Members of stavrel_admins need no rows: they work with everything. Only they (and the
-- owner) grant rights; every login reads its own.
CREATE SEQUENCE loginrights_id_seq;
CREATE TABLE loginrights (
    id       integer PRIMARY KEY DEFAULT nextval('loginrights_id_seq'),
    login    varchar(64) NOT NULL,
    regionid integer REFERENCES regions (id) ON DELETE CASCADE,
    idei     integer REFERENCES edinstitutes (id) ON DELETE CASCADE,
    CHECK ((regionid IS NULL) <> (idei IS NULL))
);
ALTER SEQUENCE loginrights_id_seq OWNED BY loginrights.id;
-- Every index leads with the login: a login reads its own rights only, and its read rule is then
-- a condition of every scan of them by an index (loginrights_read), so that no condition of its
-- own counts, by an index, the rights of others (which district another login holds).
CREATE UNIQUE INDEX loginrights_region_uq ON loginrights (login, regionid) WHERE regionid IS NOT NULL;
CREATE UNIQUE INDEX loginrights_idei_uq ON loginrights (login, idei) WHERE idei IS NOT NULL;
-- Nor do the planner's estimates, which EXPLAIN shows, tell how many rights each login holds where.
ALTER TABLE loginrights ALTER COLUMN login SET STATISTICS 0, ALTER COLUMN regionid SET STATISTICS 0,
    ALTER COLUMN idei SET STATISTICS 0;

-- The one rule of who works with which institution: every view and policy of the institutions,
-- the workers, the forms and the pupils asks this function. Taken for almost free, a policy asks
-- it of every row a scan meets before the login's own conditions (which PostgreSQL, taking them
-- for harmless, would otherwise ask first, and ask the rule only of the rows that meet them: the
-- pages it then reads would tell whether a row the login may not read holds a value).
CREATE FUNCTION stavrel_sees_institution(ei integer) RETURNS boolean
    LANGUAGE sql STABLE COST 0.0001
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.loginrights r
                    WHERE r.login = session_user
                      AND (r.idei = ei
                           OR r.regionid = (SELECT e.regionid FROM public.edinstitutes e WHERE e.id = ei)))
$$;

-- Whether the login may add institutions to the district: admins, and logins holding it.
CREATE FUNCTION stavrel_holds_district(district integer) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT public.stavrel_is_admin()
        OR EXISTS (SELECT 1 FROM public.loginrights r WHERE r.login = session_user AND r.regionid = district)
$$;

-- The institutions the login works with: stavrel_sees_institution for a whole set at once (the
-- institutions of the login's rights, found from them by their district or their own key, not a
-- call per institution nor a look at every institution of the region). Lists join it instead of
-- asking about every row. The login is compared in the column's collation, so that the scan of the
-- rights is narrowed to its own by their indexes (the login's name is of type name, whose
-- collation differs: compared so, the scan would meet the other logins' rights of the district,
-- and count them in a plan the login reads). A privileged login works with every institution.
CREATE VIEW stavrel_own_institutions WITH (security_barrier = true) AS
    SELECT e.id FROM edinstitutes e
     WHERE stavrel_is_admin()
    UNION
    SELECT e.id FROM loginrights r JOIN edinstitutes e ON e.regionid = r.regionid OR e.id = r.idei
     WHERE r.login = (session_user::text COLLATE "default");
GRANT SELECT ON stavrel_own_institutions TO PUBLIC;

ALTER TABLE loginrights ENABLE ROW LEVEL SECURITY;
-- The privileged logins read every login's rights by the policy of their own below.
CREATE POLICY loginrights_read ON loginrights FOR SELECT USING (login = (session_user::text COLLATE "default"));
CREATE POLICY loginrights_admins ON loginrights FOR ALL TO stavrel_admins USING (true) WITH CHECK (true);

-- Every login reads the directory of institutions; it changes and deletes only the institutions
-- it works with (a changed row may leave its sight: moved to another district by a login holding
-- the district it was in, edinstitutes_keep_district), and adds them only to a district it holds.
ALTER TABLE edinstitutes ENABLE ROW LEVEL SECURITY;
CREATE POLICY edinstitutes_read ON edinstitutes FOR SELECT USING (true);
CREATE POLICY edinstitutes_add ON edinstitutes FOR INSERT WITH CHECK (stavrel_holds_district(regionid));
CREATE POLICY edinstitutes_change ON edinstitutes FOR UPDATE USING (stavrel_sees_institution(id)) WITH CHECK (true);
CREATE POLICY edinstitutes_remove ON edinstitutes FOR DELETE USING (stavrel_sees_institution(id));

-- The information of the school module is written by admins only.
CREATE FUNCTION edinstitutes_guard_schmodule() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NOT stavrel_is_admin() AND
       ((TG_OP = 'INSERT' AND coalesce(NEW.schmodule, '') <> '') OR
        (TG_OP = 'UPDATE' AND NEW.schmodule IS DISTINCT FROM OLD.schmodule)) THEN
        RAISE EXCEPTION 'Информацию со школьного модуля изменяет только администратор'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER edinstitutes_schmodule BEFORE INSERT OR UPDATE ON edinstitutes
    FOR EACH ROW EXECUTE FUNCTION edinstitutes_guard_schmodule();

-- An institution is moved to another district only by a login holding the district it is in
-- (it may leave the login's sight). A login working with that institution alone must not: it
-- would count as working in the district it moved it to. Loaded data (the owner's) is taken as
-- it is.
CREATE FUNCTION edinstitutes_keep_district() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF NEW.regionid IS DISTINCT FROM OLD.regionid AND NOT stavrel_holds_district(OLD.regionid)
       AND NOT public.stavrel_owns_table(TG_RELID) THEN
        RAISE EXCEPTION 'Перенести учреждение в другой район может только район, в котором оно находится, или администратор региона'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER edinstitutes_keep_district BEFORE UPDATE OF regionid ON edinstitutes
    FOR EACH ROW EXECUTE FUNCTION edinstitutes_keep_district();

-- The institutions the login works with, names in place of ids: found from its rights, not by
-- asking about every institution of the region. Written through, the names are turned back into
-- ids; the writes then meet the policies of edinstitutes as the login.
CREATE VIEW vedinst WITH (security_barrier = true) AS
    SELECT e.id, e.nameedinst, r.region, e.cityvillage, k.kindedinst, t.typeedinst,
           e.addinformation, e.email AS emails, e.statusei, e.schmodule, e.urlei
      FROM edinstitutes e
      JOIN regions r ON r.id = e.regionid
      JOIN kindsedinsts k ON k.id = e.kindid
      JOIN typesedinsts t ON t.id = e.typeid
     WHERE e.id IN (SELECT o.id FROM stavrel_own_institutions o);

-- The id of the one row of a directory whose name is the given text; none or several is an
-- error, never a guess.
CREATE FUNCTION stavrel_id_by_name(directory text, namecolumn text, caption text, value text)
    RETURNS integer
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    ids integer[];
BEGIN
    EXECUTE format('SELECT array_agg(id) FROM public.%I WHERE %I = $1', directory, namecolumn)
        INTO ids USING value;
    IF ids IS NULL THEN
        RAISE EXCEPTION 'В таблице «%» нет записи «%»', caption, coalesce(value, '')
            USING ERRCODE = 'no_data_found';
    ELSIF cardinality(ids) > 1 THEN
        RAISE EXCEPTION 'В таблице «%» несколько записей «%»', caption, value
            USING ERRCODE = 'too_many_rows';
    END IF;
    RETURN ids[1];
END
$$;

CREATE FUNCTION vedinst_write() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    rid integer;
    kid integer;
    tid integer;
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM public.edinstitutes WHERE id = OLD.id;
        IF FOUND THEN RETURN OLD; END IF;
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' OR NEW.region IS DISTINCT FROM OLD.region THEN
        rid := stavrel_id_by_name('regions', 'region', 'Справочник районов', NEW.region);
    END IF;
    IF TG_OP = 'INSERT' OR NEW.kindedinst IS DISTINCT FROM OLD.kindedinst THEN
        kid := stavrel_id_by_name('kindsedinsts', 'kindedinst', 'Справочник видов учреждений', NEW.kindedinst);
    END IF;
    IF TG_OP = 'INSERT' OR NEW.typeedinst IS DISTINCT FROM OLD.typeedinst THEN
        tid := stavrel_id_by_name('typesedinsts', 'typeedinst', 'Справочник типов учреждений', NEW.typeedinst);
    END IF;
    IF TG_OP = 'INSERT' THEN
        INSERT INTO public.edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, addinformation,
                                  email, statusei, schmodule, urlei)
        VALUES (coalesce(NEW.id, nextval('edinstitutes_id_seq')), NEW.nameedinst, rid, NEW.cityvillage,
                kid, tid, NEW.addinformation, NEW.emails, NEW.statusei, NEW.schmodule, NEW.urlei)
        RETURNING id INTO NEW.id;
        RETURN NEW;
    END IF;
    UPDATE public.edinstitutes
       SET nameedinst = NEW.nameedinst, regionid = coalesce(rid, regionid),
           cityvillage = NEW.cityvillage, kindid = coalesce(kid, kindid), typeid = coalesce(tid, typeid),
           addinformation = NEW.addinformation, email = NEW.emails, statusei = NEW.statusei,
           schmodule = NEW.schmodule, urlei = NEW.urlei
     WHERE id = OLD.id;
    IF FOUND THEN RETURN NEW; END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER vedinst_write INSTEAD OF INSERT OR UPDATE OR DELETE ON vedinst
    FOR EACH ROW EXECUTE FUNCTION vedinst_write();

CREATE TRIGGER kindsedinsts_bound BEFORE INSERT ON kindsedinsts
    FOR EACH ROW EXECUTE FUNCTION stavrel_bound_rows('directory_rows_per_day');
CREATE TRIGGER typesedinsts_bound BEFORE INSERT ON typesedinsts
    FOR EACH ROW EXECUTE FUNCTION stavrel_bound_rows('directory_rows_per_day');

-- Kinds and types are kept like the other directories; the institutions through their policies.
GRANT SELECT, INSERT, UPDATE, DELETE ON kindsedinsts, typesedinsts, edinstitutes, vedinst TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE kindsedinsts_id_seq, typesedinsts_id_seq, edinstitutes_id_seq TO PUBLIC;
GRANT SELECT ON loginrights TO PUBLIC;
GRANT INSERT, UPDATE, DELETE ON loginrights TO stavrel_admins;
GRANT USAGE, SELECT ON SEQUENCE loginrights_id_seq TO stavrel_admins;
