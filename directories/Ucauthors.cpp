/*
 * Describes the authors directory and gives names one canonical spelling. Texts() feeds
 * Description(), and both go to TDirectoryTable, which does the reading and editing. NameForm
 * travels inside the texts as a function pointer, so the column description and the one-field
 * editor receive the same rule.
 */
#include "Ucauthors.h"

#include "Umyutilites.h"

#include <QRegularExpression>

const TDirectoryTexts &Tauthors::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("authors"),
        .column = QStringLiteral("author"),
        .columnCaption = QStringLiteral("Авторы учебников"),
        .caption = QStringLiteral("Справочник авторов учебников"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы авторов!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение автора!"),
        .editorCaption = QStringLiteral("Редактирование таблицы авторов"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
        .nameForm = &Tauthors::NameForm,
    };
    return t;
}

const TTableDescription &Tauthors::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tauthors::Tauthors(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tauthors::~Tauthors() = default;

void Tauthors::PrepareView(qint16 mode)
{
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Author}, TNaming::Bare));
}

QString Tauthors::NameForm(const QString &name)
{
    // A blank or the start of the name must stand before "и", so a surname that merely ends in
    // these letters is kept; the inner blank and the final dot are optional.
    static const QRegularExpression others(QStringLiteral("(?:^|\\s)и\\s*др\\.?$"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::UseUnicodePropertiesOption);
    // A blank after an initial's dot and before the next initial.
    static const QRegularExpression betweenInitials(QStringLiteral("(?<=^\\p{L}\\.|[\\s.]\\p{L}\\.)\\s+(?=\\p{L}\\.)"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    QString form = name;
    NormalizeBlanks(form);
    form.remove(others);
    NormalizeBlanks(form);
    // The lookarounds match the blanks alone, so "Петров А. Б. В." becomes "Петров А.Б.В." in one
    // pass; the blank after the surname stays, as no dot precedes it.
    form.remove(betweenInitials);
    return form;
}
