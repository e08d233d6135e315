-- The demo's events and pupils belong to the academic years 2022-2023 and 2023-2024. The set-up
-- moves them by whole years so that the later of the two is the academic year starting in
-- :latest (psql -v latest=YEAR), the one the programs open on; ages and the order of the
-- events stay as they were.
SET client_encoding = 'UTF8';

UPDATE od_concurses SET date = date + make_interval(years => :latest - 2023) WHERE :latest <> 2023;
UPDATE od_students SET borndate = borndate + make_interval(years => :latest - 2023) WHERE :latest <> 2023;
