#pragma once
// What the parts of the card model (load, node operations, save) share about its XML nodes:
// attribute access and the marks every node carries.

#include "Ucedttch.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <pugixml.hpp>

namespace cardcopy {

using K = TCardKind;

inline QByteArray Utf8(const QString &text) { return text.toUtf8(); }

inline QString Attr(pugi::xml_node node, const QString &name)
{
    return QString::fromUtf8(node.attribute(Utf8(name).constData()).as_string());
}

// Sets the attribute, appending it after the others when the node has none yet.
inline void SetAttr(pugi::xml_node node, const QString &name, const QString &value)
{
    const QByteArray n = Utf8(name);
    pugi::xml_attribute a = node.attribute(n.constData());
    if (!a)
        a = node.append_attribute(n.constData());
    a.set_value(Utf8(value).constData());
}

inline QString Id(pugi::xml_node node) { return Attr(node, QStringLiteral("id")); }
inline QString Mark(pugi::xml_node node) { return Attr(node, Tedttch::kOperation); }
inline bool Named(pugi::xml_node node, TCardKind kind) { return qstrcmp(node.name(), CardKind(kind).element) == 0; }

// The key of a stored record among the loaded values and the deleted records.
inline QString RecordKey(TCardKind kind, const QString &id) { return QString::number(int(kind)) + u':' + id; }

} // namespace cardcopy
