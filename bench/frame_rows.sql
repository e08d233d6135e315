-- A long list for the list frame: 100,000 pupils of eight columns (text, number, date).
-- Run on a scratch database; the benchmark and the look program create the table from it.
drop table if exists frame_rows;
create table frame_rows as
select i as id,
       'Фамилия' || i as surname,
       'Имя ' || (i % 300) as name,
       'Отчество ' || (i % 200) as patronymic,
       'ул. Ленина, д. ' || (i % 90) || ', кв. ' || (i % 400) as address,
       date '1960-01-01' + (i * 7) % 20000 as born,
       round((i * 37 % 100000) / 7.0, 2)::numeric(12,2) as salary,
       'school-' || (i % 1000) as code
from generate_series(1, :rows) i;
alter table frame_rows add primary key (id);
analyze frame_rows;
