#pragma once
// The workbooks the forms code would hand to the desktop, recorded: nothing is started from a
// test.

#include "Uwexcell.h"

#include <QStringList>
#include <QUrl>

namespace forms_test {

class OpenedBooks : public TSpreadsheetLauncher {
public:
    OpenedBooks() { m_before = Install(this); }
    ~OpenedBooks() override { Install(m_before); }
    QString FindProgram(const QString &) override { return QString(); }
    bool OpenUrl(const QUrl &url) override
    {
        opened << url.toLocalFile();
        return true;
    }
    bool StartDetached(const QString &, const QStringList &) override { return false; }
    bool Run(const QString &, const QStringList &, int) override { return false; }

    QStringList opened;

private:
    TSpreadsheetLauncher *m_before;
};

} // namespace forms_test
