-- The catalogue of the system's schemas as sorted lines that do not depend on object ids, owners,
-- the order things were made in, or whether a superuser loaded the schema: what recognises the one
-- schema that recorded no version (version 1, db/upgrade/unversioned.catalogue), and what tells a
-- database's differences from a schema made anew. Each line: kind, name, the relation it belongs to
-- and its definition, separated by tabs. A table's storage options are lines of their own, and
-- what an extension made is left out for the extension's one line, so that what an administrator
-- adds (an extension, an index, a fillfactor) comes out as lines of names the schema does not
-- have, which the scripts tell apart from a change of the schema's own (lib.sh, compare_catalogue).
-- The gate's counters (sequences named at random, one per login) are data, not schema. Expressions
-- are compared without their parentheses: PostgreSQL writes a trigger's condition with more of
-- them as loaded from the schema files than as restored from a backup.
WITH ns AS (
    SELECT n.oid, n.nspname FROM pg_catalog.pg_namespace n WHERE n.nspname IN ('public', 'stavrel_gate')
), member AS (
    SELECT d.classid, d.objid FROM pg_catalog.pg_depend d WHERE d.deptype = 'e'
), rel AS (
    SELECT c.oid, ns.nspname || '.' || c.relname AS name, c.relkind, c.relrowsecurity, c.reloptions
    FROM pg_catalog.pg_class c JOIN ns ON ns.oid = c.relnamespace
    WHERE NOT (ns.nspname = 'stavrel_gate' AND c.relkind = 'S' AND c.relname LIKE 'counter\_%')
      AND NOT EXISTS (SELECT 1 FROM member m WHERE m.classid = 'pg_catalog.pg_class'::regclass AND m.objid = c.oid)
), tab AS (
    SELECT * FROM rel WHERE relkind NOT IN ('i', 'I')
)
SELECT line FROM (SELECT kind || E'\t' || key || E'\t' || owner || E'\t' || def AS line FROM (
    SELECT 'relation' AS kind, r.name AS key, r.name AS owner, r.relkind::text || ' ' || r.relrowsecurity::text AS def
    FROM tab r
    UNION ALL
    SELECT 'option', r.name || ' ' || split_part(o, '=', 1), r.name, substr(o, length(split_part(o, '=', 1)) + 2)
    FROM rel r, unnest(r.reloptions) o
    UNION ALL
    SELECT 'column', r.name || '.' || a.attname, r.name, pg_catalog.format_type(a.atttypid, a.atttypmod)
           || CASE WHEN a.attnotnull THEN ' not null' ELSE '' END
           || coalesce(' default ' || translate(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '()', ''), '')
    FROM tab r
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
    UNION ALL
    SELECT 'constraint', r.name || '.' || co.conname, r.name, translate(pg_catalog.pg_get_constraintdef(co.oid), '()', '')
    FROM pg_catalog.pg_constraint co JOIN tab r ON r.oid = co.conrelid
    UNION ALL
    -- Without its storage options, which are lines of their own.
    SELECT 'index', i.name, r.name,
           translate(regexp_replace(pg_catalog.pg_get_indexdef(i.oid), ' WITH \([^)]*\)', ''), '()', '')
    FROM pg_catalog.pg_index x JOIN rel i ON i.oid = x.indexrelid JOIN tab r ON r.oid = x.indrelid
    UNION ALL
    SELECT 'view', r.name, r.name, md5(translate(pg_catalog.pg_get_viewdef(r.oid), '()', ''))
    FROM tab r WHERE r.relkind IN ('v', 'm')
    UNION ALL
    SELECT 'function', ns.nspname || '.' || p.proname || '(' || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')',
           ns.nspname || '.' || p.proname || '(' || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')',
           coalesce(pg_catalog.pg_get_function_result(p.oid), '') || ' ' || p.prokind::text || ' '
           || p.prosecdef::text || ' ' || p.provolatile::text || ' ' || md5(p.prosrc) || ' '
           || coalesce(array_to_string(array(SELECT s FROM unnest(p.proconfig) s
                                             WHERE s NOT LIKE 'track\_counts=%' ORDER BY s), ','), '')
    FROM pg_catalog.pg_proc p JOIN ns ON ns.oid = p.pronamespace
    WHERE NOT EXISTS (SELECT 1 FROM member m WHERE m.classid = 'pg_catalog.pg_proc'::regclass AND m.objid = p.oid)
    UNION ALL
    SELECT 'trigger', r.name || '.' || t.tgname, r.name, md5(translate(pg_catalog.pg_get_triggerdef(t.oid), '()', ''))
    FROM pg_catalog.pg_trigger t JOIN tab r ON r.oid = t.tgrelid WHERE NOT t.tgisinternal
    UNION ALL
    SELECT 'policy', r.name || '.' || po.polname, r.name, po.polcmd::text || ' ' || po.polpermissive::text || ' '
           || coalesce(md5(translate(pg_catalog.pg_get_expr(po.polqual, po.polrelid), '()', '')), '') || ' '
           || coalesce(md5(translate(pg_catalog.pg_get_expr(po.polwithcheck, po.polrelid), '()', '')), '')
    FROM pg_catalog.pg_policy po JOIN tab r ON r.oid = po.polrelid
    UNION ALL
    -- plpgsql comes with every database.
    SELECT 'extension', e.extname, e.extname, e.extversion
    FROM pg_catalog.pg_extension e WHERE e.extname <> 'plpgsql'
) parts) lines
ORDER BY line COLLATE "C";
