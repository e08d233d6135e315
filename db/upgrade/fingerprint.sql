-- The catalogue of the system's schemas as sorted lines that do not depend on object ids, owners,
-- the order things were made in, or whether a superuser loaded the schema: what recognises the one
-- schema that recorded no version (version 1), whose lines' md5 is db/upgrade/unversioned.md5.
-- The gate's counters (sequences named at random, one per login) are data, not schema. Expressions
-- are compared without their parentheses: PostgreSQL writes a trigger's condition with more of
-- them as loaded from the schema files than as restored from a backup.
WITH ns AS (
    SELECT n.oid, n.nspname FROM pg_catalog.pg_namespace n WHERE n.nspname IN ('public', 'stavrel_gate')
), rel AS (
    SELECT c.oid, ns.nspname || '.' || c.relname AS name, c.relkind, c.relrowsecurity, c.reloptions
    FROM pg_catalog.pg_class c JOIN ns ON ns.oid = c.relnamespace
    WHERE NOT (ns.nspname = 'stavrel_gate' AND c.relkind = 'S' AND c.relname LIKE 'counter\_%')
)
SELECT line FROM (
    SELECT 'relation ' || r.name || ' ' || r.relkind::text || ' ' || r.relrowsecurity::text
           || coalesce(' ' || array_to_string(r.reloptions, ','), '') AS line
    FROM rel r
    UNION ALL
    SELECT 'column ' || r.name || '.' || a.attname || ' ' || pg_catalog.format_type(a.atttypid, a.atttypmod)
           || CASE WHEN a.attnotnull THEN ' not null' ELSE '' END
           || coalesce(' default ' || translate(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '()', ''), '')
    FROM rel r
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
    UNION ALL
    SELECT 'constraint ' || r.name || '.' || co.conname || ' ' || translate(pg_catalog.pg_get_constraintdef(co.oid), '()', '')
    FROM pg_catalog.pg_constraint co JOIN rel r ON r.oid = co.conrelid
    UNION ALL
    SELECT 'index ' || translate(pg_catalog.pg_get_indexdef(i.indexrelid), '()', '')
    FROM pg_catalog.pg_index i JOIN rel r ON r.oid = i.indrelid
    UNION ALL
    SELECT 'view ' || r.name || ' ' || md5(translate(pg_catalog.pg_get_viewdef(r.oid), '()', ''))
    FROM rel r WHERE r.relkind IN ('v', 'm')
    UNION ALL
    SELECT 'function ' || ns.nspname || '.' || p.proname || '(' || pg_catalog.pg_get_function_identity_arguments(p.oid)
           || ') ' || coalesce(pg_catalog.pg_get_function_result(p.oid), '') || ' ' || p.prokind::text || ' '
           || p.prosecdef::text || ' ' || p.provolatile::text || ' ' || md5(p.prosrc) || ' '
           || coalesce(array_to_string(array(SELECT s FROM unnest(p.proconfig) s
                                             WHERE s NOT LIKE 'track\_counts=%' ORDER BY s), ','), '')
    FROM pg_catalog.pg_proc p JOIN ns ON ns.oid = p.pronamespace
    UNION ALL
    SELECT 'trigger ' || r.name || '.' || t.tgname || ' ' || md5(translate(pg_catalog.pg_get_triggerdef(t.oid), '()', ''))
    FROM pg_catalog.pg_trigger t JOIN rel r ON r.oid = t.tgrelid WHERE NOT t.tgisinternal
    UNION ALL
    SELECT 'policy ' || r.name || '.' || po.polname || ' ' || po.polcmd::text || ' ' || po.polpermissive::text || ' '
           || coalesce(md5(translate(pg_catalog.pg_get_expr(po.polqual, po.polrelid), '()', '')), '') || ' '
           || coalesce(md5(translate(pg_catalog.pg_get_expr(po.polwithcheck, po.polrelid), '()', '')), '')
    FROM pg_catalog.pg_policy po JOIN rel r ON r.oid = po.polrelid
) lines
ORDER BY line COLLATE "C";
