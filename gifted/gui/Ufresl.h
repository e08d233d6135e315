#pragma once
// The pupil edit frames: surname, name, patronymic, birth date and address of one pupil.
// Tfresl edits through the pupils table, Tfrevsl through the view of pupils, which inserts
// nothing; Tfrevsl also keeps its controls when the list is empty.

#include "Ufrgifted.h"

class TPupilTable;
class Tsl;
class Tvsls;

class TPupilFrame : public TGiftedFrame {
    Q_OBJECT
public:
    void ClearFields() override;
    void LoadRecord() override;
    bool ReadControls() override;

    TPupilTable *Pupils() const { return pupils; }

    QLineEdit *edtsnm = nullptr;
    QLineEdit *edtnm = nullptr;
    QLineEdit *edtfnm = nullptr;
    TDateEdit *dtb = nullptr;
    QLineEdit *edtadr = nullptr;

protected:
    // clearsOnLoad: LoadRecord empties the controls first.
    TPupilFrame(QWidget *owner, const QString &name, const QSize &size, TPupilTable *table, bool clearsOnLoad);

private:
    TPupilTable *pupils;
    bool clearsOnLoad;
};

class Tfresl : public TPupilFrame {
    Q_OBJECT
public:
    Tfresl(QWidget *owner, Tsl *table);
    ~Tfresl() override;
};

class Tfrevsl : public TPupilFrame {
    Q_OBJECT
public:
    Tfrevsl(QWidget *owner, Tvsls *view);
    ~Tfrevsl() override;
};
