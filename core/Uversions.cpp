/*
 * Decides which of two versions is newer and picks web addresses out of free text. Versions are
 * split into runs of digits, and the first unequal pair decides. Text is split into pieces, each
 * completed, filtered and validated in turn.
 */
#include "Uversions.h"

#include "Umyutilites.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Digit strings compared by value without converting them: leading zeros off, then the
// longer is larger, then digit by digit.
int CompareDigits(QString a, QString b)
{
    // The last digit stays, so "000" shrinks to "0" and not to an empty string.
    while (a.size() > 1 && a.startsWith(u'0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0'))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool CompareVersions(const QString &a, const QString &b)
{
    const QStringList pa = SplitDigitGroups(a, false);
    const QStringList pb = SplitDigitGroups(b, false);
    const int n = std::max(pa.size(), pb.size()) - 1;
    // Element 0 of both lists is skipped. Equal versions run through the loop and give false:
    // neither is newer.
    for (int i = 1; i <= n; ++i) {
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        const int c = CompareDigits(x, y);
        if (c != 0)
            return c > 0;
    }
    return false;
}

QStringList UrlsToOpen(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QStringList out;
    for (const QString &piece : SplitToList(text, QStringLiteral(" ,;"))) {
        QString address = piece;
        const auto m = scheme.match(address);
        if (!m.hasMatch()) {
            address = QStringLiteral("http://") + address;
        } else {
            // Dropping the three characters of "://" leaves the bare name; lower case is for this
            // test only, the address keeps its spelling.
            const QString s = m.captured(0).chopped(3).toLower();
            if (s != QLatin1String("http") && s != QLatin1String("https"))
                continue;
        }
        const QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            out << address;
    }
    return out;
}
