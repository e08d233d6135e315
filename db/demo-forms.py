#!/usr/bin/env python3
"""The demo's data-collection forms and its read-me document.

Writes into FOLDER the template workbook (two sheets with row and column codes), the workbook of
the first demo school filled in, and that school's values document, as the forms programs read
and store them; prints the SQL that puts the template into the database, assigns it to the
working institutions of the demo district (id 1), stores the filled workbook's values for the
first school (state "Загружено") and puts the documents of the two programs' help menus
(DOCUMENTS, RTF) into the file store. The SQL changes nothing that is there already: a template of
the same name keeps the demo's forms as they are, a stored document stays.

    python3 db/demo-forms.py FOLDER | psql ...
"""
import os
import sys
import zipfile
import zlib
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))

TEMPLATE_NAME = "Кадры и контингент (демонстрационная форма)"
TEMPLATE_FILE = "kadry_kontingent.xlsx"
TEMPLATE_NOTE = "Сведения о педагогических работниках и учащихся на 1 сентября"
TEMPLATE_CREATOR = "admin"
DISTRICT = 1            # the district of the login "demo"
FILLED_SCHOOL = 1       # its first school, the one the lists open on
FILLED_NOTE = "Заполнено по состоянию на 1 сентября"
LOADED_STATE = 13       # consts: "Загружено"
ASSIGNED_STATE = 12     # consts: "Выдано"

# The documents the help menus of the two programs open: file name, its rem as the programs set it,
# and the text it is made from.
DOCUMENTS = [
    ("rm_stavrel.doc", "rm_stavrel", "demo-readme.txt"),
    ("hc_stavrel.doc", "hc_stavrel", "demo-history-stavrel.txt"),
    ("rm_pelmira.doc", "rm_pelmiro", "demo-readme-pelmira.txt"),
    ("hc_pelmira.doc", "hc_pelmira", "demo-history-pelmira.txt"),
]

# Styles of the workbooks (cellXfs): plain, title, code (small, grey), header, input cell.
PLAIN, TITLE, CODE, HEADER, INPUT = range(5)

# Each sheet: its name, title, the caption of the first column, the columns (code, caption) and
# the rows (code, caption). Each sheet has codes of its own, as a region writes them. The codes'
# second letter is the summary's operation: the rows' n leaves it to the column, whose s adds and
# t counts the texts.
SHEETS = [
    ("Кадры", "Сведения о педагогических работниках", "Должность",
     [("js1", "Всего, чел."), ("js2", "из них женщин"), ("js3", "моложе 35 лет")],
     [("in1", "Учителя"), ("in2", "Воспитатели"), ("in3", "Педагоги дополнительного образования"),
      ("in4", "Руководители")]),
    ("Учащиеся", "Контингент учащихся", "Уровень",
     [("js4", "Классов"), ("js5", "Учащихся"), ("jt6", "Примечание")],
     [("in5", "1–4 классы"), ("in6", "5–9 классы"), ("in7", "10–11 классы")]),
]

# What the first school wrote into its workbook, by sheet, row code and column code.
FILLED = {
    "Кадры": {"in1": [42, 37, 11], "in2": [0, 0, 0], "in3": [5, 4, 2], "in4": [4, 3, 0]},
    "Учащиеся": {"in5": [12, 298, ""], "in6": [15, 356, ""], "in7": [4, 96, "профили: физико-математический, гуманитарный"]},
}

FIRST_ROW = 4           # the markers' row; the captions below it, the data rows below them


def column_letter(n):
    letters = ""
    while n:
        n, rest = divmod(n - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def sheet_cells(sheet, values=None):
    """The cells of one sheet: {(row, column): (value, style)}; values fill the data cells."""
    name, title, first_caption, columns, rows = sheet
    cells = {(1, 1): (title, TITLE),
             (2, 1): ("Заполняются белые ячейки в рамках; серые коды не изменяются.", PLAIN)}
    top = FIRST_ROW
    cells[(top, 1)] = ("#Коды_строк#", CODE)
    cells[(top, 2)] = ("#Коды_столбцов#", CODE)
    for j, (code, caption) in enumerate(columns):
        cells[(top, 3 + j)] = (code, CODE)
        cells[(top + 1, 3 + j)] = (caption, HEADER)
    cells[(top, 3 + len(columns))] = ("#Конец#", CODE)
    cells[(top + 1, 2)] = (first_caption, HEADER)
    for i, (code, caption) in enumerate(rows):
        r = top + 2 + i
        cells[(r, 1)] = (code, CODE)
        cells[(r, 2)] = (caption, HEADER)
        for j, (column_code, _) in enumerate(columns):
            value = values[code][j] if values else ""
            cells[(r, 3 + j)] = (value, INPUT)
    cells[(top + 2 + len(rows), 1)] = ("#Конец#", CODE)
    return cells


def sheet_xml(cells, widths):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cols>']
    for n, w in enumerate(widths, start=1):
        out.append('<col min="%d" max="%d" width="%d" customWidth="1"/>' % (n, n, w))
    out.append("</cols><sheetData>")
    for r in sorted({r for r, _ in cells}):
        out.append('<row r="%d">' % r)
        for c in sorted(c for rr, c in cells if rr == r):
            value, style = cells[(r, c)]
            ref = "%s%d" % (column_letter(c), r)
            if isinstance(value, int):
                out.append('<c r="%s" s="%d"><v>%d</v></c>' % (ref, style, value))
            elif value == "":
                out.append('<c r="%s" s="%d"/>' % (ref, style))
            else:
                out.append('<c r="%s" s="%d" t="inlineStr"><is><t>%s</t></is></c>' % (ref, style, escape(value)))
        out.append("</row>")
    out.append("</sheetData></worksheet>")
    return "".join(out)


STYLES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
          '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
          '<fonts count="4"><font><sz val="11"/><name val="Arial"/></font>'
          '<font><b/><sz val="13"/><name val="Arial"/></font>'
          '<font><sz val="8"/><color rgb="FF808080"/><name val="Arial"/></font>'
          '<font><b/><sz val="10"/><name val="Arial"/></font></fonts>'
          '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
          '<fill><patternFill patternType="solid"><fgColor rgb="FFEFEFEF"/><bgColor indexed="64"/></patternFill></fill></fills>'
          '<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>'
          '<border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
          '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
          '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
          '<xf numFmtId="0" fontId="3" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1">'
          '<alignment wrapText="1" vertical="center"/></xf>'
          '<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1"/></cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')


def write_workbook(path, values=None):
    names = [s[0] for s in SHEETS]
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/styles.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
            + "".join('<Override PartName="/xl/worksheets/sheet%d.xml" '
                      'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % n
                      for n in range(1, len(names) + 1))
            + "</Types>",
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
            + "".join('<sheet name=%s sheetId="%d" r:id="rId%d"/>' % (quoteattr(name), n, n)
                      for n, name in enumerate(names, start=1))
            + "</sheets></workbook>",
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + "".join('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                      'relationships/worksheet" Target="worksheets/sheet%d.xml"/>' % (n, n)
                      for n in range(1, len(names) + 1))
            + '<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
              'styles" Target="styles.xml"/></Relationships>' % (len(names) + 1),
        "xl/styles.xml": STYLES,
    }
    for n, sheet in enumerate(SHEETS, start=1):
        cells = sheet_cells(sheet, values[sheet[0]] if values else None)
        parts["xl/worksheets/sheet%d.xml" % n] = sheet_xml(cells, [9, 38, 16, 16, 16, 9])
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        for name, text in parts.items():
            # A fixed time: the same files make the same bytes.
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            book.writestr(info, text.encode("utf-8"))


def cell_text(value):
    return str(value) if isinstance(value, int) else value


def values_document(workbook_name, values):
    """The values document the forms programs make of the filled workbook."""
    out = ['<?xml version="1.0"?>\n<main value=%s>\n\t<values value="Значения ячеек">\n' % quoteattr(workbook_name)]
    for name, _, _, columns, rows in SHEETS:
        out.append("\t\t<sheet value=%s>\n" % quoteattr(name))
        for code, _ in rows:
            out.append("\t\t\t<row value=%s>\n" % quoteattr(code))
            for j, (column_code, _) in enumerate(columns):
                out.append("\t\t\t\t<column value=%s cell_value=%s />\n"
                           % (quoteattr(column_code), quoteattr(cell_text(values[name][code][j]))))
            out.append("\t\t\t</row>\n")
        out.append("\t\t</sheet>\n")
    out.append("\t</values>\n</main>\n")
    return "".join(out)


def rtf(text):
    """A plain RTF document: the first line as the title, paragraphs, lines of '- ' as a list."""
    def encode(line):
        out = []
        for ch in line:
            if ch in "\\{}":
                out.append("\\" + ch)
            elif ord(ch) < 128:
                out.append(ch)
            else:
                code = ord(ch)
                out.append("\\u%d?" % (code - 65536 if code > 32767 else code))
        return "".join(out)
    lines = [l.rstrip() for l in text.splitlines()]
    body = ["{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0\\fs22\n"]
    title, rest = lines[0], lines[1:]
    body.append("{\\pard\\sa240\\b\\fs32 %s\\par}\n" % encode(title))
    for line in rest:
        if not line:
            continue
        if line.startswith("- "):
            body.append("{\\pard\\fi-240\\li480\\sa80 \\bullet\\tab %s\\par}\n" % encode(line[2:]))
        elif len(line) < 40 and not line.endswith("."):
            body.append("{\\pard\\sb200\\sa120\\b %s\\par}\n" % encode(line))
        else:
            body.append("{\\pard\\sa160 %s\\par}\n" % encode(line))
    body.append("}\n")
    return "".join(body).encode("ascii")


def bytea(data):
    return "'\\x%s'::bytea" % data.hex()


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo-forms.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    template_path = os.path.join(folder, TEMPLATE_FILE)
    filled_name = "%d_%s" % (FILLED_SCHOOL, TEMPLATE_FILE)
    filled_path = os.path.join(folder, filled_name)
    write_workbook(template_path)
    write_workbook(filled_path, FILLED)
    document = values_document(filled_name, FILLED).encode("utf-8")
    with open(os.path.splitext(filled_path)[0] + ".xml", "wb") as f:
        f.write(document)
    with open(template_path, "rb") as f:
        template = f.read()
    documents = []
    for fname, rem, source in DOCUMENTS:
        with open(os.path.join(HERE, source), encoding="utf-8") as f:
            documents.append((fname, rem, rtf(f.read())))

    print("SET client_encoding = 'UTF8';")
    print("SET standard_conforming_strings = on;")
    print("BEGIN;")
    # Made once: a demo already holding the template keeps its forms as the user left them.
    print("""DO $$
DECLARE
    template integer;
BEGIN
    IF EXISTS (SELECT FROM shablonsxls WHERE nameshablon = %(name)s) THEN
        RETURN;
    END IF;
    INSERT INTO shablonsxls (nameshablon, filexls, filename, addinf, dodate, username)
    VALUES (%(name)s, %(book)s, %(file)s, %(note)s,
            date_trunc('month', now()) + interval '1 month' - interval '1 day', %(creator)s)
    RETURNING id INTO template;
    INSERT INTO formsxml (idshablon, idei, idstate, addinf)
    SELECT template, e.id, %(assigned)d, '' FROM edinstitutes e
     WHERE e.regionid = %(district)d AND e.statusei = 'Работает' ORDER BY e.id;
    UPDATE formsxml SET filexml = %(values)s, idstate = %(loaded)d, addinf = %(filled_note)s
     WHERE idshablon = template AND idei = %(school)d;
END
$$;""" % dict(name=literal(TEMPLATE_NAME), book=bytea(zlib.compress(template, 9)), file=literal(TEMPLATE_FILE),
              note=literal(TEMPLATE_NOTE), creator=literal(TEMPLATE_CREATOR), assigned=ASSIGNED_STATE,
              district=DISTRICT, values=bytea(zlib.compress(document, 9)), loaded=LOADED_STATE,
              filled_note=literal(FILLED_NOTE), school=FILLED_SCHOOL))
    for fname, rem, document in documents:
        print("""INSERT INTO blobcontents (content, fname, rem, type)
SELECT %(content)s, %(fname)s, %(rem)s, 'doc'
 WHERE NOT EXISTS (SELECT FROM blobcontents WHERE fname = %(fname)s AND type = 'doc');"""
              % dict(content=bytea(zlib.compress(document, 9)), fname=literal(fname), rem=literal(rem)))
    print("COMMIT;")


if __name__ == "__main__":
    main()
