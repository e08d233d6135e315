-- A small demo region on top of db/schema.sql. Grows with the directories and records.
SET client_encoding = 'UTF8';
