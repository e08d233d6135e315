#pragma once
// Workbooks for the tests, made and read back by openpyxl (Debian's python3-openpyxl), so
// what the program writes is checked by a reader that is not its own.

#include <QByteArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace wbtest {

inline QString python()
{
    // Debian's interpreter has python3-openpyxl; one earlier on PATH may not.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Runs a Python script with arguments; its standard output, or a test failure.
inline QByteArray runPython(const char *script, const QStringList &arguments)
{
    QProcess process;
    process.start(python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

inline QVariant runPythonJson(const char *script, const QStringList &arguments)
{
    return QJsonDocument::fromJson(runPython(script, arguments)).toVariant();
}

// Two sheets; on the first a bold filled header, numbers, a date, a repeated shared string,
// a formula, a merged range, a defined name.
inline const char kMakeFixture[] = R"PY(
import sys, datetime, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Данные"
ws["A1"] = "Название"
ws["A1"].font = Font(bold=True)
ws["A1"].fill = PatternFill("solid", fgColor="FFFF00")
ws["B1"] = "Количество"
ws["C1"] = "Дата"
ws["A2"] = "Учебник"
ws["B2"] = 1.5
ws["C2"] = datetime.date(2020, 2, 1)
ws["A3"] = "Учебник"
ws["B3"] = 2
ws["B4"] = "=SUM(B2:B3)"
ws["D1"] = "Объединено"
ws.merge_cells("D1:E2")
ws["A6"] = "старое"
ws["A7"] = True
ws2 = wb.create_sheet("Второй")
ws2["A1"] = "не трогать"
ws2["B2"] = 42
wb.defined_names.append(DefinedName(name="Total", attr_text="'Данные'!$B$4"))
wb.save(sys.argv[1])
)PY";

} // namespace wbtest
