-- The worker each institution's lists open on (the first one of the latest academic year, by
-- id) has a course, an attestation and an award, so that the demo's pages of the current
-- worker show rows from the first start. Run once the workers are made, with
-- psql -v latest=YEAR (the first year of the latest academic year).
SET client_encoding = 'UTF8';

CREATE TEMP TABLE first_workers AS
SELECT min(y.idteacher) AS id
  FROM tacyear y JOIN workspaces w ON w.idtacyear = y.id
 WHERE y.acyb = :latest
 GROUP BY w.scoollid;

INSERT INTO teachercurses (teacherid, spacecurseid, nmproblem, dtbc, dtec)
SELECT f.id, 2, 'Обновлённые ФГОС: содержание и методика', make_date(:latest, 3, 10), make_date(:latest, 3, 23)
  FROM first_workers f
 WHERE NOT EXISTS (SELECT 1 FROM teachercurses c WHERE c.teacherid = f.id)
 ORDER BY f.id;

INSERT INTO teacherattestations (teacherid, categid, razryadid, dtatt)
SELECT f.id, 2, NULL, make_date(:latest - 1, 4, 15)
  FROM first_workers f
 WHERE NOT EXISTS (SELECT 1 FROM teacherattestations a WHERE a.teacherid = f.id)
 ORDER BY f.id;

INSERT INTO teacherawards (teacherid, awardid, yearaw)
SELECT f.id, 2, :latest - 1
  FROM first_workers f
 WHERE NOT EXISTS (SELECT 1 FROM teacherawards a WHERE a.teacherid = f.id)
 ORDER BY f.id;
