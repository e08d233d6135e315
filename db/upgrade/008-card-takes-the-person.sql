-- The worker card's save takes all of a person's rows before its first write, waiting with none
-- of them held (stavrel_lock_worker), and the statements that change or delete a person's rows,
-- the keys' writers and the owner's change of a person's creator are ordered by a lock of
-- stavrel_person_writers: a save, a privileged move of one of the person's places and a change of
-- his creator no longer deadlock.
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Holds no rows: its lock orders the writers of persons' rows against a change of creators. A
-- statement that changes or deletes a place of work, a year or a person, and every writer of the
-- keys, takes it ROW EXCLUSIVE (which writers share) before any row of a person; the owner's
-- change of a person's creator SHARE ROW EXCLUSIVE. Such a change locks the person's row before
-- its trigger locks his places and years, the order other writers lock them in the other way
-- round; it waits therefore until the writers running have ended, and those that come meanwhile
-- wait for it holding none of the persons' rows. The owner's alone: no login may lock it.
CREATE TABLE stavrel_person_writers ();

CREATE OR REPLACE FUNCTION stavrel_lock_persons(ids integer[], locked integer[] DEFAULT '{}') RETURNS integer[]
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    more integer[] := ARRAY(SELECT DISTINCT u FROM unnest(ids) u WHERE u IS NOT NULL AND NOT u = ANY (locked) ORDER BY u);
BEGIN
    IF cardinality(more) > 0 THEN
        LOCK TABLE public.stavrel_person_writers IN ROW EXCLUSIVE MODE;
        PERFORM 1 FROM public.workspaces w
          WHERE w.idtacyear = ANY (ARRAY(SELECT y.id FROM public.tacyear y WHERE y.idteacher = ANY (more)))
          ORDER BY w.id FOR NO KEY UPDATE;
        PERFORM 1 FROM public.tacyear y WHERE y.idteacher = ANY (more) ORDER BY y.id FOR NO KEY UPDATE;
        PERFORM 1 FROM public.teachers t WHERE t.id = ANY (more) ORDER BY t.id FOR NO KEY UPDATE;
    END IF;
    RETURN ARRAY(SELECT DISTINCT u FROM unnest(locked || ids) u WHERE u IS NOT NULL ORDER BY u);
END
$$;

-- A statement that changes or deletes places of work, years or persons locks its own rows before
-- its triggers lock the persons' others: it takes stavrel_person_writers first, before them. The
-- owner's statement that names the creator (which changes who sees a person without a place)
-- takes it SHARE ROW EXCLUSIVE; that of a login, whose creator stays, as any other writer.
CREATE FUNCTION stavrel_order_writers() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
BEGIN
    IF TG_ARGV[0] = 'creators' AND public.stavrel_owns_table(TG_RELID) THEN
        LOCK TABLE public.stavrel_person_writers IN SHARE ROW EXCLUSIVE MODE;
    ELSE
        LOCK TABLE public.stavrel_person_writers IN ROW EXCLUSIVE MODE;
    END IF;
    RETURN NULL;
END
$$;
-- The creators' first (triggers fire in the order of their names): a change of creators that
-- held the weaker lock while it waited for the stronger would wait for another such change.
CREATE TRIGGER teachers_order_creators BEFORE UPDATE OF creator ON teachers
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('creators');
CREATE TRIGGER teachers_order_rows BEFORE UPDATE OR DELETE ON teachers
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('rows');
CREATE TRIGGER tacyear_order_rows BEFORE UPDATE OR DELETE ON tacyear
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('rows');
CREATE TRIGGER workspaces_order_rows BEFORE UPDATE OR DELETE ON workspaces
    FOR EACH STATEMENT EXECUTE FUNCTION stavrel_order_writers('rows');

-- The worker card's save takes every row of the person that the keys' writers lock (his places
-- of work, his years, his row, in the order of the locks; FOR UPDATE, as it may delete them)
-- before its first write, and never waits while it holds one of them: a statement that changes
-- one of his rows locks it before its triggers lock the others (a privileged move of one of his
-- places), and a save that held another of them meanwhile would meet it in a deadlock. A row
-- another transaction holds is waited for alone and let go, then all are taken anew, within the
-- session's lock time-out. Only a person the login reads: it may give him a year, whose trigger
-- locks as much. Whether it took them.
CREATE FUNCTION stavrel_lock_worker(person integer) RETURNS boolean
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    kind integer;
    busy integer;
    since timestamptz := clock_timestamp();
    bound interval := nullif(current_setting('lock_timeout'), '0')::interval;
BEGIN
    IF person IS NULL OR NOT public.stavrel_reads_person(person) THEN
        RETURN false;
    END IF;
    LOCK TABLE public.stavrel_person_writers IN ROW EXCLUSIVE MODE;
    LOOP
        BEGIN
            FOR kind, busy IN
                SELECT r.kind, r.id
                  FROM (SELECT 1 AS kind, w.id FROM public.workspaces w
                         WHERE w.idtacyear = ANY (ARRAY(SELECT y.id FROM public.tacyear y WHERE y.idteacher = person))
                        UNION ALL
                        SELECT 2, y.id FROM public.tacyear y WHERE y.idteacher = person
                        UNION ALL
                        SELECT 3, person) r
                 ORDER BY r.kind, r.id
            LOOP
                IF kind = 1 THEN
                    PERFORM 1 FROM public.workspaces w WHERE w.id = busy FOR UPDATE NOWAIT;
                ELSIF kind = 2 THEN
                    PERFORM 1 FROM public.tacyear y WHERE y.id = busy FOR UPDATE NOWAIT;
                ELSE
                    PERFORM 1 FROM public.teachers t WHERE t.id = busy FOR UPDATE NOWAIT;
                END IF;
            END LOOP;
            RETURN true;
        EXCEPTION WHEN lock_not_available THEN
            -- The block let go of what it took; the row found held is waited for alone.
            IF bound IS NOT NULL AND clock_timestamp() - since >= bound THEN
                RAISE;
            END IF;
            BEGIN
                IF bound IS NOT NULL THEN
                    PERFORM set_config('lock_timeout',
                                       greatest(1, ceil(extract(epoch FROM bound - (clock_timestamp() - since)) * 1000))::bigint || 'ms', true);
                END IF;
                IF kind = 1 THEN
                    PERFORM 1 FROM public.workspaces w WHERE w.id = busy FOR UPDATE;
                ELSIF kind = 2 THEN
                    PERFORM 1 FROM public.tacyear y WHERE y.id = busy FOR UPDATE;
                ELSE
                    PERFORM 1 FROM public.teachers t WHERE t.id = busy FOR UPDATE;
                END IF;
                RAISE SQLSTATE 'SV001';
            EXCEPTION WHEN SQLSTATE 'SV001' THEN
                NULL;
            END;
        END;
    END LOOP;
END
$$;

