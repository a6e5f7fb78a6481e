#pragma once
// basCommonDialog: the file-open dialog of the split/join window. One request lives for the
// whole process, so the filter, the starting folder and the last selection carry over from
// one call to the next.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// What the caller sets before a call; ShowOpenDialog keeps the selection text itself.
struct OpenDialogRequest {
    // Pairs of display text and pattern list, each ended by a NUL:
    // "All Files (*.*)" NUL "*.*" NUL. Patterns within a pair are separated by ';'.
    QString Filter;
    // The folder the dialog opens in; empty leaves the choice to the dialog.
    QString InitialDir;
    // The previous selection: a single file's full path, or a multiple selection's folder.
    // The next dialog opens with it.
    QString File;
};

// The process-wide request.
OpenDialogRequest& openDialogRequest();

struct OpenDialogResult {
    int Count = 0;
    // The bare names in the dialog's order. Files counts from 0 as every Qt list does, so the
    // first name is Files.at(0); file(1) reads it by its 1-based number.
    QStringList Files;
    // Single selection: the folder with its trailing separator. Multiple selection: the
    // folder without one, unless it is a root. Empty when cancelled.
    QString Folder;
    bool Cancelled = true;

    QString file(int number) const { return Files.at(number - 1); }
};

// Shows the open dialog modally over Owner, centred on it (CenterOnOwner) or on the screen,
// and makes the folder of a successful selection the current directory.
OpenDialogResult ShowOpenDialog(QWidget* Owner, bool CenterOnOwner);

namespace CommonDialog
{

// The result for a selection of full paths written with the given separator; an empty
// list, or accepted false, is the cancelled result.
OpenDialogResult buildResult(bool accepted, const QStringList& paths, QChar separator);

// Where a dialog of the given outer size goes, centred on the owner's outer rectangle or on
// a screen; halves go to the even neighbour.
QPoint centredOnOwner(const QRect& owner, const QSize& dialog);
QPoint centredOnScreen(const QRect& screen, const QSize& dialog);

// The request's NUL-separated filter as the dialog's name filters ("*.*" means every file).
QStringList nameFilters(const QString& filter);

} // namespace CommonDialog
