/*
 * Turns a sendLog value into a checked radio button and the player's choice back into a value,
 * both through one mapping table. The dialog is built from its resource template, then placed,
 * preset and run modally. Controls are found by object name, and one that is absent is passed
 * over.
 */
#include "launcher/qt/consentDialog.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <array>
#include <memory>

namespace App {

namespace {

struct Mapping {
    int sendLog;
    int button;
};
// Read in both directions: sendLog 1 checks control 1013, and 1013 checked on OK answers 1.
constexpr std::array kMappings{
    Mapping{0, dialogIds::consentOnlyNow},
    Mapping{1, dialogIds::consentAlways},
    Mapping{2, dialogIds::consentNever},
};

QAbstractButton* button(QDialog& dialog, int id) {
    return dialog.findChild<QAbstractButton*>(controlName(id));
}

int consentButtonFor(int sendLog) {
    for (const Mapping& mapping : kMappings) {
        if (mapping.sendLog == sendLog)
            return mapping.button;
    }
    // A value outside the table gives 0, which is none of the mapped buttons.
    return 0;
}

}  // namespace

const DialogTemplate& consentTemplate() {
    return dialogTemplate(dialogIds::consent);
}

QDialog* buildConsentDialog(int sendLog) {
    QDialog* dialog = buildDialog(consentTemplate(), nullptr);
    // A multi-line static text wraps at its width, as the layout expects.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        label->setWordWrap(true);
    // No owner window: it may come up before the main window or behind it, so it stays on top.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The screen's own origin is added because the primary screen need not start at 0: at x
        // 100, 1920 wide, a 400 wide dialog goes to 860.
        dialog->move(area.x() + (area.width() - dialog->width()) / 2,
                     area.y() + (area.height() - dialog->height()) / 2);
    }
    if (QAbstractButton* current = button(*dialog, consentButtonFor(sendLog)))
        current->setChecked(true);
    if (QAbstractButton* ok = button(*dialog, dialogIds::consentOk))
        QObject::connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

std::optional<int> askConsent(int sendLog) {
    const std::unique_ptr<QDialog> dialog(buildConsentDialog(sendLog));
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    for (const Mapping& mapping : kMappings) {
        const QAbstractButton* radio = button(*dialog, mapping.button);
        if (radio != nullptr && radio->isChecked())
            return mapping.sendLog;
    }
    // Accepted with no mapped button checked: the caller's value stands.
    return sendLog;
}

}  // namespace App
