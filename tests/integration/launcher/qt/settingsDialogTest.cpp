// The settings dialog on a real X display: the resolution list from the nearest monitor's
// modes, the number fields, OK and Cancel against the settings record, the consent written at
// once, the client's config.txt read once per run, and the dialog opened from the main window.
#include "windowTestSupport.h"

#include "launcher/qt/controlLayout.h"
#include "launcher/qt/mainWindow.h"
#include "launcher/qt/settingsDialog.h"

#include "config/launcherSettings.h"
#include "config/textTable.h"
#include "engine/progressState.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using App::DisplayMonitor;
using App::SettingsDialog;
namespace ids = App::dialogIds;

// Everything the dialog may change, for before-and-after comparisons.
std::vector<int64_t> fieldsOf(const LauncherSettings& s) {
    // Widened to one integer type so that a single vector comparison covers flags, limits and
    // sizes. A field missing from this list could change on Cancel without the test noticing.
    return {s.downloadLimit,    s.uploadLimit,          s.remainSeeding,  s.connectionsLimit,
            s.sendLog,          s.fullscreen,           s.screenChanged,  s.fullscreenWidth,
            s.fullscreenHeight, s.fullscreenSizeChosen, s.graphicsPreset, s.windowX,
            s.windowY,          s.windowWidth,          s.windowHeight,   s.region};
}

QStringList itemsOf(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Read from the text table, so the expected lists do not depend on the wording of the item.
QString windowedItem() {
    const std::u16string& value = lookup(textTable(), "settings_windowed_mode");
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

// Two monitors side by side; the first offers 1920x1080 at three refresh rates and modes too
// narrow for the client.
const std::vector<DisplayMonitor> kTwoMonitors{
    {0,
     0,
     1920,
     1080,
     {{1920, 1080}, {1920, 1080}, {1600, 900}, {1920, 1080}, {800, 600}, {720, 576}, {640, 480}}},
    {1920, 0, 1280, 1024, {{1280, 1024}, {1024, 768}, {1280, 1024}}},
};

// `settings` and `memory` belong to the fixture, so dialogs opened one after another in a test
// share them as they would in one run of the launcher.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The path points into a new temporary folder, so there is no client configuration until a
    // test writes one.
    SettingsDialogTest() { memory.clientConfigFile = folder.path() / "config.txt"; }

    // Opens the dialog as the player would see it; it stays open until OK or Cancel.
    std::unique_ptr<SettingsDialog> open(std::vector<DisplayMonitor> monitors = kTwoMonitors) {
        SettingsDialog::Hooks hooks;
        // With an empty list the hook stays unset, and the dialog then gets its monitors from the
        // display server.
        if (!monitors.empty())
            hooks.monitors = [monitors] {
                return monitors;
            };
        hooks.saveSettings = [this] {
            // Notes the value in the record at the moment of saving, which shows that the record
            // was updated before the write.
            savedConsents.push_back(settings.sendLog);
        };
        hooks.checkFirewall = [this] {
            ++firewallChecks;
        };
        auto dialog = std::make_unique<SettingsDialog>(settings, memory, std::move(hooks), nullptr);
        // Shown and not executed, so control returns to the test while the dialog is open.
        dialog->dialog().show();
        // EXPECT is needed here: ASSERT returns without a value and does not compile in a function
        // that has a result.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog->dialog()));
        return dialog;
    }

    template <typename T>
    static T* control(const SettingsDialog& dialog, int id) {
        // Looks for both the object name and the type; a control of another type under the same
        // name gives a null pointer.
        return dialog.dialog().findChild<T*>(App::controlName(id));
    }

    // Chooses an item with the keyboard, as a player may.
    static void choose(const SettingsDialog& dialog, int id, int index) {
        auto* list = control<QComboBox>(dialog, id);
        list->setFocus();
        // Each key moves one item, so going from 0 to 2 takes two presses and selects item 1 on
        // the way. The index must exist in the list, or the loop never ends.
        while (list->currentIndex() < index)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > index)
            QTest::keyClick(list, Qt::Key_Up);
    }

    static void press(const SettingsDialog& dialog, int id) {
        QTest::mouseClick(control<QAbstractButton>(dialog, id), Qt::LeftButton);
    }

    void writeClientConfig(const std::string& text) {
        // A failure here is reported but ends only this helper, not the test that called it.
        ASSERT_TRUE(testsupport::writeFile(memory.clientConfigFile, text));
    }

    testsupport::TempFolder folder;
    LauncherSettings settings;
    App::SettingsDialogMemory memory;
    // One entry for each call of the save hook, in order, so it shows how often the settings were
    // written as well as what was written.
    std::vector<int32_t> savedConsents;
    int firewallChecks = 0;
};

TEST_F(SettingsDialogTest, ResolutionsOfTheNearestMonitorEachOnceAfterTheWindowedItem) {
    struct Case {
        const char* name;
        int windowX;
        QStringList items;
        int fullscreenWidth, fullscreenHeight;
    };
    // The first monitor lists 1920x1080 three times and it appears once, while 720x576 and 640x480
    // are left out. At 1700 only 220 columns of the window lie on the first monitor, which ends at
    // 1920. At 5000 the window is past both, since the second ends at 3200, and the nearer one is
    // taken.
    for (const Case& c :
         {Case{"first monitor", 100, {windowedItem(), "1920x1080", "1600x900", "800x600"}, 1920, 1080},
          Case{"second monitor", 2000, {windowedItem(), "1280x1024", "1024x768"}, 1280, 1024},
          Case{"mostly on the second", 1700, {windowedItem(), "1280x1024", "1024x768"}, 1280, 1024},
          Case{"beyond the right edge", 5000, {windowedItem(), "1280x1024", "1024x768"}, 1280, 1024}}) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because the dialog before it filled in a full-screen size that
        // would otherwise stay in the record.
        settings = LauncherSettings{};
        settings.windowX = c.windowX;
        auto dialog = open();
        auto* list = control<QComboBox>(*dialog, ids::resolutionList);
        EXPECT_EQ(itemsOf(list), c.items);
        EXPECT_EQ(list->currentIndex(), 0) << "windowed";
        // Filled in by opening the dialog alone; OK has not been pressed.
        EXPECT_EQ(settings.fullscreenWidth, c.fullscreenWidth);
        EXPECT_EQ(settings.fullscreenHeight, c.fullscreenHeight);
    }
}

TEST_F(SettingsDialogTest, MonitorWithoutModesOffersItsOwnSize) {
    // An empty mode list must still leave one full-screen choice, made from the monitor's width
    // and height.
    auto dialog = open({{0, 0, 1366, 768, {}}});
    EXPECT_EQ(itemsOf(control<QComboBox>(*dialog, ids::resolutionList)),
              (QStringList{windowedItem(), "1366x768"}));
}

TEST_F(SettingsDialogTest, ClientConfigChoosesTheSelectionAndIsReadOncePerRun) {
    writeClientConfig("fullscreen = true\nfullscreenSize = { 1600 900 }\n");
    {
        auto dialog = open();
        auto* list = control<QComboBox>(*dialog, ids::resolutionList);
        EXPECT_EQ(list->currentText(), "1600x900");
        // Cancel does not take back what was read from the file: the next opening still shows
        // 1600x900.
        press(*dialog, ids::cancelButton);
    }
    // The file is not read again; the record keeps what the first opening read.
    writeClientConfig("fullscreenSize = { 800 600 }\n");
    {
        auto dialog = open();
        // 800x600 is offered by this monitor too, so a second reading of the file would show up as
        // a different selection.
        EXPECT_EQ(control<QComboBox>(*dialog, ids::resolutionList)->currentText(), "1600x900");
    }

    // A size the monitor does not offer leaves the list without a selection, and OK keeps it.
    settings = LauncherSettings{};
    // The file has been read already, so these values stand and are not replaced by its content.
    settings.fullscreen = 1;
    settings.fullscreenWidth = 1024;
    settings.fullscreenHeight = 600;
    auto dialog = open();
    // The monitor offers 1600x900 and 800x600 but not 1024x600. Falling back to another item would
    // make OK store a size nobody chose.
    EXPECT_EQ(control<QComboBox>(*dialog, ids::resolutionList)->currentIndex(), -1);
    press(*dialog, ids::okButton);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(settings.fullscreenWidth, 1024);
    EXPECT_EQ(settings.fullscreenHeight, 600);
    // With no item selected OK has no new mode to store, so the screen does not count as changed.
    EXPECT_FALSE(settings.screenChanged);
}

TEST_F(SettingsDialogTest, MissingClientConfigIsNotTriedAgain) {
    (void)open();
    // Written only after the first opening found no file. That failed attempt must count as the
    // one reading of this run.
    writeClientConfig("fullscreen = true\n");
    auto dialog = open();
    // Had the file been tried again, this would be 1 and the selection would have left the
    // windowed item.
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_EQ(control<QComboBox>(*dialog, ids::resolutionList)->currentIndex(), 0);
}

TEST_F(SettingsDialogTest, CancelChangesNothingButTheFilledFullScreenSize) {
    settings.downloadLimit = 300;
    settings.sendLog = 1;
    settings.graphicsPreset = 2;
    LauncherSettings expected = settings;
    // The one difference allowed: opening fills the empty full-screen size from the nearest
    // monitor, here 1920x1080.
    expected.fullscreenWidth = 1920;
    expected.fullscreenHeight = 1080;

    auto dialog = open();
    choose(*dialog, ids::resolutionList, 2);
    choose(*dialog, ids::consentList, 2);
    press(*dialog, ids::minimalGraphics);
    press(*dialog, ids::remainSeedingBox);
    // Cleared first, because typed digits are added to the text already there.
    control<QLineEdit>(*dialog, ids::downloadLimitEdit)->clear();
    QTest::keyClicks(control<QLineEdit>(*dialog, ids::downloadLimitEdit), "77");
    press(*dialog, ids::cancelButton);
    EXPECT_EQ(dialog->dialog().result(), SettingsDialog::kCancelled);
    // The limit, the graphics choice, the seeding box and both lists were changed on screen, and
    // none of it may reach the record.
    EXPECT_EQ(fieldsOf(settings), fieldsOf(expected));
    // The consent was chosen but not confirmed, so the save hook must not have run.
    EXPECT_TRUE(savedConsents.empty());
}

TEST_F(SettingsDialogTest, OkStoresEveryControl) {
    settings.graphicsPreset = 1;
    auto dialog = open();
    // Preset 1 shows as the minimal button; choosing the standard one below stores 2.
    EXPECT_TRUE(control<QAbstractButton>(*dialog, ids::minimalGraphics)->isChecked());
    EXPECT_FALSE(control<QAbstractButton>(*dialog, ids::standardGraphics)->isChecked());
    // Seeding on and 200 connections are the defaults of a new record, which this test did not
    // set.
    EXPECT_TRUE(control<QAbstractButton>(*dialog, ids::remainSeedingBox)->isChecked());
    EXPECT_EQ(control<QLineEdit>(*dialog, ids::connectionsLimitEdit)->text(), "200");

    choose(*dialog, ids::resolutionList, 2);
    press(*dialog, ids::standardGraphics);
    // The click toggles the box, and it was checked, so this turns seeding off.
    press(*dialog, ids::remainSeedingBox);
    auto* download = control<QLineEdit>(*dialog, ids::downloadLimitEdit);
    download->clear();
    QTest::keyClicks(download, "512");
    control<QLineEdit>(*dialog, ids::uploadLimitEdit)->clear();
    press(*dialog, ids::okButton);

    EXPECT_EQ(dialog->dialog().result(), SettingsDialog::kAccepted);
    EXPECT_EQ(settings.fullscreen, 1);
    // Item 2 is 1600x900: the windowed item is 0 and 1920x1080 is 1.
    EXPECT_EQ(settings.fullscreenWidth, 1600);
    EXPECT_EQ(settings.fullscreenHeight, 900);
    EXPECT_TRUE(settings.fullscreenSizeChosen);
    EXPECT_TRUE(settings.screenChanged);
    EXPECT_EQ(settings.graphicsPreset, 2);
    EXPECT_EQ(settings.remainSeeding, 0);
    EXPECT_EQ(settings.downloadLimit, 512);
    EXPECT_EQ(settings.uploadLimit, 0) << "an empty field is 0";
    EXPECT_EQ(settings.connectionsLimit, 200);
    EXPECT_TRUE(savedConsents.empty()) << "only a consent choice writes the file at once";
}

TEST_F(SettingsDialogTest, WindowedItemKeepsTheStoredFullScreenSize) {
    writeClientConfig("fullscreen = true\nfullscreenSize = { 1920 1080 }\n");
    auto dialog = open();
    // The file asks for 1920x1080, the first size after the windowed item.
    EXPECT_EQ(control<QComboBox>(*dialog, ids::resolutionList)->currentIndex(), 1);
    choose(*dialog, ids::resolutionList, 0);
    press(*dialog, ids::okButton);
    EXPECT_EQ(settings.fullscreen, 0);
    // Going from full screen to windowed counts as a screen change, but no size was picked, so the
    // size flag below stays clear.
    EXPECT_TRUE(settings.screenChanged);
    EXPECT_FALSE(settings.fullscreenSizeChosen);
    // The old size is kept in the record even though the window mode no longer uses it.
    EXPECT_EQ(settings.fullscreenWidth, 1920);
    EXPECT_EQ(settings.fullscreenHeight, 1080);
}

TEST_F(SettingsDialogTest, NumberFieldsTakeFiveTypedDigits) {
    // One digit more than the field accepts by typing.
    settings.connectionsLimit = 123456;
    auto dialog = open();
    auto* download = control<QLineEdit>(*dialog, ids::downloadLimitEdit);
    download->clear();
    QTest::keyClicks(download, "1234");
    // Typed apart from the first four so that the limit is tested exactly at its edge: the fifth
    // digit goes in, the sixth does not.
    QTest::keyClick(download, Qt::Key_5);
    EXPECT_EQ(download->text(), "12345") << "a fifth character is taken";
    QTest::keyClick(download, Qt::Key_6);
    EXPECT_EQ(download->text(), "12345") << "a sixth is refused";
    QTest::keyClicks(download, "-x");
    EXPECT_EQ(download->text(), "12345");

    // A longer stored number is shown whole and survives OK untouched.
    auto* connections = control<QLineEdit>(*dialog, ids::connectionsLimitEdit);
    EXPECT_EQ(connections->text(), "123456");
    QTest::keyClick(connections, Qt::Key_7);
    // The long number is neither extended nor cut by a refused key. Cutting it would turn 123456
    // into 12345 at the next OK.
    EXPECT_EQ(connections->text(), "123456");
    press(*dialog, ids::okButton);
    EXPECT_EQ(settings.connectionsLimit, 123456);
    EXPECT_EQ(settings.downloadLimit, 12345);
}

TEST_F(SettingsDialogTest, ConsentIsWrittenAtOnceEvenWhenCancelledThenConfirmed) {
    {
        auto dialog = open();
        // Choosing a consent here and then cancelling leaves the record alone, but it matters to
        // the next dialog, which shares the fixture's settings and memory.
        EXPECT_EQ(control<QComboBox>(*dialog, ids::consentList)->currentIndex(), 0);
        choose(*dialog, ids::consentList, 2);
        press(*dialog, ids::cancelButton);
    }
    EXPECT_EQ(settings.sendLog, 0);
    EXPECT_TRUE(savedConsents.empty());
    {
        // Nothing touched this time: the consent shown is confirmed and written.
        auto dialog = open();
        // The list shows the stored consent again, not the item 2 that was chosen and then
        // cancelled.
        EXPECT_EQ(control<QComboBox>(*dialog, ids::consentList)->currentIndex(), 0);
        press(*dialog, ids::okButton);
    }
    // OK writes here although the list was not touched in this dialog, because a consent was
    // chosen in the one before. In OkStoresEveryControl no consent was ever chosen, and the same
    // button writes nothing.
    EXPECT_EQ(savedConsents, std::vector<int32_t>{0});
    {
        auto dialog = open();
        choose(*dialog, ids::consentList, 1);
        press(*dialog, ids::okButton);
    }
    // The second value is added to the first: one write for each OK, each with the consent valid
    // at that moment.
    EXPECT_EQ(savedConsents, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(settings.sendLog, 1);
}

TEST_F(SettingsDialogTest, RegionListShownDisabledAndFirewallButtonAsksTheHook) {
    settings.region = 2;
    auto dialog = open();
    auto* regions = control<QComboBox>(*dialog, ids::regionList);
    // The list shows the stored region but cannot be changed by the player.
    EXPECT_FALSE(regions->isEnabled());
    EXPECT_EQ(regions->count(), 3);
    EXPECT_EQ(regions->currentText(), "USA");
    press(*dialog, ids::firewallCheckButton);
    // Counted straight after the click, without waiting: the dialog calls its hook directly. The
    // delay seen when it is opened from the main window comes from that window.
    EXPECT_EQ(firewallChecks, 1);
    EXPECT_TRUE(dialog->dialog().isVisible()) << "the dialog stays open";
}

// Modes added to the display server's one output: two refresh rates of one size.
class ExtraModes {
public:
    // A null name means the display in the DISPLAY variable. If it cannot be opened, no modes are
    // added and the destructor has nothing to undo.
    ExtraModes() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr)
            return;
        const Window root = DefaultRootWindow(display_);
        XRRScreenResources* resources = XRRGetScreenResources(display_, root);
        // Read before the resources are freed, because the array belongs to them. The server must
        // have at least one output.
        output_ = resources->outputs[0];
        XRRFreeScreenResources(resources);
        // Both modes have the same size and totals, so only the clock sets the refresh rate:
        // 65000000 / (1344 * 806) is about 60 Hz and 78750000 / (1344 * 806) about 73 Hz.
        for (const unsigned long clock : {65000000UL, 78750000UL}) {
            // The server refuses a second mode with a name it already has. The clock tells the two
            // modes apart, and the process number keeps them apart from those of another test
            // process.
            std::string name = "velmora-" + std::to_string(getpid()) + "-" + std::to_string(clock);
            XRRModeInfo mode{};
            mode.width = 1024;
            mode.height = 768;
            mode.dotClock = clock;
            mode.hTotal = 1344;
            mode.vTotal = 806;
            // Points into the local string, which therefore has to live until XRRCreateMode has
            // been called.
            mode.name = name.data();
            mode.nameLength = static_cast<unsigned>(name.size());
            const RRMode id = XRRCreateMode(display_, root, &mode);
            // A new mode belongs to no output, and it is offered for this one only after being
            // added to it.
            XRRAddOutputMode(display_, output_, id);
            modes_.push_back(id);
        }
        // Waits until the server has handled the requests, so that the dialog sees the modes
        // although it asks over another connection.
        XSync(display_, False);
    }
    // Modes stay on the server after the client that made them has gone, so without this they
    // would turn up in later tests.
    ~ExtraModes() {
        if (display_ == nullptr)
            return;
        for (const RRMode id : modes_) {
            // The order matters: the server does not destroy a mode that an output still uses.
            XRRDeleteOutputMode(display_, output_, id);
            XRRDestroyMode(display_, id);
        }
        XCloseDisplay(display_);
    }
    // A copy would remove the same modes and close the same connection twice.
    ExtraModes(const ExtraModes&) = delete;
    ExtraModes& operator=(const ExtraModes&) = delete;

private:
    Display* display_;
    RROutput output_ = 0;
    std::vector<RRMode> modes_;
};

TEST_F(SettingsDialogTest, ModesComeFromTheDisplayServer) {
    // Created first, so the modes exist before the monitors are queried, and destroyed last, after
    // the dialog has closed.
    const ExtraModes extra;
    const std::vector<DisplayMonitor> monitors = App::x11Monitors();
    // The list expected below holds only for a server with a single monitor.
    ASSERT_EQ(monitors.size(), 1u);
    // The empty list leaves the monitors hook unset, so this dialog queries the X server itself.
    auto dialog = open({});
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The screen's own size heads the sizes, and 1024x768 follows once although two modes have it.
    const QString own = QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
    EXPECT_EQ(itemsOf(control<QComboBox>(*dialog, ids::resolutionList)),
              (QStringList{windowedItem(), own, "1024x768"}));
    EXPECT_EQ(settings.fullscreenWidth, screen->size().width());
    EXPECT_EQ(settings.fullscreenHeight, screen->size().height());
}

// Opened from the main window's settings link, as a modal dialog over it.
class SettingsFromMainWindowTest : public ::testing::Test {
protected:
    SettingsFromMainWindowTest() {
        App::MainWindow::Hooks hooks;
        hooks.settings = &settings;
        hooks.applyTransferLimits = [this] {
            ++limitsApplied;
        };
        hooks.checkFirewall = [this] {
            // Adds one only while a modal dialog is up, so a check that ran after the dialog had
            // closed would leave the count at 0.
            firewallChecksWhileOpen += QApplication::activeModalWidget() != nullptr ? 1 : 0;
        };
        hooks.monitors = [] {
            return kTwoMonitors;
        };
        window = std::make_unique<App::MainWindow>(progress, std::move(hooks));
        // Set before the dialog is first opened, because the client's file is read at that first
        // opening and not again.
        window->settingsMemory().clientConfigFile = folder.path() / "config.txt";
        window->move(0, 0);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Clicks the settings link with real pointer input and lets `inside` act on the dialog
    // once it is up; answers when the modal loop has ended.
    void openAndThen(const std::function<void(QDialog&)>& inside) {
        QDialog* seen = nullptr;
        // Queued so that the click is made from inside the event loop. The xdotool call blocks
        // that loop until it ends, and the click it caused is handled afterwards.
        QTimer::singleShot(0, [&] {
            const QPoint at = window->button(App::controlIds::settings)->mapToGlobal(QPoint(10, 5));
            const std::string command =
                "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
            EXPECT_EQ(std::system(command.c_str()), 0);
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // `inside` must run once only, although the timer keeps firing while the dialog is
            // open.
            if (dialog == nullptr || seen != nullptr)
                return;
            // Noted before `inside` is called, so that a tick arriving while it runs events does
            // not start it a second time.
            seen = dialog;
            inside(*dialog);
        });
        poll.start(50);
        // Gives up after 200 rounds of 50 ms, about ten seconds, if no dialog appears or the
        // dialog does not close.
        for (int i = 0; i < 200 && (seen == nullptr || seen->isVisible()); ++i)
            QTest::qWait(50);
        ASSERT_NE(seen, nullptr) << "no dialog opened";
    }

    template <typename T>
    static T* control(QDialog& dialog, int id) {
        return dialog.findChild<T*>(App::controlName(id));
    }

    testsupport::TempFolder folder;
    launcher::ProgressState progress;
    LauncherSettings settings;
    int limitsApplied = 0;
    int firewallChecksWhileOpen = 0;
    // Last in the list so that it is destroyed first; its hooks point at `settings` and at the
    // counters above.
    std::unique_ptr<App::MainWindow> window;
};

TEST_F(SettingsFromMainWindowTest, OkAppliesTheLimitsAndTheFirewallCheckIsPosted) {
    openAndThen([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), App::controlName(ids::settings));
        EXPECT_EQ(dialog.parentWidget(), window.get());
        control<QAbstractButton>(dialog, ids::firewallCheckButton)->click();
        // Still 0 directly after the click, because the main window queues the check for the event
        // loop.
        EXPECT_EQ(firewallChecksWhileOpen, 0) << "posted, not run inside the click";
        // The 100 ms let the queued check run while the dialog is still open. Pressing OK at once
        // could close it first, and the count would stay 0.
        QTimer::singleShot(100, [&dialog] {
            control<QLineEdit>(dialog, ids::uploadLimitEdit)->setText("40");
            control<QAbstractButton>(dialog, ids::okButton)->click();
        });
    });
    EXPECT_EQ(firewallChecksWhileOpen, 1);
    // OK applies the limits once, and the new upload limit is in the record that the hooks point
    // to.
    EXPECT_EQ(limitsApplied, 1);
    EXPECT_EQ(settings.uploadLimit, 40);
}

TEST_F(SettingsFromMainWindowTest, CancelAppliesNothing) {
    openAndThen([](QDialog& dialog) {
        // Run from the event loop, after the poll callback has returned, so the dialog is not
        // closed from inside that callback.
        QTimer::singleShot(0, [&dialog] {
            control<QLineEdit>(dialog, ids::uploadLimitEdit)->setText("40");
            control<QAbstractButton>(dialog, ids::cancelButton)->click();
        });
    });
    EXPECT_EQ(limitsApplied, 0);
    // The 40 typed into the field is dropped, and the record keeps its default.
    EXPECT_EQ(settings.uploadLimit, 0);
}

}  // namespace
