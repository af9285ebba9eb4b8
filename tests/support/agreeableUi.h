#pragma once
// A user interface that shows nothing, answers every question with yes and ignores repaints.
// Tests derive from it to react to the one call they watch (a repaint that stops the work, a
// message they count). Header only: it needs the launcher core.
#include "engine/launcherUi.h"

namespace testsupport {

class AgreeableUi : public launcher::LauncherUi {
public:
    void showMessage(std::u16string_view, launcher::MessageIcon, std::u16string_view) override {}
    launcher::Answer ask(std::string_view, std::u16string_view, launcher::QuestionButtons) override {
        return launcher::Answer::yes;
    }
    void showFatal(std::string_view) override {}
    void requestClose() override {}
    void postUpdateError(std::u16string) override {}
    void repaint(uint32_t) override {}
};

}  // namespace testsupport
