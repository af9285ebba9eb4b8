// A tiny program with embedded resources: prints the base update address and the startup text
// it loads from its own file, so a test can tell which resources a branded copy carries.
#include <cstdio>

#include "config/configTable.h"
#include "config/textEncoding.h"
#include "config/textTable.h"

int main() {
    load(configTable());
    load(textTable());
    std::printf("%s\n%s\n", readBaseAddresses(configTable()).update.c_str(),
                utf16ToUtf8(lookup(textTable(), "startup_text")).c_str());
    return 0;
}
