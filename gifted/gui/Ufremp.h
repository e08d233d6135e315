#pragma once
// The event edit frame: name, level, type, start date and olympiad subject of one event. The
// level, type and subject are picked by name; the frame turns them into the ids the event
// stores through the event directories.

#include "Ufrgifted.h"

#include <memory>

class Tcnss;
class Tod_predmet;
class Todlvls;
class Todtps;

class Tfremp : public TGiftedFrame {
    Q_OBJECT
public:
    Tfremp(QWidget *owner, Tcnss *events);
    ~Tfremp() override;

    void ClearFields() override;
    void LoadRecord() override { ShowListRecord(); }
    bool ReadControls() override;
    // The three pick lists from their directories, each name once.
    void FillLists();
    bool NamesChanged() const override;

    Tcnss *Events() const { return events; }

    QLineEdit *edtnmmp = nullptr;
    QComboBox *cmbxlmp = nullptr;
    QComboBox *cmbxtmp = nullptr;
    TDateEdit *dtmp = nullptr;
    QComboBox *cmbxpmp = nullptr;

    static inline const QString kNoLevel = QStringLiteral("Ошибка при определении идентификатора уровня мероприятия!");
    static inline const QString kNoType = QStringLiteral("Ошибка при определении идентификатора типа мероприятия!");
    static inline const QString kNoSubject = QStringLiteral("Ошибка при определении идентификатора предмета мероприятия!");

protected:
    // LoadRecord: false when the event could not be read (told once); the controls and the
    // events table then stay on the event shown.
    bool ShowListRecord() override;

private:
    void ClearControls();

    Tcnss *events;
    std::unique_ptr<Todlvls> levels;
    std::unique_ptr<Todtps> types;
    std::unique_ptr<Tod_predmet> subjects;
    // The names shown with the record loaded: kept, they keep its stored ids.
    TShownName shownLevel, shownType, shownSubject;
};
