/*
 * Keeps the entries in one list and finds them by a linear scan over case-folded names, so "Max"
 * and "MAX" reach the same entry. A write replaces the value in place or else appends, which
 * leaves at most one entry for each folded name.
 */
#include "controls/PropertyBag.h"

QString PropertyBag::key(const QString& name)
{
    return name.toCaseFolded();
}

QVariant PropertyBag::read(const QString& name, const QVariant& defaultValue) const
{
    const QString k = key(name);
    for (const Entry& e : m_entries) {
        if (key(e.name) == k)
            return e.value;
    }
    return defaultValue;
}

void PropertyBag::write(const QString& name, const QVariant& value)
{
    const QString k = key(name);
    for (Entry& e : m_entries) {
        if (key(e.name) == k) {
            e.value = value;
            return;
        }
    }
    m_entries.append(Entry{name, value});
}

void PropertyBag::write(const QString& name, const QVariant& value, const QVariant& defaultValue)
{
    if (value == defaultValue)
        remove(name);
    else
        write(name, value);
}

bool PropertyBag::contains(const QString& name) const
{
    const QString k = key(name);
    for (const Entry& e : m_entries) {
        if (key(e.name) == k)
            return true;
    }
    return false;
}

void PropertyBag::remove(const QString& name)
{
    const QString k = key(name);
    // An absent name changes nothing. Writing a removed name again appends it at the end, with the
    // new spelling.
    m_entries.removeIf([&k](const Entry& e) { return key(e.name) == k; });
}

void PropertyBag::clear()
{
    m_entries.clear();
}

QStringList PropertyBag::names() const
{
    QStringList out;
    for (const Entry& e : m_entries)
        out.append(e.name);
    return out;
}
