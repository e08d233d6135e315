#pragma once
// The fixture worker of the card tests (on the directory rows of WorkersFixture.h).

// Worker 900: two academic years with two places of work each, workload with and without
// textbooks, a speciality, two courses, an attestation and two awards.
inline const char *kMoreDirectoryRows = R"(
insert into books (id, namebook, predmetid) values (902, 'Физика', 902);
insert into specialities (id, speciality) values (902, 'учитель физики');
)";
inline const char *kCardRows = R"(
delete from teachers;
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (900, 'Петрова', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values
  (900, 900, '2021-2022', 2021, 2022, 9, false, false), (901, 900, '2022-2023', 2022, 2023, 10, false, true);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka) values
  (900, 900, 9001, 901, 901, 3, 4, 3, 1), (901, 900, 9001, 902, 901, 3, 4, 3, 0.5),
  (902, 901, 9001, 901, 901, 3, 5, 4, 1.5), (903, 901, 9001, 902, 901, 3, 5, 4, 0.5);
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours) values
  (900, 900, 901, '5а', '', 'Алгебра', 18), (901, 900, 902, '7б', '', '', 4),
  (902, 902, 901, '6а', '', 'Алгебра', 18), (903, 903, 902, '8в', 'доп', '', 2);
insert into confngrbks (id, ngrid, bookid) values (900, 900, 901), (901, 902, 901), (902, 902, 902);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (900, 900, 901);
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values
  (900, 900, 901, 'Тема', '2021-01-11', '2021-01-22'), (901, 900, 901, 'Другая', '2022-03-01', '2022-03-05');
insert into teacherattestations (id, teacherid, categid, razryadid, dtatt) values (900, 900, 901, 7, '2020-05-05');
insert into teacherawards (id, teacherid, awardid, yearaw) values (900, 900, 901, 2019), (901, 900, 901, 2022);
)";

// A second worker, without records.
inline const char *kSecondWorker = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (901, 'Сидоров', 'Пётр', 'Ильич', 'муж.', '1990-01-01', 901);
)";
