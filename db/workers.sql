-- Believable workers for a database holding the schema (db/schema) and db/demo.sql: the set-up
-- makes a few hundred for the demo, scripts/generate-workers.sh a region's worth for the
-- benchmarks. Defines a function of the session only:
--   SELECT pg_temp.stavrel_make_workers(workers, institutions [, latest [, outside [, districts]]]);
-- adds districts to the home region until it counts `districts` (when given), then
-- `institutions` working schools spread over the home region's districts (0: none), then
-- `workers` persons, each at one institution over three academic years, the last one starting
-- in the year `latest` (default 2023: 2021-2022 to 2023-2024), with his places of work, workload
-- with textbooks, speciality, courses, attestations and awards. The district `outside`, when
-- given, gets none of the new schools and none of the new workers (a region grown elsewhere). The
-- same arguments on the same database give the same rows. Run by the owner of the tables: the
-- rows go in a statement a table, with the tables' own triggers off meanwhile (see below). On a
-- database of version 1 (which recorded no version) the rows are those its schema kept: keys on
-- the persons alone, without the person's own key.
SET client_encoding = 'UTF8';

CREATE FUNCTION pg_temp.stavrel_make_workers(workers integer, institutions integer, latest integer DEFAULT 2023,
                                             outside integer DEFAULT NULL, districts integer DEFAULT NULL)
    RETURNS integer
    LANGUAGE plpgsql
AS $$
DECLARE
    surnames text[] := ARRAY['Иванов', 'Петров', 'Смирнов', 'Кузнецов', 'Попов', 'Васильев', 'Соколов',
        'Михайлов', 'Новиков', 'Фёдоров', 'Морозов', 'Волков', 'Алексеев', 'Лебедев', 'Семёнов', 'Егоров',
        'Павлов', 'Козлов', 'Степанов', 'Николаев', 'Орлов', 'Андреев', 'Макаров', 'Никитин', 'Захаров',
        'Зайцев', 'Соловьёв', 'Борисов', 'Яковлев', 'Григорьев', 'Романов', 'Воробьёв', 'Сергеев',
        'Кузьмин', 'Фролов', 'Александров', 'Дмитриев', 'Королёв', 'Гусев', 'Киселёв', 'Ильин', 'Максимов',
        'Поляков', 'Сорокин', 'Виноградов', 'Ковалёв', 'Белов', 'Медведев', 'Антонов', 'Тарасов'];
    menames text[] := ARRAY['Александр', 'Сергей', 'Дмитрий', 'Андрей', 'Алексей', 'Владимир', 'Николай',
        'Игорь', 'Михаил', 'Евгений', 'Виктор', 'Юрий', 'Олег', 'Павел', 'Иван'];
    womennames text[] := ARRAY['Елена', 'Ольга', 'Татьяна', 'Наталья', 'Ирина', 'Светлана', 'Марина',
        'Галина', 'Людмила', 'Анна', 'Надежда', 'Валентина', 'Юлия', 'Екатерина', 'Мария', 'Любовь',
        'Оксана', 'Лариса', 'Вера', 'Нина'];
    patronymics text[] := ARRAY['Александров', 'Сергеев', 'Дмитриев', 'Андреев', 'Алексеев', 'Владимиров',
        'Николаев', 'Игорев', 'Михайлов', 'Евгеньев', 'Викторов', 'Юрьев', 'Олегов', 'Павлов', 'Иванов'];
    streets text[] := ARRAY['ул. Ленина', 'ул. Советская', 'ул. Школьная', 'ул. Садовая', 'ул. Молодёжная',
        'ул. Набережная', 'ул. Мира', 'ул. Заречная', 'пер. Почтовый', 'ул. Лесная'];
    problems text[] := ARRAY['Формирование функциональной грамотности обучающихся',
        'Обновлённые ФГОС: содержание и методика', 'Цифровая образовательная среда в школе',
        'Подготовка к государственной итоговой аттестации', 'Инклюзивное образование детей с ОВЗ',
        'Воспитательная работа классного руководителя', 'Проектная деятельность на уроке', ''];
    firstid integer;
    lastyear integer;
    insts integer[];
    loaded text[] := ARRAY['teachers', 'tacyear', 'workspaces', 'nagruzka', 'confngrbks', 'teacherspecialnosts',
                           'teachercurses', 'teacherattestations', 'teacherawards', 'teacher_identities'];
    t text;
    wrong text;
    version1 boolean := to_regclass('public.stavrel_schema_steps') IS NULL;
    -- The years' and places' column of keys, which version 1 had not.
    keyed text := CASE WHEN version1 THEN '' ELSE ', vis' END;
BEGIN
    PERFORM setseed(0.2013);
    lastyear := latest;

    -- Districts of the home region, numbered on from those there are.
    IF districts IS NOT NULL THEN
        INSERT INTO regions (id, region, idregionrf)
        SELECT m.id + g, 'Район № ' || (m.n + g), 13
          FROM (SELECT (SELECT max(id) FROM regions) AS id, count(*) AS n FROM regions WHERE idregionrf = 13) m
         CROSS JOIN generate_series(1, districts - m.n) g;
        PERFORM setval('regions_id_seq', (SELECT max(id) FROM regions));
    END IF;

    -- Institutions: schools and kindergartens over the home region's districts, in turn.
    IF institutions > 0 THEN
        INSERT INTO edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, addinformation, email,
                                  statusei, schmodule, urlei)
        SELECT e.id,
               CASE WHEN g % 4 = 0 THEN 'МБДОУ «Детский сад № ' || g || '»'
                    ELSE 'МБОУ «Средняя общеобразовательная школа № ' || g || '»' END,
               d.ids[1 + g % cardinality(d.ids)],
               CASE WHEN g % 3 = 0 THEN 'Город' ELSE 'Село' END,
               CASE WHEN g % 4 = 0 THEN 2 ELSE 1 END,
               CASE WHEN g % 4 = 0 THEN 6 ELSE 1 END,
               '', 'school' || g || '@obr13.ru', 'Работает', '', 'http://school' || g || '.obr13.ru'
          FROM generate_series(1, institutions) g
         CROSS JOIN (SELECT array_agg(id ORDER BY id) AS ids FROM regions
                      WHERE idregionrf = 13 AND id IS DISTINCT FROM outside) d
         CROSS JOIN LATERAL (SELECT (SELECT coalesce(max(id), 0) FROM edinstitutes) + g AS id) e;
        PERFORM setval('edinstitutes_id_seq', (SELECT max(id) FROM edinstitutes));
    END IF;

    -- The triggers of the workers' tables check a login's writes, which the owner's pass, and
    -- keep who sees a person: row by row and statement by statement, they lock, work out and
    -- write every person's keys again after his years and again after his places, which at a
    -- million workers would take half an hour. Here they are off until the rows are in (for this
    -- transaction only: the change is seen by nobody, and others' writes to these tables wait for
    -- it), and what they would have written for the owner is written with the rows: the keys of
    -- each person and of his years and places (one institution each), the identifying data, the
    -- time a place was added, the stamps of the institutions. The keys are then checked against
    -- those the schema works out (stavrel_persons_keys). The references and the indexes but the
    -- unique ones go too and are made again from their definitions once the rows are in: one
    -- check of each reference over the whole table and one sorted build of each index, instead
    -- of a check and an index entry a row.
    FOREACH t IN ARRAY loaded LOOP
        EXECUTE format('ALTER TABLE %I DISABLE TRIGGER USER', t);
    END LOOP;
    CREATE TEMP TABLE gen_put_back ON COMMIT DROP AS
    SELECT 1 AS n, x.indexrelid::regclass::text AS name, format('DROP INDEX %s', x.indexrelid::regclass) AS take,
           pg_get_indexdef(x.indexrelid) AS put
      FROM pg_index x
     WHERE x.indrelid = ANY (loaded::regclass[]) AND NOT x.indisunique AND NOT x.indisprimary
    UNION ALL
    SELECT 1, x.indexrelid::regclass::text, NULL,
           format('ALTER INDEX %s ALTER COLUMN %s SET STATISTICS %s', x.indexrelid::regclass, a.attnum, a.attstattarget)
      FROM pg_index x JOIN pg_attribute a ON a.attrelid = x.indexrelid
     WHERE x.indrelid = ANY (loaded::regclass[]) AND NOT x.indisunique AND NOT x.indisprimary AND a.attstattarget >= 0
    UNION ALL
    SELECT 2, c.conname, format('ALTER TABLE %s DROP CONSTRAINT %I', c.conrelid::regclass, c.conname),
           format('ALTER TABLE %s ADD CONSTRAINT %I %s', c.conrelid::regclass, c.conname, pg_get_constraintdef(c.oid))
      FROM pg_constraint c
     WHERE c.conrelid = ANY (loaded::regclass[]) AND c.contype = 'f';
    FOR t IN SELECT b.take FROM gen_put_back b WHERE b.take IS NOT NULL ORDER BY b.n, b.name LOOP
        EXECUTE t;
    END LOOP;

    -- The persons, each with his institution and position for all his years.
    firstid := (SELECT coalesce(max(id), 0) + 1 FROM teachers);
    SELECT array_agg(id ORDER BY id) INTO insts FROM edinstitutes
     WHERE statusei = 'Работает' AND kindid IN (1, 2) AND regionid IS DISTINCT FROM outside;
    CREATE TEMP TABLE gen_workers ON COMMIT DROP AS
    SELECT r.id, r.female, r.ei, e.kindid,
           CASE WHEN e.kindid = 2 THEN 8
                WHEN r.pos < 0.72 THEN 1 WHEN r.pos < 0.76 THEN 3 WHEN r.pos < 0.80 THEN 4
                WHEN r.pos < 0.84 THEN 5 WHEN r.pos < 0.87 THEN 6 WHEN r.pos < 0.90 THEN 7
                WHEN r.pos < 0.94 THEN 9 WHEN r.pos < 0.97 THEN 11 ELSE 10 END AS dolzhnostid,
           1 + floor(r.cat * 4)::int AS cvalcategid,
           (1956 + floor(r.age * 45))::int AS birthyear,
           floor(r.stazh * 30)::int AS stazh,
           -- Who sees him: everyone privileged, his institution and its district, and a login that
           -- recognised him (his own key).
           ARRAY(SELECT k FROM unnest(ARRAY['*', 'i' || e.id, 'r' || e.regionid]
                                      || CASE WHEN NOT version1 THEN ARRAY['p' || r.id] END) k ORDER BY k) AS vis
      FROM (SELECT firstid + g - 1 AS id, random() < 0.82 AS female, random() AS pos, random() AS cat,
                   random() AS age, random() AS stazh, insts[1 + floor(random() * cardinality(insts))::int] AS ei
              FROM generate_series(1, workers) g) r
      JOIN edinstitutes e ON e.id = r.ei;
    ANALYZE gen_workers;

    INSERT INTO teachers (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie, vis)
    SELECT w.id,
           surnames[1 + (w.id::bigint * 7919) % cardinality(surnames)] || CASE WHEN w.female THEN 'а' ELSE '' END,
           CASE WHEN w.female THEN womennames[1 + (w.id::bigint * 104729) % cardinality(womennames)]
                ELSE menames[1 + (w.id::bigint * 104729) % cardinality(menames)] END,
           patronymics[1 + (w.id::bigint * 1299709) % cardinality(patronymics)] || CASE WHEN w.female THEN 'на' ELSE 'ич' END,
           CASE WHEN w.female THEN 'жен.' ELSE 'муж.' END,
           make_date(w.birthyear, 1 + w.id % 12, 1 + w.id % 28),
           CASE WHEN w.id % 10 < 8 THEN 1 ELSE 2 END,
           lastyear - w.birthyear,
           streets[1 + w.id % cardinality(streets)] || ', д. ' || (1 + w.id % 60),
           '8-9' || lpad(((w.id::bigint * 7368787) % 1000000000)::text, 9, '0'),
           '', w.vis
      FROM gen_workers w
     ORDER BY w.id;
    INSERT INTO teacher_identities (teacherid, surname, name, fname, dtb)
    SELECT t.id, t.surname, t.name, t.fname, t.dtb FROM teachers t WHERE t.id >= firstid ORDER BY t.id;

    -- Three academic years each, with the service growing year by year.
    EXECUTE format($i$
    INSERT INTO tacyear (idteacher, acyear, acyb, acye, exped, retstazh, retage%1$s)
    SELECT w.id, ($1 - k) || '-' || ($1 - k + 1), $1 - k, $1 - k + 1,
           greatest(w.stazh - k, 0), w.stazh >= 25, $1 - w.birthyear >= 60%2$s
      FROM gen_workers w CROSS JOIN generate_series(0, 2) k
     ORDER BY w.id, k DESC$i$, keyed, replace(keyed, 'vis', 'w.vis')) USING lastyear;

    EXECUTE format($i$
    INSERT INTO workspaces (idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka, dtmins%1$s)
    SELECT y.id, w.ei, w.dolzhnostid, w.cvalcategid, greatest(y.exped - 2, 0), greatest(y.exped - 3, 0),
           (ARRAY[1, 1, 1, 1.5, 1.25, 0.5, 0.75])[1 + (y.id %% 7)], stavrel_local_time(clock_timestamp())%2$s
      FROM tacyear y JOIN gen_workers w ON w.id = y.idteacher
     ORDER BY y.id$i$, keyed, replace(keyed, 'vis', 'y.vis'));
    INSERT INTO stavrel_key_stamps (key)
    SELECT DISTINCT 'i' || w.ei FROM gen_workers w ORDER BY 1
    ON CONFLICT DO NOTHING;

    -- Teachers teach two subjects, each with a textbook of the subject where there is one. The
    -- class is its number, its letter the addition (the worker card's "Класс" and "Литера").
    -- The first textbook of each subject, looked up once rather than for every workload.
    CREATE TEMP TABLE gen_books ON COMMIT DROP AS
    SELECT DISTINCT ON (b.predmetid) b.predmetid, b.id, b.namebook || ', ' || b.authorsbk AS booksinf
      FROM books b WHERE NOT b.blocked ORDER BY b.predmetid, b.id;

    INSERT INTO nagruzka (workspaceid, predmetid, namegroup, addinf, booksinf, hours)
    SELECT s.id, p.predmetid, (5 + (s.id + n) % 7)::text, (ARRAY['а', 'б', 'в'])[1 + (s.id + n) % 3],
           coalesce(b.booksinf, ''), 2 + (s.id * 3 + n) % 8
      FROM workspaces s JOIN tacyear y ON y.id = s.idtacyear JOIN gen_workers w ON w.id = y.idteacher
     CROSS JOIN generate_series(0, 1) n
     CROSS JOIN LATERAL (SELECT 1 + (w.id * 31 + n * 7) % 20 AS predmetid) p
      LEFT JOIN gen_books b ON b.predmetid = p.predmetid
     WHERE s.dolzhnostid = 1
     ORDER BY s.id, n;

    INSERT INTO confngrbks (ngrid, bookid)
    SELECT n.id, b.id
      FROM nagruzka n JOIN workspaces s ON s.id = n.workspaceid JOIN tacyear y ON y.id = s.idtacyear
      JOIN gen_workers w ON w.id = y.idteacher
      JOIN gen_books b ON b.predmetid = n.predmetid
     ORDER BY n.id;

    INSERT INTO teacherspecialnosts (teacherid, specialnostid)
    SELECT w.id, CASE WHEN w.kindid = 2 THEN 10 ELSE 1 + w.id % 14 END FROM gen_workers w ORDER BY w.id;

    INSERT INTO teachercurses (teacherid, spacecurseid, nmproblem, dtbc, dtec)
    SELECT w.id, 2 + (w.id + c) % 5, problems[1 + (w.id + c) % cardinality(problems)],
           make_date(lastyear - c * 2, 1 + (w.id + c) % 11, 1 + w.id % 15),
           make_date(lastyear - c * 2, 1 + (w.id + c) % 11, 1 + w.id % 15) + 13
      FROM gen_workers w CROSS JOIN generate_series(0, 1) c
     WHERE (w.id + c) % 3 <> 0
     ORDER BY w.id, c;

    INSERT INTO teacherattestations (teacherid, categid, razryadid, dtatt)
    SELECT w.id, w.cvalcategid, NULL, make_date(lastyear - w.id % 5, 1 + w.id % 12, 1 + w.id % 27)
      FROM gen_workers w WHERE w.cvalcategid IN (1, 2) ORDER BY w.id;

    INSERT INTO teacherawards (teacherid, awardid, yearaw)
    SELECT w.id, 2 + w.id % 7, lastyear - w.id % 15
      FROM gen_workers w WHERE w.stazh >= 10 AND w.id % 3 = 0 ORDER BY w.id;

    PERFORM setval('teachers_id_seq', (SELECT max(id) FROM teachers));
    PERFORM set_config('maintenance_work_mem', '256MB', true);
    FOR t IN SELECT b.put FROM gen_put_back b ORDER BY b.n, b.name, b.take IS NULL LOOP
        EXECUTE t;
    END LOOP;
    FOREACH t IN ARRAY loaded LOOP
        EXECUTE format('ALTER TABLE %I ENABLE TRIGGER USER', t);
    END LOOP;

    -- The keys written above are those the schema's own rules give (the triggers would have set
    -- them so), or nothing is kept.
    EXECUTE format($i$
    SELECT string_agg(d, '; ') FROM (
        SELECT 'person ' || p.id || ': ' || p.vis::text || ' <> ' || coalesce(k.keys::text, 'none') AS d
          FROM teachers p LEFT JOIN stavrel_persons_keys(ARRAY(SELECT g.id FROM gen_workers g)) k ON k.id = p.id
         WHERE p.id >= $1 AND p.vis IS DISTINCT FROM k.keys
        %s
        LIMIT 5) x$i$, CASE WHEN NOT version1 THEN $i$
        UNION ALL
        SELECT 'year ' || y.id FROM tacyear y JOIN teachers p ON p.id = y.idteacher
         WHERE p.id >= $1 AND y.vis IS DISTINCT FROM p.vis
        UNION ALL
        SELECT 'place ' || s.id FROM workspaces s JOIN tacyear y ON y.id = s.idtacyear JOIN teachers p ON p.id = y.idteacher
         WHERE p.id >= $1 AND s.vis IS DISTINCT FROM p.vis$i$ END) INTO wrong USING firstid;
    IF wrong IS NOT NULL THEN
        RAISE EXCEPTION 'generated keys differ from the schema''s: %', wrong;
    END IF;
    DROP TABLE gen_workers;
    DROP TABLE gen_books;
    DROP TABLE gen_put_back;
    RETURN workers;
END
$$;
