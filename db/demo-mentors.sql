-- The mentors of the demo's participations, once the workers of the demo region are made
-- (db/workers.sql): for most participations a worker with a place of work at the pupil's school,
-- the same one every time the demo is made.
SET client_encoding = 'UTF8';

INSERT INTO od_teachermanage (diplom, idtws)
SELECT d.id,
       (SELECT w.id FROM workspaces w WHERE w.scoollid = d.school ORDER BY w.id OFFSET (d.id % 3) LIMIT 1)
  FROM od_diplommanage d
 WHERE d.id % 4 <> 0
   AND EXISTS (SELECT 1 FROM workspaces w WHERE w.scoollid = d.school)
   AND NOT EXISTS (SELECT 1 FROM od_teachermanage m WHERE m.diplom = d.id)
   AND (SELECT w.id FROM workspaces w WHERE w.scoollid = d.school ORDER BY w.id OFFSET (d.id % 3) LIMIT 1) IS NOT NULL;
