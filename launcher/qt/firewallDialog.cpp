/*
 * Builds the firewall question from its dialog description, adds the icons and wires the answers
 * to the setting. Building and showing are separate: askFirewallRules runs the built window
 * modally, turns its result code into yes or no and deletes it. The handlers keep a reference to
 * the settings, which must therefore outlive the dialog.
 */
#include "launcher/qt/firewallDialog.h"

#include "config/launcherSettings.h"
#include "kernel/logs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <array>

namespace App {

namespace {

namespace ids = firewallDialogIds;

constexpr QPoint kIconAt{12, 12};
constexpr int kIconSize = 32;

}  // namespace

const DialogTemplate& firewallDialogTemplate() {
    return dialogTemplate(ids::dialog);
}

QDialog* buildFirewallDialog(LauncherSettings& settings) {
    QDialog* dialog = buildDialog(firewallDialogTemplate(), nullptr);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The screen's own origin is added because the primary screen need not start at (0, 0). On
        // a screen 1920 wide at x 0, a dialog 400 wide lands at x 760.
        const QRect area = screen->geometry();
        dialog->move(area.x() + (area.width() - dialog->width()) / 2,
                     area.y() + (area.height() - dialog->height()) / 2);
    }

    const QIcon warning = dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, dialog);
    if (warning.isNull()) {
        LOG(LL_ERROR, "LoadIcon failed: 0x%08X", 0u);
    } else {
        auto* icon = new QLabel(dialog);
        icon->setObjectName(controlName(ids::warningIcon));
        icon->setPixmap(warning.pixmap(kIconSize, kIconSize));
        icon->setGeometry(QRect(kIconAt, QSize(kIconSize, kIconSize)));
    }

    auto* box = dialog->findChild<QCheckBox*>(controlName(ids::doNotAskAgain));
    // The box is the reverse of the setting: ticked stands for 0.
    box->setChecked(settings.firewall.load() == 0);
    auto* yes = dialog->findChild<QPushButton*>(controlName(ids::yes));
    auto* no = dialog->findChild<QPushButton*>(controlName(ids::no));
    // The shield says that "Да" asks for raised rights; only some styles draw one.
    const QIcon shield = dialog->style()->standardIcon(QStyle::SP_VistaShield, nullptr, yes);
    if (!shield.isNull())
        yes->setIcon(shield);

    // The setting is stored before done() ends the modal loop, so it is up to date when exec
    // returns.
    const auto answer = [dialog, box, &settings](int id) {
        settings.firewall = box->isChecked() ? 0 : 1;
        dialog->done(id);
    };
    // The buttons end with codes 1 and 2, while rejected is emitted for code 0 alone, so a button
    // click does not run the handler below as well.
    QObject::connect(yes, &QPushButton::clicked, dialog, [answer] { answer(ids::yes); });
    QObject::connect(no, &QPushButton::clicked, dialog, [answer] { answer(ids::no); });
    // Escape and the close button answer as "Нет" does.
    QObject::connect(dialog, &QDialog::rejected, dialog,
                     [box, &settings] { settings.firewall = box->isChecked() ? 0 : 1; });
    return dialog;
}

bool askFirewallRules(LauncherSettings& settings) {
    QDialog* dialog = buildFirewallDialog(settings);
    QApplication::beep();
    const int answer = dialog->exec();
    delete dialog;
    // Closing gives 0 and the other button 2, so both come out as false.
    return answer == firewallDialogIds::yes;
}

}  // namespace App
