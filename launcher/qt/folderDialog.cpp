/*
 * Runs a modal file dialog limited to directories and returns the first selected path.
 */
#include "launcher/qt/folderDialog.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

namespace App {

QString chooseFolder(const QString& title, const QString& start) {
    QFileDialog dialog(nullptr, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The size is settled first, since the centred position is computed from it.
    dialog.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        dialog.move(area.x() + (area.width() - dialog.width()) / 2,
                    area.y() + (area.height() - dialog.height()) / 2);
    }
    // An accepted dialog with nothing selected counts as cancelled, which also keeps constFirst
    // off an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace App
