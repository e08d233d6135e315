-- The records system's database. Loaded into an empty UTF8 database by the set-up and
-- into the template database of the tests; every statement must be re-runnable on an
-- empty database only (no IF NOT EXISTS games): the set-up drops and recreates.

SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

-- Files kept in the database: plug-in libraries and auxiliary programs (type 'upd_dll',
-- version in rem) and documents (type 'doc'), each a zlib stream. Code carries the Ed25519
-- signature of its uncompressed bytes, checked before it is installed.
CREATE SEQUENCE blobcontents_id_seq;
CREATE TABLE blobcontents (
    id      integer PRIMARY KEY DEFAULT nextval('blobcontents_id_seq'),
    content bytea,
    fname   varchar(255) NOT NULL,
    rem     varchar(255),
    type    varchar(32) NOT NULL,
    dtmins  timestamp NOT NULL DEFAULT now(),
    signature bytea
);
ALTER SEQUENCE blobcontents_id_seq OWNED BY blobcontents.id;

-- One row per successful login of a program.
CREATE SEQUENCE logconnections_id_seq;
CREATE TABLE logconnections (
    id             integer PRIMARY KEY DEFAULT nextval('logconnections_id_seq'),
    fkdbuser       varchar(64),
    dateconnection timestamp NOT NULL DEFAULT now(),
    exefile        varchar(64)
);
ALTER SEQUENCE logconnections_id_seq OWNED BY logconnections.id;

-- Named constants in groups: institution statuses ("statusei") and the states of a filled
-- data-collection form ("xmlstate", fixed ids 12, 13, 14).
CREATE SEQUENCE consts_id_seq;
CREATE TABLE consts (
    id        integer PRIMARY KEY DEFAULT nextval('consts_id_seq'),
    constname varchar(255) NOT NULL,
    typeconst varchar(64) NOT NULL
);
ALTER SEQUENCE consts_id_seq OWNED BY consts.id;

INSERT INTO consts (id, constname, typeconst) VALUES
    (1, 'Закрыто', 'statusei'),
    (2, 'не определено', 'statusei'),
    (3, 'Переименовано', 'statusei'),
    (4, 'Работает', 'statusei'),
    (12, 'Выдано', 'xmlstate'),
    (13, 'Загружено', 'xmlstate'),
    (14, 'Заполнено', 'xmlstate');
ALTER SEQUENCE consts_id_seq RESTART WITH 15;

-- The programs only read the file store and the constants and only add to the log; files
-- reach the store and constants change through the owner of the database.
GRANT SELECT ON blobcontents, consts TO PUBLIC;
GRANT SELECT, INSERT ON logconnections TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE logconnections_id_seq TO PUBLIC;
