/*
 * Looks up members in a static description of a D-Bus interface and writes that same description
 * out as introspection XML. method() and property() return the matching row, while introspection()
 * walks the tables in order and uses arguments() for both methods and signals.
 */
#include "desktop/mpris/MprisInterface.h"

#include <QStringList>

namespace {

// The arguments of `method` as introspection's <arg> elements.
QString arguments(const MprisInterface::Method& method, const char* direction)
{
    // Pairs the nth signature character with the nth name: "ox" with "TrackId Position" gives
    // TrackId of type o, then Position of type x. A container such as "a{sv}" would come apart
    // into five arguments, so rows here need single-character types. A missing name becomes an
    // empty one, and a null direction, as for signals, leaves the attribute out.
    QString xml;
    const QStringList names = QString::fromLatin1(method.argumentNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString signature = QString::fromLatin1(method.signature);
    for (qsizetype i = 0; i < signature.size(); ++i) {
        xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\"%3/>\n")
                   .arg(i < names.size() ? names[i] : QString(), signature.mid(i, 1),
                        direction ? QStringLiteral(" direction=\"%1\"").arg(QLatin1String(direction)) : QString());
    }
    return xml;
}

} // namespace

const MprisInterface::Method* MprisInterface::method(const QString& member) const
{
    // Names match exactly, case included. The row returned lives in the table and is not the
    // caller's to free; an unknown member gives null.
    for (const Method& row : methods) {
        if (member == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

const MprisInterface::Property* MprisInterface::property(const QString& member) const
{
    for (const Property& row : properties) {
        if (member == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

QString MprisInterface::introspection() const
{
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(name));
    for (const Method& row : methods)
        xml += QStringLiteral("    <method name=\"%1\">\n%2    </method>\n")
                   .arg(QLatin1String(row.name), arguments(row, "in"));
    for (const Method& row : emits)
        xml += QStringLiteral("    <signal name=\"%1\">\n%2    </signal>\n")
                   .arg(QLatin1String(row.name), arguments(row, nullptr));
    for (const Property& row : properties)
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(QLatin1String(row.name), QLatin1String(row.signature),
                        row.writable ? QStringLiteral("readwrite") : QStringLiteral("read"));
    xml += QStringLiteral("  </interface>\n");
    return xml;
}
