/*
 * Collects update errors in one growing text and shows it in a dialog built at the first call of
 * show. create wires the buttons and the help link, passing the stop and link requests to the
 * callbacks in Actions. Hiding the dialog keeps both it and the text, so the next show appends to
 * the same list.
 */
#include "launcher/qt/updateErrorWindow.h"

#include "launcher/qt/dialogTemplate.h"

#include "config/configTable.h"

#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace App {

UpdateErrorWindow::UpdateErrorWindow(QWidget* owner, Actions actions)
    : owner_(owner), actions_(std::move(actions)) {}

UpdateErrorWindow::~UpdateErrorWindow() {
    delete dialog_;
}

// Controls are found by name, and one that the template lacks is simply left unwired.
void UpdateErrorWindow::create() {
    dialog_ = buildDialog(updateErrorTemplate(), owner_);
    dialog_->setModal(false);
    edit_ = dialog_->findChild<QPlainTextEdit*>(controlName(dialogIds::errorList));
    // Esc and the close box only hide (QDialog's reject does exactly that).
    if (auto* retry = dialog_->findChild<QPushButton*>(controlName(dialogIds::retryButton)))
        connect(retry, &QPushButton::clicked, dialog_, &QDialog::hide);
    if (auto* stop = dialog_->findChild<QPushButton*>(controlName(dialogIds::stopButton)))
        connect(stop, &QPushButton::clicked, this, [this] {
            // Calling an empty std::function throws, so an unset action is tested for and ignored.
            if (actions_.stop)
                actions_.stop();
        });
    if (auto* copy = dialog_->findChild<QPushButton*>(controlName(dialogIds::copyButton)))
        connect(copy, &QPushButton::clicked, this, &UpdateErrorWindow::copyToClipboard);
    // QLabel has no clicked signal, so eventFilter watches its mouse events instead.
    if (auto* link = dialog_->findChild<QLabel*>(controlName(dialogIds::faqLink)))
        link->installEventFilter(this);
    // Push buttons in a dialog are auto-default, which would let Enter press one of them.
    for (auto* button : dialog_->findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

void UpdateErrorWindow::show(const QStringList& errors) {
    if (dialog_ == nullptr)
        create();
    // Showing "a" and "b", then later "c", leaves three lines: a, b, c.
    for (const QString& error : errors)
        text_ += error + u'\n';
    if (edit_ != nullptr) {
        edit_->setPlainText(text_);
        // Scrolls to the end so that the newest errors are in view.
        edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void UpdateErrorWindow::copyToClipboard() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text_);
}

bool UpdateErrorWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, which is valid only for mouse events. The watched
    // object needs no test, as the filter is installed on the link alone.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (actions_.openUrl) {
            const std::u16string& target = lookup(configTable(), "faq_url");
            actions_.openUrl(QString::fromUtf16(target.data(), static_cast<qsizetype>(target.size())));
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace App
