/*
 * Shows the launcher settings in a dialog and copies them back when OK is pressed. The constructor
 * builds the dialog, fill reads the client configuration once per run and sets the controls, and
 * the signals are connected after that; accept then reads the controls and ends exec. Two flags
 * record whether the player picked a resolution or a consent, and those values are written back
 * only after such a choice, while preset, seeding and limits are written at every OK. Cancel
 * undoes nothing that fill has already stored, such as values from the client configuration or a
 * full-screen size taken from the nearest monitor.
 */
#include "launcher/qt/settingsDialog.h"

#include "config/launcherSettings.h"
#include "config/textTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace App {

namespace {

constexpr int kNarrowestResolution = 800;

QString text(std::string_view key) {
    const std::u16string& value = lookup(textTable(), key);
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

// Digits typed up to a length. The limit holds for typing only: what the dialog put into the
// field (a stored value with more digits or a sign) stays until the player edits it away, so
// opening and confirming the dialog never cuts a stored number.
class TypedDigitsValidator final : public QValidator {
public:
    // Installed after the field got its text, which thereby counts as valid.
    TypedDigitsValidator(QLineEdit* edit, int limit)
        : QValidator(edit), limit_(limit), previous_(edit->text()) {
        // The validator sees the new text only; the text before the edit comes from here.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& now) { previous_ = now; });
    }

    // With a limit of 5 and a stored 1234567, deleting a digit leaves 6 characters: over the limit
    // but shorter than before, so it passes. Typing one again makes 7, longer than both the limit
    // and the previous 6, and is refused.
    State validate(QString& input, int&) const override {
        if (input.size() > limit_ && input.size() > previous_.size())
            return Invalid;
        // Counts are compared, so a stored "-5" may keep its sign while a second sign or a letter
        // added to it is refused.
        if (nonDigits(input) > nonDigits(previous_))
            return Invalid;
        // An empty field is acceptable too; fieldNumber reads it as 0.
        return Acceptable;
    }

private:
    static qsizetype nonDigits(const QString& value) {
        // Only 0 to 9 count as digits; a minus sign, a space or a digit of another script does
        // not.
        return std::count_if(value.begin(), value.end(), [](QChar c) { return c < u'0' || c > u'9'; });
    }

    int limit_;
    QString previous_;
};

// A field's signed number; 0 when it holds none.
int32_t fieldNumber(const QLineEdit* edit) {
    // toInt also fails for mixed text such as "12a" and for numbers beyond 32 bits, so those give
    // 0 rather than a cut value.
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Text that is no number gives 0. The value is clamped before the cast because converting a double
// outside the int32 range is undefined: "1e10" becomes 2147483647. NaN would pass through the
// clamp, hence the test for finite values.
int32_t truncatedNumber(const QString& value) {
    const double number = value.trimmed().toDouble();
    if (!std::isfinite(number))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(number), double{std::numeric_limits<int32_t>::min()},
                                           double{std::numeric_limits<int32_t>::max()}));
}

// Pixels between the ranges [low, high) and [from, to); 0 where they overlap.
int64_t gap(int low, int high, int from, int to) {
    // The upper ends are exclusive, so ranges that merely touch have gap 0. For [0, 1920) and
    // [2000, 2800) the result is 2000 - 1920 = 80.
    if (to <= low)
        return low - to;
    if (from >= high)
        return from - high;
    return 0;
}

}  // namespace

const DialogTemplate& settingsTemplate() {
    return dialogTemplate(dialogIds::settings);
}

std::vector<DisplayMonitor> desktopMonitors() {
    std::vector<DisplayMonitor> monitors = x11Monitors();
    if (monitors.empty())
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect area = screen->geometry();
            monitors.push_back({area.x(), area.y(), area.width(), area.height(), {}});
        }
    return monitors;
}

int nearestMonitor(const std::vector<DisplayMonitor>& monitors, int left, int top, int right, int bottom) {
    int best = -1;
    int64_t bestArea = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const DisplayMonitor& m = monitors[i];
        // A negative overlap is raised to 0; otherwise a rectangle apart in both directions would
        // multiply two negative sides into a positive area.
        const int64_t width =
            std::max<int64_t>(0, int64_t{std::min(right, m.x + m.width)} - std::max(left, m.x));
        const int64_t height =
            std::max<int64_t>(0, int64_t{std::min(bottom, m.y + m.height)} - std::max(top, m.y));
        const int64_t area = width * height;
        const int64_t dx = gap(m.x, m.x + m.width, left, right);
        const int64_t dy = gap(m.y, m.y + m.height, top, bottom);
        // The squared distance orders the monitors just as the real one would, without a root.
        const int64_t distance = dx * dx + dy * dy;
        // Distance decides only while no monitor overlaps. With two 1920x1080 monitors side by
        // side, a window from x 1800 to 2600 and 600 high shares 120 * 600 pixels with the first
        // and 680 * 600 with the second, so the second wins. The comparisons are strict, so a tie
        // keeps the earlier monitor.
        if (best < 0 || area > bestArea || (bestArea == 0 && area == 0 && distance < bestDistance)) {
            best = static_cast<int>(i);
            bestArea = area;
            bestDistance = distance;
        }
    }
    return best;
}

SettingsDialog::SettingsDialog(LauncherSettings& settings, SettingsDialogMemory& memory, Hooks hooks,
                               QWidget* parent)
    : settings_(settings),
      memory_(memory),
      hooks_(std::move(hooks)),
      dialog_(buildDialog(settingsTemplate(), parent)) {
    fill();
    auto* resolutions = control<QComboBox>(dialogIds::resolutionList);
    // activated is sent for the player's choice, not for setCurrentIndex, and also when the entry
    // already selected is picked again; that counts as a change too.
    QObject::connect(resolutions, &QComboBox::activated, dialog_.get(),
                     [this] { resolutionChanged_ = true; });
    QObject::connect(control<QComboBox>(dialogIds::consentList), &QComboBox::activated, dialog_.get(),
                     [this] { memory_.consentChanged = true; });
    QObject::connect(control<QAbstractButton>(dialogIds::firewallCheckButton), &QAbstractButton::clicked,
                     dialog_.get(), [this] {
                         if (hooks_.checkFirewall)
                             hooks_.checkFirewall();
                     });
    QObject::connect(control<QAbstractButton>(dialogIds::okButton), &QAbstractButton::clicked, dialog_.get(),
                     [this] { accept(); });
    QObject::connect(control<QAbstractButton>(dialogIds::cancelButton), &QAbstractButton::clicked,
                     dialog_.get(), [this] { dialog_->done(kCancelled); });
    // Enter presses OK alone, as in the dialog's native home; the other buttons take a click
    // or the space bar.
    for (auto* button : dialog_->findChildren<QPushButton*>())
        if (!button->isDefault())
            button->setAutoDefault(false);
}

// Defined where QDialog is a complete type: the header only declares it, and the unique_ptr needs
// the full class to delete it.
SettingsDialog::~SettingsDialog() = default;

// Gives null when the dialog has no control of that id and type. The callers use the result
// directly, so the template must hold every id used here, with the matching widget class.
template <typename T>
T* SettingsDialog::control(int id) const {
    return dialog_->findChild<T*>(controlName(id));
}

int SettingsDialog::exec() {
    // Escape or the window's close button ends the dialog with Qt's own code 0, which is reported
    // as kCancelled.
    return dialog_->exec() == kAccepted ? kAccepted : kCancelled;
}

void SettingsDialog::fill() {
    if (!memory_.clientConfigRead) {
        // Set first: a file that cannot be read is not tried again in this run.
        memory_.clientConfigRead = true;
        (void)readClientConfig(memory_.clientConfigFile, settings_);
    }

    auto* resolutions = control<QComboBox>(dialogIds::resolutionList);
    resolutions->addItem(text("settings_windowed_mode"));
    // Entry 0 is windowed mode. For full screen the selection stays at -1, showing nothing, unless
    // one of the sizes added below equals the stored one.
    int selected = settings_.fullscreen == 0 ? 0 : -1;
    const std::vector<DisplayMonitor> monitors = hooks_.monitors ? hooks_.monitors() : desktopMonitors();
    const int nearest =
        nearestMonitor(monitors, settings_.windowX, settings_.windowY,
                       settings_.windowX + settings_.windowWidth, settings_.windowY + settings_.windowHeight);
    if (nearest >= 0) {
        const DisplayMonitor& monitor = monitors[static_cast<size_t>(nearest)];
        // Stays even when the dialog is cancelled: the client needs a size to start full screen.
        if (settings_.fullscreenWidth < 1 || settings_.fullscreenHeight < 1) {
            settings_.fullscreenWidth = monitor.width;
            settings_.fullscreenHeight = monitor.height;
        }
        std::vector<DisplayMode> modes = monitor.modes;
        if (modes.empty())
            modes.push_back({monitor.width, monitor.height});
        for (const DisplayMode& mode : modes) {
            // Only the width is tested: 800x600 is offered, 640x480 is not.
            if (mode.width < kNarrowestResolution)
                continue;
            const QString item = QStringLiteral("%1x%2").arg(mode.width).arg(mode.height);
            // A size listed more than once keeps its first entry, which has already taken the
            // selection if it matched.
            if (resolutions->findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
                continue;
            resolutions->addItem(item);
            if (settings_.fullscreen == 1 && mode.width == settings_.fullscreenWidth &&
                mode.height == settings_.fullscreenHeight)
                selected = resolutions->count() - 1;
        }
    }
    resolutions->setCurrentIndex(selected);
    resolutionChanged_ = false;

    control<QAbstractButton>(dialogIds::remainSeedingBox)->setChecked(settings_.remainSeeding != 0);
    const std::pair<int, int32_t> limits[] = {{dialogIds::downloadLimitEdit, settings_.downloadLimit},
                                              {dialogIds::uploadLimitEdit, settings_.uploadLimit},
                                              {dialogIds::connectionsLimitEdit, settings_.connectionsLimit}};
    for (const auto& [id, value] : limits) {
        auto* edit = control<QLineEdit>(id);
        edit->setText(QString::number(value));
        // The validator belongs to the field as its QObject child; setValidator itself takes no
        // ownership.
        edit->setValidator(new TypedDigitsValidator(edit, kEditLimit));
    }

    // Preset 0 checks neither button. Any value but 0 and 1 shows as standard, so a stored 5
    // becomes 2 at the next OK.
    if (settings_.graphicsPreset == 1)
        control<QAbstractButton>(dialogIds::minimalGraphics)->setChecked(true);
    else if (settings_.graphicsPreset != 0)
        control<QAbstractButton>(dialogIds::standardGraphics)->setChecked(true);

    auto* regions = control<QComboBox>(dialogIds::regionList);
    regions->addItems(
        {text("settings_autoselected_region"), QStringLiteral("Europe"), QStringLiteral("USA")});
    regions->setCurrentIndex(settings_.region >= 0 && settings_.region < 3 ? settings_.region : -1);
    regions->setEnabled(settings_.regionSelectable);

    auto* consent = control<QComboBox>(dialogIds::consentList);
    consent->addItems(
        {text("settings_ask_me"), text("settings_allow_upload"), text("settings_disallow_upload")});
    const int32_t sendLog = settings_.sendLog;
    // A stored value outside the list shows no selection, and accept then leaves it alone because
    // its index is -1.
    consent->setCurrentIndex(sendLog >= 0 && sendLog < consent->count() ? sendLog : -1);
}

void SettingsDialog::accept() {
    // Without a choice the stored mode is kept, even one the list could not show.
    if (resolutionChanged_) {
        auto* resolutions = control<QComboBox>(dialogIds::resolutionList);
        const int index = resolutions->currentIndex();
        if (index == 0) {
            settings_.fullscreen = 0;
        } else if (index > 0) {
            // "1920x1080" becomes "1920,1080" and splits into 1920 and 1080. value() gives an
            // empty string for a part that is absent, which truncatedNumber turns into 0.
            const QStringList size = resolutions->itemText(index).replace(u'x', u',').split(u',');
            settings_.fullscreenWidth = truncatedNumber(size.value(0));
            settings_.fullscreenHeight = truncatedNumber(size.value(1));
            settings_.fullscreenSizeChosen = true;
            settings_.fullscreen = 1;
        }
        settings_.screenChanged = true;
    }
    // The region list is never enabled, so its selection is never applied.
    const int consent = control<QComboBox>(dialogIds::consentList)->currentIndex();
    if (memory_.consentChanged && consent >= 0) {
        settings_.sendLog = consent;
        // Runs before the fields below are copied, so this write still carries the preset, seeding
        // and limits from before this OK.
        if (hooks_.saveSettings)
            hooks_.saveSettings();
    }
    if (control<QAbstractButton>(dialogIds::minimalGraphics)->isChecked())
        settings_.graphicsPreset = 1;
    else if (control<QAbstractButton>(dialogIds::standardGraphics)->isChecked())
        settings_.graphicsPreset = 2;
    else
        settings_.graphicsPreset = 0;
    settings_.remainSeeding = control<QAbstractButton>(dialogIds::remainSeedingBox)->isChecked() ? 1 : 0;
    settings_.downloadLimit = fieldNumber(control<QLineEdit>(dialogIds::downloadLimitEdit));
    settings_.uploadLimit = fieldNumber(control<QLineEdit>(dialogIds::uploadLimitEdit));
    settings_.connectionsLimit = fieldNumber(control<QLineEdit>(dialogIds::connectionsLimitEdit));
    // Comes last because it ends exec: whoever waits there finds the settings complete.
    dialog_->done(kAccepted);
}

}  // namespace App
