#pragma once
// A file dropped from a file manager onto a box, taken as a path rather than as the text of
// its URL.
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

namespace FileDrop
{

// The file that a drag brings: the absolute path of the first of its URLs when that names an
// ordinary file on this machine; empty for a folder, a missing file, a remote URL or plain text.
QString fileOf(const QMimeData* mime);

// Lets target take dragged files. A drag that brings a file (see fileOf) is accepted as a copy
// while ready() says yes (always when ready is empty), and dropping it calls take with its
// path. Any other drag that carries URLs is refused; one without URLs is left to the target.
void install(QWidget* target, std::function<void(const QString&)> take,
             std::function<bool()> ready = {});

} // namespace FileDrop
