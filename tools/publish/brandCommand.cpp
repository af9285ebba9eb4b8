// velmora-publish brand LAUNCHER OUT --config FILE [--texts FILE] [--skin DIR] [--dialogs DIR]
// [--public-key FILE] [--next-public-key FILE]: a copy of a built launcher that carries a
// deployment's configuration (resource 109), optionally its texts (110), both given as UTF-8
// files, and optionally its own skin pictures (skinFolder.h) and dialog templates
// (dialogFolder.h). The public keys (KEYFILE.pub of keygen) are added to the
// configuration, so the launcher accepts only what they signed. The program itself is not rebuilt.
#include <cstdio>
#include <string>
#include <vector>

#include "config/configTable.h"
#include "config/resourceTable.h"
#include "config/stringTable.h"
#include "config/textEncoding.h"
#include "publish/commands.h"
#include "publish/dialogFolder.h"
#include "publish/skinFolder.h"
#include "signature/publicKey.h"

namespace publish {

namespace {

// Keys the launcher reads as "host[:port][/path]" and reaches over plain HTTP (the web seeds get
// "http://" put in front); a scheme in them makes every request go to a host named "http:".
constexpr std::string_view kSchemelessKeys[] = {configKeys::updatesAddress,    configKeys::testUpdatesAddress,
                                                configKeys::torrentsAddress,   configKeys::bannersAddress,
                                                configKeys::internetProbeHost, configKeys::reportServer};

// False with a message naming the first key whose address carries a scheme.
bool checkSchemelessAddresses(const StringTable& table, std::string& error) {
    for (const std::string_view key : kSchemelessKeys) {
        const StringTable::Entry* entry = table.find(key);
        if (entry == nullptr)
            continue;
        const std::string value = utf16ToUtf8(entry->value);
        const std::size_t scheme = value.find("://");
        if (scheme == std::string::npos)
            continue;
        error = std::string(key) + "=" + value +
                ": the launcher takes addresses without a scheme and always " + "uses plain HTTP; write " +
                std::string(key) + "=" + value.substr(scheme + 3);
        return false;
    }
    return true;
}

bool readText(std::string_view path, std::string& text) {
    std::vector<uint8_t> bytes;
    if (!readFileBytes(std::filesystem::path(path), bytes))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// Appends "KEY=HEX" for the public key in `path`; a later line overrides an earlier one.
bool addPublicKey(std::string_view option, std::string_view configKey, std::string_view path,
                  std::string& configText, std::string& error) {
    std::string text;
    if (!readText(path, text)) {
        error = "cannot read " + std::string(path);
        return false;
    }
    const auto key = signature::PublicKey::fromHex(text);
    if (!key) {
        error = "--" + std::string(option) + " " + std::string(path) +
                ": not a public key file (64 hexadecimal digits, as keygen writes KEYFILE.pub)";
        return false;
    }
    configText += "\n" + std::string(configKey) + "=" + key->toHex() + "\n";
    return true;
}

}  // namespace

int runBrandCommand(Arguments arguments) {
    ParsedArguments parsed;
    std::string error;
    static constexpr std::string_view kOptions[] = {"config",  "texts",      "skin",
                                                    "dialogs", "public-key", "next-public-key"};
    if (!parsed.parse(arguments, kOptions, error))
        return fail("brand: " + error);
    const auto config = parsed.option("config");
    if (parsed.positional().size() != 2 || !config) {
        return fail(
            "usage: brand LAUNCHER OUT --config FILE [--texts FILE] [--skin DIR] [--dialogs DIR] "
            "[--public-key FILE] [--next-public-key FILE]");
    }
    const std::filesystem::path launcher(parsed.positional()[0]);
    const std::filesystem::path out(parsed.positional()[1]);

    std::string configText;
    if (!readText(*config, configText))
        return fail("brand: cannot read " + std::string(*config));
    for (const auto& [option, configKey] :
         {std::pair{std::string_view("public-key"), configKeys::releasePublicKey},
          std::pair{std::string_view("next-public-key"), configKeys::releasePublicKeyNext}}) {
        if (const auto path = parsed.option(option);
            path && !addPublicKey(option, configKey, *path, configText, error))
            return fail("brand: " + error);
    }
    std::string textsText;
    const auto texts = parsed.option("texts");
    if (texts && !readText(*texts, textsText))
        return fail("brand: cannot read " + std::string(*texts));

    // The skin and the dialogs are checked before anything is written.
    std::vector<Resource> skin;
    const auto skinFolder = parsed.option("skin");
    if (skinFolder && !readSkinFolder(std::filesystem::path(*skinFolder), skin, error))
        return fail("brand: " + error);
    const auto dialogFolder = parsed.option("dialogs");
    std::vector<Resource> dialogs;
    if (dialogFolder && !readDialogFolder(std::filesystem::path(*dialogFolder), dialogs, error))
        return fail("brand: " + error);
    skin.insert(skin.end(), dialogs.begin(), dialogs.end());

    // A configuration without an update address would leave the launcher unable to update.
    std::u16string wide;
    const std::string_view withoutMark = std::string_view(configText).starts_with("\xEF\xBB\xBF")
                                             ? std::string_view(configText).substr(3)
                                             : std::string_view(configText);
    if (utf8ToUtf16(withoutMark, wide)) {
        StringTable table;
        table.parseText(wide);
        if (table.find(configKeys::updatesAddress) == nullptr) {
            std::fprintf(stderr, "velmora-publish: brand: warning: %s has no updates_address\n",
                         std::string(*config).c_str());
        }
        if (!checkSchemelessAddresses(table, error))
            return fail("brand: " + std::string(*config) + ": " + error);
    }

    const std::string_view textsView(textsText);
    const ResourceStatus status = brandExecutable(launcher, out, configText, texts ? &textsView : nullptr);
    if (status == ResourceStatus::invalidText) {
        return fail("brand: the configuration or texts file is not valid UTF-8");
    }
    if (status != ResourceStatus::ok) {
        return fail("brand: " + launcher.string() + " -> " + out.string() + ": " +
                    std::string(resourceStatusText(status)));
    }
    if (!skin.empty()) {
        const ResourceStatus skinStatus = replaceResources(out, out, skin);
        if (skinStatus != ResourceStatus::ok)
            return fail("brand: " + out.string() + ": " + std::string(resourceStatusText(skinStatus)));
    }
    std::printf("%s: configuration from %s%s%s%s%s%s%s\n", out.c_str(), std::string(*config).c_str(),
                texts ? ", texts from " : "", texts ? std::string(*texts).c_str() : "",
                skinFolder ? ", skin from " : "", skinFolder ? std::string(*skinFolder).c_str() : "",
                dialogFolder ? ", dialogs from " : "",
                dialogFolder ? std::string(*dialogFolder).c_str() : "");
    return 0;
}

}  // namespace publish
