/*
 * Describes the participations table and prepares its edited values before they are used.
 * Description and Habits supply static objects that the base class goes on using after
 * construction. NormalizeValues cleans the values through the base class, then joins the edited
 * remark to the stored one with MergedNote, so a save extends a remark instead of replacing it.
 */
#include "Ucod_dmanage.h"

const TTableDescription &Tod_dmanage::Description()
{
    // Shared shape of the required id columns: no cleaning, an integer literal, and changes
    // compared as integers. Captions go through fromUtf8 because they hold Cyrillic text.
    const auto id = [](const char *name, const char *caption, const char *empty) {
        return TColumn{.name = QString::fromLatin1(name), .caption = QString::fromUtf8(caption),
                       .required = QString::fromUtf8(empty), .clean = TClean::None, .literal = TLiteral::Integer,
                       .change = TChange::Int};
    };
    // The columns must stand in the order of enum Column, because accessors and NormalizeValues
    // reach them by position: ingroup is 4, clmng 5, idpredmet 6, note 7. The other lists go by
    // name and may differ; several put idpredmet before clmng. A new column needs its place in
    // both the enum and this list, and in each order list that should carry it.
    static const TTableDescription d{
        .table = QStringLiteral("od_diplommanage"),
        .key = QStringLiteral("id"),
        .caption = QStringLiteral("Справочник участий в мероприятиях"),
        .keyCaption = QStringLiteral("id"),
        .columns = {
            id("student", "ид. ученика", "Пустое значение ид. ученика!"),
            id("school", " ид. ОУ", "Пустое значение ид. ОУ!"),
            id("concurs", "ид. мероприятия", "Пустое значение ид. мероприятия"),
            id("diplomtype", "ид. диплома", "Пустое значение ид. диплома"),
            // Optional: NULL when empty.
            {.name = QStringLiteral("ingroup"), .caption = QStringLiteral("ingroup"), .literal = TLiteral::IntegerOrNull,
             .change = TChange::Int},
            {.name = QStringLiteral("clmng"), .caption = QStringLiteral("Класс"),
             .required = QStringLiteral("Пустое значение класса участия"), .clean = TClean::Number,
             .literal = TLiteral::Integer},
            id("idpredmet", "ид. предмета", "Пустое значение ид. предмета!"),
            {.name = QStringLiteral("note"), .caption = QStringLiteral("Примечание")},
            // Kept by the database: read, never written or compared.
            UnwrittenColumn(QStringLiteral("lastdtm"), QStringLiteral("Последняя правка")),
        },
        .readOrder = {QStringLiteral("student"), QStringLiteral("school"), QStringLiteral("concurs"),
                      QStringLiteral("diplomtype"), QStringLiteral("ingroup"), QStringLiteral("idpredmet"),
                      QStringLiteral("clmng"), QStringLiteral("lastdtm"), QStringLiteral("note")},
        // The group and the remark do not tell participations apart.
        .identify = {QStringLiteral("student"), QStringLiteral("concurs"), QStringLiteral("idpredmet"),
                     QStringLiteral("clmng"), QStringLiteral("diplomtype"), QStringLiteral("school")},
        .updateOrder = {QStringLiteral("student"), QStringLiteral("school"), QStringLiteral("concurs"),
                        QStringLiteral("diplomtype"), QStringLiteral("ingroup"), QStringLiteral("idpredmet"),
                        QStringLiteral("clmng"), QStringLiteral("note")},
        .insertOrder = {QStringLiteral("student"), QStringLiteral("school"), QStringLiteral("concurs"),
                        QStringLiteral("diplomtype"), QStringLiteral("ingroup"), QStringLiteral("idpredmet"),
                        QStringLiteral("clmng"), QStringLiteral("note")},
        .requiredOrder = {QStringLiteral("student"), QStringLiteral("school"), QStringLiteral("concurs"),
                          QStringLiteral("diplomtype"), QStringLiteral("idpredmet"), QStringLiteral("clmng")},
        .extra = QStringLiteral("note"),
        .labelPattern = QStringLiteral("{student} {school} {concurs}, класс {clmng}"),
        .readCaption = TGiftedTable::kReadCaption,
        .identifyCaption = TGiftedTable::kReadCaption,
    };
    return d;
}

const TGiftedHabits &Tod_dmanage::Habits()
{
    // The defaults mean that an empty id is passed on to the base class to be refused, and that
    // ShowEditor does nothing.
    static const TGiftedHabits h{};
    return h;
}

Tod_dmanage::Tod_dmanage(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Tod_dmanage::~Tod_dmanage() = default;

QString Tod_dmanage::MergedNote(const QString &stored, const QString &added)
{
    // With nothing stored the new text is taken alone, without a leading separator.
    if (stored.isEmpty())
        return added;
    // The test is for a substring, not for a whole remark: with "Призёр района" stored, adding
    // "района" changes nothing. An empty addition keeps the stored remark.
    if (added.isEmpty() || stored.contains(added))
        return stored;
    // Stored "A" and added "B" give "A; B". When that result comes back as the added text while
    // "A" is still stored, it begins with "A; " and is returned unchanged.
    const QString merged = stored + QStringLiteral("; ");
    // Already merged (normalising runs again in every identify, insert and update): adding
    // the stored part a second time would repeat it on every save. A remark that merely
    // begins with the stored words ("Призёр района" after "Призёр") is a new remark.
    if (added.startsWith(merged))
        return added;
    return merged + added;
}

void Tod_dmanage::NormalizeValues()
{
    // The base class goes first, since MergedNote expects cleaned texts. The stored side is
    // record.current, so the merge sees the remark the record holds at that moment.
    TGiftedTable::NormalizeValues();
    record.edited[Note] = MergedNote(record.current[Note], record.edited[Note]);
    if (record.edited[Clmng].isEmpty())
        record.edited[Clmng] = QStringLiteral("0");
}

// The result of EnterViewMode is not needed, as no list is defined for any mode.
void Tod_dmanage::PrepareView(qint16 mode) { EnterViewMode(mode); }
