// Messages through LauncherUi and the headless answers (this program carries the texts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/textEncoding.h"
#include "config/textTable.h"
#include "launcher/headless/headlessUi.h"
#include "engine/messageBox.h"

namespace launcher {
namespace {

// Fills the process-wide text table once for the suite, because the expected Russian messages
// below come out of it by key.
class MessageTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The size check leaves a table alone that was already filled earlier in the same process.
        if (textTable().size() == 0)
            load(textTable());
    }
};

TEST_F(MessageTest, ForcedModeAnswers) {
    HeadlessUi ui(HeadlessAnswers::forcedMode(), nullptr);
    EXPECT_EQ(askYesNo(ui, "error_install_patches"), Answer::yes);
    std::vector<Answer> rename;
    for (int i = 0; i < 5; ++i)
        rename.push_back(askRetryCancel(ui, "error_rename_launcher_try"));
    // Forced mode grants three retries for a key, so the fourth and fifth asks get cancel. That is
    // what ends a caller's retry loop when nobody is there to answer.
    EXPECT_EQ(rename, (std::vector<Answer>{Answer::retry, Answer::retry, Answer::retry, Answer::cancel,
                                           Answer::cancel}));
    // Each question counts its own retries.
    EXPECT_EQ(askRetryCancel(ui, "another_question"), Answer::retry);

    const auto shown = ui.shown();
    // One yes/no question, five asks for the rename and one for the other key make seven: answered
    // questions are recorded too, in the order they were asked.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0].kind, HeadlessUi::Kind::question);
    EXPECT_EQ(shown[0].key, "error_install_patches");
    EXPECT_EQ(shown[1].text, "Не удалось переименовать исполняемый файл лаунчера.\nПопробовать ещё раз?");
}

TEST_F(MessageTest, PolicyFixedAtCreation) {
    // With zero retries allowed, even the first retry question is cancelled.
    HeadlessUi ui(HeadlessAnswers{Answer::no, 0}, nullptr);
    EXPECT_EQ(askYesNo(ui, "error_install_patches"), Answer::no);
    EXPECT_EQ(askRetryCancel(ui, "error_rename_launcher_try"), Answer::cancel);
}

TEST_F(MessageTest, ErrorsWithPlaceholders) {
    HeadlessUi ui(HeadlessAnswers::forcedMode(), nullptr);
    showError(ui, "error_launch", {{u"<filename>", u"dxdiag.exe"}, {u"<errcode>", decimalText(2)}});
    showError(ui, "error_firewall", {{u"<code>", hexCodeText(0x80070005)}});
    // An unknown key still produces a message, with empty text, so it takes its own place in the
    // list and the indexes below stay aligned.
    showError(ui, "no_such_key");
    showError(ui, "error_server_updating");  // a placeholder without value stays as written
    const auto shown = ui.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "Невозможно запустить dxdiag.exe. Код ошибки 2.");
    EXPECT_EQ(shown[1].text,
              "Ошибка при попытке внести правило брандмауэра для Velmora.\nКод ошибки: 0x80070005.");
    EXPECT_EQ(shown[2].text, "");
    EXPECT_NE(shown[3].text.find("<minutes>"), std::string::npos);
}

TEST_F(MessageTest, UnknownErrorCarriesTheLine) {
    EXPECT_EQ(utf16ToUtf8(unknownErrorText(1279)), "Произошла неизвестная ошибка (line: 1279)");
}

TEST_F(MessageTest, PlaceholderReplacementLeavesTheTableUnchanged) {
    // Held as a copy, so the last check compares the table with its earlier content and not with
    // itself.
    const std::u16string before = lookup(textTable(), "downloaded");
    EXPECT_EQ(utf16ToUtf8(messageText(textTable(), "downloaded", {{u"<down>", u"12"}, {u"<total>", u"340"}})),
              "Скачано: 12 из 340 Мб");
    EXPECT_EQ(lookup(textTable(), "downloaded"), before);
}

TEST_F(MessageTest, FatalMessageIsFormattedAndCut) {
    HeadlessUi ui(HeadlessAnswers::forcedMode(), nullptr);
    showFatal(ui, "Check roreravuru.exe md5 error");
    // The long text goes in as an argument, so the cut is tested on the formatted result and not
    // on the format string.
    showFatal(ui, "%s", std::string(5000, 'x').c_str());
    const auto shown = ui.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, HeadlessUi::Kind::fatal);
    EXPECT_EQ(shown[0].text, "Check roreravuru.exe md5 error");
    EXPECT_EQ(shown[1].text.size(), kFatalMessageMax);
}

TEST_F(MessageTest, CloseUpdateErrorsAndRepaint) {
    HeadlessUi ui(HeadlessAnswers::forcedMode(), nullptr);
    EXPECT_FALSE(ui.closeRequested());
    ui.postUpdateError(u"ошибка");
    ui.repaint(repaintStatus);
    ui.repaint(repaintProgress);
    ui.requestClose();
    EXPECT_TRUE(ui.closeRequested());
    // Repaint requests gather as bits until they are taken. Taking them also clears them, which is
    // why the second call returns 0.
    EXPECT_EQ(ui.takeRepaintFlags(), repaintStatus | repaintProgress);
    EXPECT_EQ(ui.takeRepaintFlags(), 0u);
    // Only the posted error counts as shown; repaints and the close request leave no entry.
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].kind, HeadlessUi::Kind::updateError);
}

}  // namespace
}  // namespace launcher
