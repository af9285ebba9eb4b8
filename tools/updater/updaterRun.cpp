/*
 * Parses the updater's command line, swaps new files into the installation and starts the launcher
 * again. runUpdater drives the run: it waits for the old launcher, calls installLocalUpdates,
 * turns the outcome into a message and an exit code, then restarts the launcher. The install lists
 * the files, checks signatures if keys were given, and only then moves file by file, recording
 * each move in a Step so that rollBack can undo it. The order matters: the wait precedes the first
 * move, and backups are deleted only after the last one.
 */
#include "updater/updaterRun.h"

#include <algorithm>
#include <charconv>

#include "config/textEncoding.h"
#include "config/textFormat.h"
#include "config/textTable.h"
#include "kernel/logs.h"
#include "platform/files.h"
#include "platform/ownProcess.h"
#include "platform/process.h"
#include "signature/releaseSignature.h"
#include "signature/signatureFile.h"
#include "updater/processWait.h"

namespace updater {

namespace {

// Relative paths of every file below `folder`, folders first visited, sorted.
bool collectFiles(const fs::path& folder, const std::string& prefix, std::vector<std::string>& out) {
    // Recurses depth first. A folder that cannot be listed at any depth fails the whole
    // collection, so the caller never installs from a partial list.
    auto entries = platform::listFolder(folder);
    if (!entries)
        return false;
    for (const platform::FolderEntry& entry : *entries) {
        // Paths are joined with "/" whatever the platform: prefix "data" and name "a.txt" give
        // "data/a.txt". The top level passes an empty prefix, which avoids a leading slash.
        const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isDirectory) {
            if (!collectFiles(folder / entry.name, relative, out))
                return false;
        } else {
            out.push_back(relative);
        }
    }
    return true;
}

// Folders left empty by the moves; a folder that still holds something stays.
void removeEmptyFolders(const fs::path& folder) {
    // Subfolders go first, so a folder that held only empty folders is itself empty when its turn
    // comes. A folder that cannot be listed is left alone.
    auto entries = platform::listFolder(folder);
    if (!entries)
        return;
    for (const platform::FolderEntry& entry : *entries) {
        if (entry.isDirectory)
            removeEmptyFolders(folder / entry.name);
    }
    (void)platform::removeDirectory(folder);
}

bool isProgram(const std::string& relative) {
    // The size test keeps the subtraction from wrapping on names shorter than four characters. The
    // comparison is case-sensitive, so "a.exe" matches and "a.EXE" does not.
    return relative.size() >= 4 && relative.compare(relative.size() - 4, 4, ".exe") == 0;
}

// One file to install and how far its move got. The two flags are set only after the matching move
// succeeded, so they tell rollBack exactly what there is to undo.
struct Step {
    std::string relative;
    fs::path target;
    fs::path source;
    fs::path backup;
    bool backedUp = false;
    bool movedIn = false;
};

// Undoes the steps last to first. Within a step the new file leaves the target before the backup
// returns to it; the other way round, the backup would overwrite the new file and then be moved
// away as if it were the new one. A failed move is logged and the remaining steps are still tried.
void rollBack(std::vector<Step>& steps) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (it->movedIn && !platform::moveFile(it->target, it->source, true)) {
            LOG(LL_ERROR, "Cannot put back %s", it->relative.c_str());
        }
        if (it->backedUp && !platform::moveFile(it->backup, it->target, true)) {
            LOG(LL_ERROR, "Cannot restore %s", it->relative.c_str());
        }
    }
}

std::u16string textOf(const std::string& key,
                      std::initializer_list<std::pair<std::u16string_view, std::u16string>> values) {
    std::u16string text = lookup(textTable(), key);
    if (text.empty())
        text = toUtf16(key);  // a build without texts still says what happened
    // Placeholders are replaced one after another in the order given, so a value that contains a
    // later placeholder would have it replaced too.
    for (const auto& [placeholder, value] : values)
        replaceAll(text, placeholder, value);
    return text;
}

std::u16string codeText(int code) {
    // The longest int text, "-2147483648", takes 12 bytes with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", code);
    return toUtf16(buffer);
}

// Reads keys separated by commas. With two 64-digit keys the comma is at 64, so 65 characters are
// dropped and the second pass takes the remaining 64. On false, keys may already hold those read
// before the bad one.
bool parseKeys(std::string_view text, signature::TrustedKeys& keys) {
    keys.clear();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const auto key = signature::PublicKey::fromHex(text.substr(0, comma));
        if (!key || !keys.add(*key))
            return false;
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return !keys.empty();
}

bool isSignature(const std::string& relative) {
    return relative.ends_with(signature::signatureSuffix);
}

// The first file (not a signature) whose signature is missing or wrong; empty when all are good.
std::string firstUnsigned(const fs::path& updates, const std::vector<std::string>& files,
                          const signature::TrustedKeys& keys) {
    // Stops at the first bad file, so one failure is enough to refuse the whole update.
    for (const std::string& relative : files) {
        if (isSignature(relative))
            continue;
        const auto content = platform::readWholeFile(updates / relative);
        const auto signatureFile =
            platform::readWholeFile(updates / (relative + std::string(signature::signatureSuffix)),
                                    platform::ShareRead, signature::maxSignatureFileBytes + 1);
        // Stays empty when there is no signature file. It only views signatureFile's bytes, so it
        // must not outlive this iteration.
        std::span<const std::uint8_t> signatureBytes;
        if (signatureFile)
            signatureBytes = *signatureFile;
        // A file whose own content cannot be read is treated like one without a signature.
        const signature::VerifyResult result =
            content ? signature::verifyRelease(keys, relative, *content, signatureBytes)
                    : signature::VerifyResult::missing;
        if (result != signature::VerifyResult::valid) {
            const std::string_view reason = signature::verifyResultText(result);
            LOG(LL_ERROR, "Signature check failed for %s: %.*s", relative.c_str(),
                static_cast<int>(reason.size()), reason.data());
            return relative;
        }
    }
    return {};
}

}  // namespace

bool parseUpdaterCommand(const std::vector<std::string>& arguments, UpdaterCommand& command) {
    // Starts from a clean command, so nothing from an earlier parse survives. On a false return it
    // may be partly filled.
    command = UpdaterCommand{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == keysSwitch) {
            if (i + 1 >= arguments.size() || !parseKeys(arguments[++i], command.releaseKeys))
                return false;
            continue;
        }
        // Anything that is not a known switch belongs to the launcher and keeps its order: "/a
        // /kvpid 42 /b" yields "/a", "/b" and the id 42.
        if (arguments[i] != pidSwitch) {
            command.launcherArguments.push_back(arguments[i]);
            continue;
        }
        if (i + 1 >= arguments.size())
            return false;
        const std::string& digits = arguments[++i];
        std::uint32_t pid = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // The whole argument must be a nonzero 32-bit number: "42x" stops before the end, while an
        // empty or too large one sets error.
        if (error != std::errc{} || end != digits.data() + digits.size() || pid == 0)
            return false;
        command.launcherPid = pid;
    }
    return true;
}

std::vector<std::string> restartArguments(const std::vector<std::string>& launcherArguments) {
    std::vector<std::string> arguments;
    // Dropping earlier copies keeps the switch from piling up over repeated updates: "/zozuzured
    // /a" becomes "/a /zozuzured".
    for (const std::string& argument : launcherArguments) {
        if (argument != restartSwitch)
            arguments.push_back(argument);
    }
    arguments.emplace_back(restartSwitch);
    return arguments;
}

InstallResult installLocalUpdates(const fs::path& installFolder, const signature::TrustedKeys& keys) {
    InstallResult result;
    const fs::path updates = installFolder / updatesFolderName;
    const fs::path backups = installFolder / backupFolderName;
    std::vector<std::string> files;
    // A missing folder, a failed listing and an empty list all return the default outcome,
    // nothingFound.
    if (!platform::directoryExists(updates) || !collectFiles(updates, {}, files) || files.empty()) {
        return result;
    }
    // Every signature is checked before the first move, so a refusal needs no rollback.
    if (!keys.empty()) {
        if (std::string refused = firstUnsigned(updates, files, keys); !refused.empty()) {
            result.outcome = InstallOutcome::refused;
            result.failedFile = std::move(refused);
            return result;
        }
    }

    std::vector<Step> steps;
    steps.reserve(files.size());
    for (const std::string& relative : files) {
        if (isSignature(relative)) {
            (void)platform::deleteFile(updates / relative);  // checked above; not installed
            continue;
        }
        // The step joins the list before its moves start, so a file that fails halfway is rolled
        // back with the others.
        Step& step = steps.emplace_back();
        step.relative = relative;
        step.target = installFolder / relative;
        step.source = updates / relative;
        // The launcher's backup lies directly in the installation folder and outlives the update;
        // the others share a folder that is cleared at the end.
        step.backup = relative == launcherName ? installFolder / oldLauncherName : backups / relative;

        // For a file with no existing target this keeps its default value, which has to count as
        // ok for the move in to happen.
        platform::Status status;
        if (platform::fileExists(step.target)) {
            (void)platform::createDirectories(step.backup.parent_path());
            status = platform::moveFile(step.target, step.backup, true);
            step.backedUp = status.ok();
        }
        if (status.ok()) {
            (void)platform::createDirectories(step.target.parent_path());
            status = platform::moveFile(step.source, step.target, true);
            step.movedIn = status.ok();
        }
        // A program that cannot be started would leave the installation without a launcher.
        if (status.ok() && isProgram(relative))
            status = platform::makeExecutable(step.target);
        // Also reached when the file is in place but could not be made executable; movedIn is then
        // set, so rollBack takes it out again.
        if (!status.ok()) {
            LOG(LL_ERROR, "Cannot move %s: %s", relative.c_str(),
                platform::errorText(status.error()).c_str());
            result.outcome = InstallOutcome::rolledBack;
            result.failedFile = relative;
            result.error = status.error();
            rollBack(steps);
            removeEmptyFolders(backups);
            return result;
        }
    }

    // From here on nothing is rolled back, so the backups are no longer needed.
    for (const Step& step : steps) {
        if (step.backedUp && step.relative != launcherName)
            (void)platform::deleteFile(step.backup);
        result.installed.push_back(step.relative);
    }
    removeEmptyFolders(backups);
    removeEmptyFolders(updates);
    result.outcome = InstallOutcome::installed;
    return result;
}

int runUpdater(const UpdaterOptions& options) {
    // Logs each message even when no reporter is set; the test is needed because calling an empty
    // std::function throws.
    const auto report = [&options](const std::string& key, const std::u16string& text) {
        LOG(LL_ERROR, "%s", utf16ToUtf8(text).c_str());
        if (options.report)
            options.report(key, text);
    };

    // A launcher that handed its own process over to the updater has ended already; the
    // updater then hands the process on to the launcher it restarts.
    const bool inPlace = options.command.launcherPid == platform::currentProcessId();
    // Without a process id there is nothing to wait for, and inPlace is false because an empty
    // optional never equals a value.
    if (options.command.launcherPid && !inPlace) {
        const ProcessWait wait = waitForProcessEnd(*options.command.launcherPid, options.waitLimit);
        if (wait != ProcessWait::ended) {
            // Nothing is moved under a launcher that still runs.
            report("launcher_wait_fail", textOf("launcher_wait_fail", {}));
            return contract::updaterExit::launcherStillRuns;
        }
    }

    const InstallResult install = installLocalUpdates(options.installFolder, options.command.releaseKeys);
    // Also stays the exit code when no update files were found: that is reported, but the launcher
    // starts as usual.
    int exitCode = contract::updaterExit::restarted;
    switch (install.outcome) {
        case InstallOutcome::installed:
            for (const std::string& file : install.installed)
                LOG(LL_EMERGENCE, "Updated %s", file.c_str());
            break;
        case InstallOutcome::nothingFound:
            report("not_found_update_files", textOf("not_found_update_files", {}));
            break;
        case InstallOutcome::rolledBack:
            report("move_file_fail", textOf("move_file_fail", {{u"<s>", toUtf16(install.failedFile)},
                                                               {u"<code>", codeText(install.error)}}));
            exitCode = contract::updaterExit::rolledBack;
            break;
        case InstallOutcome::refused:
            report("update_signature_fail",
                   textOf("update_signature_fail", {{u"<s>", toUtf16(install.failedFile)}}));
            exitCode = 2;
            break;
    }

    // "/zozuzured" also after a rollback: the old launcher then checks its data instead of
    // downloading itself again at once.
    const fs::path launcherPath = options.installFolder / launcherName;
    // Every install outcome comes through here, so the player gets a launcher back after a refusal
    // or a rollback too.
    const std::vector<std::string> arguments = restartArguments(options.command.launcherArguments);
    platform::Status started;
    if (inPlace) {
        started = platform::replaceProcess(launcherPath, arguments);
    } else {
        platform::StartOptions start;
        start.workingFolder = options.installFolder;
        started = platform::Process::startArgv(launcherPath, arguments, start).status();
    }
    // A failed start takes precedence over the install result, so its exit code replaces that of a
    // rollback or refusal.
    if (!started) {
        report("launcher_start_fail_code",
               textOf("launcher_start_fail_code", {{u"<code>", codeText(started.error())}}));
        return contract::updaterExit::launcherNotStarted;
    }
    return exitCode;
}

}  // namespace updater
