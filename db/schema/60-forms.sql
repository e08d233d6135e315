-- Data-collection forms: templates, and the forms of the institutions made from them.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- A template is a workbook (a zlib stream) with its bare file name, a note and a deadline; its
-- name is unique. Assigned to an institution it becomes that institution's form: one form per
-- template and institution, with its state (consts of type 'xmlstate') and, once a filled
-- workbook was loaded, its values document (a zlib stream). The database keeps dtmchange and
-- the creator of a template.
CREATE SEQUENCE shablonsxls_id_seq;
CREATE TABLE shablonsxls (
    id          integer PRIMARY KEY DEFAULT nextval('shablonsxls_id_seq'),
    nameshablon varchar(500) NOT NULL UNIQUE,
    filexls     bytea,
    filename    varchar(255) NOT NULL,
    addinf      varchar(2000),
    dtmchange   timestamp NOT NULL DEFAULT now(),
    dodate      timestamp,
    username    varchar(64) NOT NULL DEFAULT session_user
);
ALTER SEQUENCE shablonsxls_id_seq OWNED BY shablonsxls.id;

-- A template still assigned to an institution refuses to go: its forms would go with it.
CREATE SEQUENCE formsxml_id_seq;
CREATE TABLE formsxml (
    id        integer PRIMARY KEY DEFAULT nextval('formsxml_id_seq'),
    idshablon integer NOT NULL REFERENCES shablonsxls (id),
    filexml   bytea,
    idei      integer NOT NULL REFERENCES edinstitutes (id),
    addinf    varchar(2000) NOT NULL DEFAULT '',
    dtmchange timestamp NOT NULL DEFAULT now(),
    idstate   integer NOT NULL REFERENCES consts (id),
    UNIQUE (idshablon, idei)
);
ALTER SEQUENCE formsxml_id_seq OWNED BY formsxml.id;
CREATE INDEX formsxml_idei_idx ON formsxml (idei);
-- A form of an institution the login does not work with is no row of its own: no index answers a
-- login's condition on its values (its state is checked without one when a state goes, which only
-- the owner does), and the planner keeps no statistics of them, whose estimates EXPLAIN shows.
ALTER TABLE formsxml ALTER COLUMN filexml SET STATISTICS 0, ALTER COLUMN addinf SET STATISTICS 0,
    ALTER COLUMN dtmchange SET STATISTICS 0, ALTER COLUMN idstate SET STATISTICS 0;

-- The creator is the login that inserted the template, whatever the statement says, and stays
-- so; only the owner, who may load templates for others, is taken at its word.
CREATE FUNCTION shablonsxls_keep() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    owner boolean := public.stavrel_owns_table(TG_RELID);
BEGIN
    NEW.dtmchange := public.stavrel_local_time(now());
    IF TG_OP = 'INSERT' THEN
        IF NOT owner OR NEW.username IS NULL THEN
            NEW.username := session_user;
        END IF;
    ELSIF NOT owner THEN
        NEW.username := OLD.username;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER shablonsxls_keep BEFORE INSERT OR UPDATE ON shablonsxls
    FOR EACH ROW EXECUTE FUNCTION shablonsxls_keep();

CREATE FUNCTION formsxml_changed() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    NEW.dtmchange := public.stavrel_local_time(now());
    RETURN NEW;
END
$$;
CREATE TRIGGER formsxml_changed BEFORE INSERT OR UPDATE ON formsxml
    FOR EACH ROW EXECUTE FUNCTION formsxml_changed();

-- Every login reads the templates and adds its own; a template changes or goes only by its
-- creator or an admin. Forms are read, assigned, changed and removed only for the institutions
-- the login works with.
ALTER TABLE shablonsxls ENABLE ROW LEVEL SECURITY;
CREATE POLICY shablonsxls_read ON shablonsxls FOR SELECT USING (true);
CREATE POLICY shablonsxls_add ON shablonsxls FOR INSERT WITH CHECK (true);
CREATE POLICY shablonsxls_change ON shablonsxls FOR UPDATE
    USING (username = session_user OR stavrel_is_admin()) WITH CHECK (true);
CREATE POLICY shablonsxls_remove ON shablonsxls FOR DELETE USING (username = session_user OR stavrel_is_admin());

ALTER TABLE formsxml ENABLE ROW LEVEL SECURITY;
CREATE POLICY formsxml_read ON formsxml FOR SELECT USING (stavrel_sees_institution(idei));
CREATE POLICY formsxml_add ON formsxml FOR INSERT WITH CHECK (stavrel_sees_institution(idei));
CREATE POLICY formsxml_change ON formsxml FOR UPDATE USING (stavrel_sees_institution(idei))
    WITH CHECK (stavrel_sees_institution(idei));
CREATE POLICY formsxml_remove ON formsxml FOR DELETE USING (stavrel_sees_institution(idei));

-- The templates with their creator; inserts, updates and deletes pass to the table under the
-- login's policies.
CREATE VIEW vshablonsxls WITH (security_invoker = true) AS
    SELECT id, nameshablon, filexls, filename, addinf, dtmchange, dodate, username FROM shablonsxls;

-- The forms the login may see with their template's deadline. Inserts and deletes go to
-- formsxml as the login; an insert never carries a values document (only the loading of a
-- filled workbook stores one). Updates go to formsxml itself.
CREATE VIEW vformsxml WITH (security_invoker = true) AS
    SELECT f.id, f.idshablon, f.filexml, f.idei, f.addinf, f.dtmchange, f.idstate, s.dodate
      FROM formsxml f JOIN shablonsxls s ON s.id = f.idshablon;

CREATE FUNCTION vformsxml_write() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM public.formsxml WHERE id = OLD.id;
        IF FOUND THEN RETURN OLD; END IF;
        RETURN NULL;
    END IF;
    INSERT INTO public.formsxml (id, idshablon, idei, addinf, idstate)
    VALUES (coalesce(NEW.id, nextval('public.formsxml_id_seq')), NEW.idshablon, NEW.idei, coalesce(NEW.addinf, ''),
            NEW.idstate)
    RETURNING id, dtmchange INTO NEW.id, NEW.dtmchange;
    NEW.filexml := NULL;
    RETURN NEW;
END
$$;
CREATE TRIGGER vformsxml_write INSTEAD OF INSERT OR DELETE ON vformsxml
    FOR EACH ROW EXECUTE FUNCTION vformsxml_write();

GRANT SELECT, INSERT, UPDATE, DELETE ON shablonsxls, vshablonsxls, formsxml, vformsxml TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE shablonsxls_id_seq, formsxml_id_seq TO PUBLIC;
