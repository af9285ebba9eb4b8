#pragma once
// The modeless window that lists update errors. Created on first use and then only hidden and
// shown again; its text grows with every showing and is never cleared.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QPlainTextEdit;
class QWidget;

namespace App {

class UpdateErrorWindow final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> stop;                   // ask the main window to close
        std::function<void(const QString&)> openUrl;  // the help link's target
    };

    UpdateErrorWindow(QWidget* owner, Actions actions);
    ~UpdateErrorWindow() override;

    // Shows the window with each error appended as one line.
    void show(const QStringList& errors);

    // Null until the first showing.
    [[nodiscard]] QDialog* dialog() const { return dialog_; }
    // Everything listed so far, one line break after each error.
    [[nodiscard]] const QString& text() const { return text_; }
    // Puts the whole text on the clipboard.
    void copyToClipboard() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create();

    QWidget* owner_;
    Actions actions_;
    QDialog* dialog_ = nullptr;
    QPlainTextEdit* edit_ = nullptr;
    QString text_;
};

}  // namespace App
