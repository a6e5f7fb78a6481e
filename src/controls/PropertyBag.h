#pragma once
// The host's name/value store for a control's stored properties. Names are looked up without
// regard to case; values are QVariants.
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class PropertyBag
{
public:
    // The stored value, or defaultValue when the entry is absent.
    QVariant read(const QString& name, const QVariant& defaultValue = {}) const;
    // Stores the entry unconditionally.
    void write(const QString& name, const QVariant& value);
    // Leaves the entry out (and drops an older one) when value equals defaultValue, so that a
    // later read falls back to that same default.
    void write(const QString& name, const QVariant& value, const QVariant& defaultValue);

    bool contains(const QString& name) const;
    void remove(const QString& name);
    void clear();
    // The names as first written, in the order they were first written.
    QStringList names() const;
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        QString name;
        QVariant value;
    };
    static QString key(const QString& name);
    QList<Entry> m_entries;
};
