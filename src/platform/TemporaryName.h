#pragma once
// The short hidden name under which a new content waits beside the file it replaces. For the
// file layer's own files only.
#include <QByteArray>
#include <QRandomGenerator>

namespace Files
{

inline QByteArray temporaryName()
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int randomLetters = 6;
    QByteArray name(".~bvk");
    for (int i = 0; i < randomLetters; ++i)
        name.append(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return name;
}

} // namespace Files
