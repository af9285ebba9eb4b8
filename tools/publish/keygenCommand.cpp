// velmora-publish keygen KEYFILE: a new Ed25519 signing key. KEYFILE holds the private key
// (readable by its owner only; an existing file is never replaced), KEYFILE.pub the public key
// as 64 hexadecimal digits for `brand --public-key`. The private key is never printed.
#include <cstdio>
#include <filesystem>
#include <string>

#include "publish/commands.h"
#include "publish/treeFile.h"
#include "signature/signingKey.h"

namespace publish {

int runKeygenCommand(Arguments arguments) {
    if (arguments.size() != 1 || arguments[0].starts_with("--"))
        return fail("usage: keygen KEYFILE");
    const std::filesystem::path keyFile(arguments[0]);
    const std::filesystem::path publicFile(keyFile.string() + ".pub");

    auto key = signature::SigningKey::generate();
    if (!key)
        return fail("keygen: cannot make a key");
    std::string error;
    if (!key->save(keyFile, error))
        return fail("keygen: " + error);
    if (!writeTextFile(publicFile, key->publicKey().toHex() + "\n", error))
        return fail("keygen: " + error);
    std::printf("%s: new signing key (keep it private); public key in %s\n", keyFile.c_str(),
                publicFile.c_str());
    return 0;
}

}  // namespace publish
