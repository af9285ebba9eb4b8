// The installation's folder dialog itself on the X display: folders only, opened at the folder
// given, with the title given; the folder chosen, or nothing when cancelled.
#include "launcher/qt/folderDialog.h"

#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct Seen {
    QString title;
    QString directory;
    bool foldersOnly = false;
};

// Answers the dialog once it is up: chooses `choice` or, when it is empty, cancels.
void answerDialog(Seen& seen, const QString& choice) {
    QTimer::singleShot(200, [&seen, choice] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return answerDialog(seen, choice);
        seen.title = dialog->windowTitle();
        seen.directory = dialog->directory().absolutePath();
        seen.foldersOnly =
            dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        // As a player types the path and presses Enter.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(choice);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

TEST(FolderDialog, ChoosesAFolderOrNothing) {
    testsupport::TempFolder parent;
    const fs::path start = parent.path() / "Games";
    const fs::path target = parent.path() / "Play";
    fs::create_directories(start);
    fs::create_directories(target);
    const QString title = QStringLiteral("Choose the folder");

    Seen seen;
    answerDialog(seen, QString::fromStdString(target.string()));
    EXPECT_EQ(App::chooseFolder(title, QString::fromStdString(start.string())),
              QString::fromStdString(target.string()));
    EXPECT_EQ(seen.title, title);
    EXPECT_EQ(seen.directory, QString::fromStdString(start.string()));
    EXPECT_TRUE(seen.foldersOnly);

    Seen cancelled;
    answerDialog(cancelled, QString());
    EXPECT_EQ(App::chooseFolder(title, QString::fromStdString(start.string())), QString());
    EXPECT_EQ(cancelled.title, title);
}

}  // namespace
