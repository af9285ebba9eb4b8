// The polkit action written into a stand-in for the system's actions folder, and the raised
// restart going without env(1) once the action for this launcher is there.

#include "launcher/app/elevationPolicy.h"
#include "launcher/app/runAsAdmin.h"
#include "platform/process.h"
#include "support/agreeableUi.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Checks installElevationPolicy and elevationPolicyInstalled on temporary folders, then how
// runAsAdmin changes its command once an action for the launcher is found. The first test writes
// the action and reads it back as text. The second puts a shell script in place of the elevator,
// which only records its arguments, so nothing really runs with raised rights. Both name the
// actions folder explicitly; the second also depends on the working folder and on two environment
// variables, which have to be set before the restart.
TEST(ElevationPolicy, InstalledForTheLauncherItNames) {
    testsupport::TempFolder actions;
    const fs::path launcher = "/opt/games/R&D <new>/roreravuru.exe";

    // An actions folder that does not exist makes the install fail, and it must not be created as
    // a side effect.
    EXPECT_FALSE(installElevationPolicy(launcher, actions.path() / "no-polkit"));
    EXPECT_FALSE(fs::exists(actions.path() / "no-polkit"));
    EXPECT_FALSE(elevationPolicyInstalled(launcher, actions.path()));

    ASSERT_TRUE(installElevationPolicy(launcher, actions.path()));
    const std::string text = testsupport::readFile(actions.path() / "org.velmora.launcher.policy");
    // The launcher's path holds &, < and > on purpose: written into the XML unescaped, they would
    // make the action unreadable.
    EXPECT_NE(text.find("<annotate key=\"org.freedesktop.policykit.exec.path\">"
                        "/opt/games/R&amp;D &lt;new&gt;/roreravuru.exe</annotate>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>"),
              std::string::npos);
    EXPECT_TRUE(elevationPolicyInstalled(launcher, actions.path()));
    // Another installation's launcher is not covered by it.
    EXPECT_FALSE(elevationPolicyInstalled("/opt/other/roreravuru.exe", actions.path()));
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedVariable {
public:
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. The name is kept only as a pointer, so it must outlive the object; the callers
    // pass literals.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was not set before is removed again, which differs from setting it to an
    // empty text.
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ElevationPolicy, InstalledActionKeepsTheDisplayWithoutEnv) {
    testsupport::TempFolder folder;
    folder.enter();
    const fs::path launcher = *platform::currentFolder() / "roreravuru.exe";
    // The script writes one argument per line into its working folder and truncates the file each
    // time, so the second run's arguments replace the first's.
    testsupport::writeFile(folder.path() / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > pkexec.args\n");
    fs::permissions(folder.path() / "pkexec", fs::perms::owner_all);
    const ScopedVariable display("DISPLAY", ":5");
    // With XAUTHORITY cleared, DISPLAY is the only variable the first command has to carry through
    // env.
    const ScopedVariable authority("XAUTHORITY", nullptr);

    RunAsAdminOptions options;
    options.elevation.elevator = folder.path() / "pkexec";
    options.idleWait = std::chrono::milliseconds(0);
    options.policyFolder = folder.path() / "actions";
    // The folder exists but is empty, so the first restart finds no action and takes the way
    // through env.
    fs::create_directory(options.policyFolder);
    testsupport::AgreeableUi ui;
    ASSERT_TRUE(runAsAdmin("/LOG", ui, {}, options));
    EXPECT_EQ(testsupport::readFile("pkexec.args"),
              "/usr/bin/env\nDISPLAY=:5\n" + launcher.string() + "\n/LOG\n/bypassadmin\n");

    ASSERT_TRUE(installElevationPolicy(launcher, options.policyFolder));
    ASSERT_TRUE(runAsAdmin("/LOG", ui, {}, options));
    EXPECT_EQ(testsupport::readFile("pkexec.args"), launcher.string() + "\n/LOG\n/bypassadmin\n");
}

}  // namespace
}  // namespace launcher
