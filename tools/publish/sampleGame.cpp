/*
 * Turns a seed into a model of archives and loose files and writes it out once per version. The
 * model holds recipes, not bytes: firstVersion builds it, nextVersion changes it in place, and
 * writeVersion expands one recipe at a time into a reused buffer. Archive entries pass through the
 * one shared StoreBuffer, which is reset for each archive. The order of the random draws is part
 * of the result, so adding, dropping or moving a draw changes the game that a seed gives.
 */
#include "publish/sampleGame.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "archive/archiveFile.h"
#include "archive/compression.h"
#include "archive/storeBuffer.h"
#include "publish/treeFile.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

// splitmix64: tiny, fast and the same everywhere, so a seed always gives the same game.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A bound of 0 gives 0 without advancing the state. The result is 32 bits wide, so the bound
    // must not exceed 2^32.
    uint32_t below(uint64_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(next() % bound); }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

// Decides which bytes generate makes and which kinds kindFor may pick for them.
enum class Style { text, records, noise };

struct Edit {
    // A raw 32-bit draw, not a position: materialize reduces it modulo the content's length at
    // that moment, which earlier inserts may have changed.
    uint32_t offset = 0;
    uint32_t length = 0;
    uint64_t seed = 0;
    bool insert = false;
};

// Contents are kept as recipes, so that gigabytes of sample data need no memory.
struct Recipe {
    Style style = Style::text;
    // Length before the edits. Overwrites keep it, and each insert adds its own length.
    uint32_t size = 0;
    uint64_t seed = 0;
    std::vector<Edit> edits;
};

// The name stays the same for as long as the entry lives, while its recipe and kind may change
// between versions.
struct Entry {
    std::string name;
    uint32_t kind = kKindZlib;
    int level = kBestLevel;
    Recipe recipe;
};

struct SampleArchive {
    std::string path;
    // Applies to the archive's data block as a whole, apart from the kind of each entry.
    uint32_t dataKind = kKindStored;
    std::vector<Entry> entries;
};

struct LooseFile {
    std::string path;
    Recipe recipe;
};

struct Model {
    std::vector<SampleArchive> archives;
    std::vector<LooseFile> loose;
    // Set once by firstVersion and used for the entries of later versions too.
    uint64_t averageEntry = 0;
    // Shared by all archives and never turned back, so a deleted entry's number is not used again.
    uint64_t nextId = 0;
};

constexpr std::array<std::string_view, 24> kWords = {
    "the",   "sword", "of",     "velmora", "quest",  "shield", "dragon", "gold",
    "north", "tower", "castle", "river",   "potion", "spell",  "guild",  "merchant",
    "and",   "in",    "a",      "night",   "forest", "king",   "stone",  "path"};

// The bytes depend only on style, size and seed. With the same style and seed a larger size merely
// continues the same bytes.
void generate(Style style, uint32_t size, uint64_t seed, std::vector<uint8_t>& out) {
    Random random(seed);
    out.clear();
    out.reserve(size);
    switch (style) {
        case Style::noise:
            while (out.size() < size) {
                uint64_t value = random.next();
                // One draw yields eight bytes, lowest first, so 10 bytes take two draws and drop
                // the rest of the second.
                for (int i = 0; i < 8 && out.size() < size; ++i, value >>= 8)
                    out.push_back(static_cast<uint8_t>(value));
            }
            break;
        case Style::text:
            while (out.size() < size) {
                std::string_view word = kWords[random.below(kWords.size())];
                for (char c : word)
                    out.push_back(static_cast<uint8_t>(c));
                out.push_back(random.chance(8) ? '\n' : ' ');
            }
            break;
        case Style::records: {
            // Fixed-size records with counters and slowly drifting values: compresses a few times.
            uint32_t counter = random.below(1000);
            while (out.size() < size) {
                // A braced list is evaluated left to right, which fixes both the order of the
                // draws and the counter: if it is 10, the first field is 10 and the fifth is 33.
                const uint32_t fields[8] = {counter++,
                                            0x3F800000u + random.below(64),
                                            random.below(4),
                                            0xFFFF0000u,
                                            counter * 3,
                                            random.below(256),
                                            0,
                                            0x51A7E};
                // Shifting writes the low byte first on every machine: 258 becomes 02 01 00 00.
                for (uint32_t field : fields)
                    for (int i = 0; i < 4; ++i)
                        out.push_back(static_cast<uint8_t>(field >> (8 * i)));
            }
            break;
        }
    }
    // Text and records run past the end by part of a word or record. For 100 bytes of records the
    // loop writes four of 32 bytes, 128 in all, and this cuts them back to 100.
    out.resize(size);
}

// Replays the edits in order, each on the result of the one before. Later versions only append to
// the list, so an edited file still shares most of its bytes with its previous version unless it
// is very small.
void materialize(const Recipe& recipe, std::vector<uint8_t>& out) {
    generate(recipe.style, recipe.size, recipe.seed, out);
    std::vector<uint8_t> piece;
    for (const Edit& edit : recipe.edits) {
        generate(recipe.style, edit.length, edit.seed, piece);
        if (edit.insert) {
            // The + 1 allows an insert at the very end: with 1000 bytes, offset 1000 appends and
            // offset 2005 inserts at 3.
            const size_t at = out.empty() ? 0 : edit.offset % (out.size() + 1);
            out.insert(out.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
        } else if (!out.empty()) {
            // An overwrite never lengthens the content: with 1000 bytes, offset 1990 lands at 990
            // and only the first 10 bytes of the piece are used.
            const size_t at = edit.offset % out.size();
            const size_t count = std::min(piece.size(), out.size() - at);
            std::copy_n(piece.begin(), count, out.begin() + static_cast<ptrdiff_t>(at));
        }
    }
}

// Noise hardly compresses and is mostly stored; text and records always start out compressed. Each
// style takes exactly one draw.
uint32_t kindFor(Style style, Random& random) {
    switch (style) {
        case Style::noise:
            return random.chance(80) ? kKindStored : kKindZlib;
        case Style::text:
            return random.chance(50) ? kKindZlib : kKindLzma2;
        case Style::records:
            return random.chance(70) ? kKindLzma2 : kKindZlib;
    }
    return kKindZlib;
}

// Weights are shares of their sum, which must not be 0 for them to count. With {40, 40, 20}, picks
// 0 to 39 give text, 40 to 79 records and 80 to 99 noise.
Style styleFor(std::array<uint32_t, 3> weights, Random& random) {
    const uint32_t pick = random.below(weights[0] + weights[1] + weights[2]);
    if (pick < weights[0])
        return Style::text;
    if (pick < weights[0] + weights[1])
        return Style::records;
    return Style::noise;
}

// Draws style, size, seed, kind and level in that order. Sizes spread around the average: for
// 20971 they run from 5242 to 36697. A stored entry skips the level draw, because the && stops
// before it.
Entry newEntry(Model& model, std::string_view prefix, std::array<uint32_t, 3> weights, Random& random) {
    Entry entry;
    entry.recipe.style = styleFor(weights, random);
    entry.recipe.size =
        static_cast<uint32_t>(model.averageEntry / 4 + random.below(model.averageEntry * 3 / 2));
    entry.recipe.seed = random.next();
    entry.kind = kindFor(entry.recipe.style, random);
    // Some entries were packed quickly (flags bit 31); a level-9 patch recompresses them.
    entry.level = entry.kind != kKindStored && random.chance(15) ? 5 : kBestLevel;
    char number[16];
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(model.nextId++));
    entry.name = std::string(prefix) + "/item" + number + ".bin";
    return entry;
}

struct ArchivePlan {
    std::string_view path;
    std::string_view prefix;
    // Share of the sample's size that goes into this archive, or into all its parts together.
    uint32_t percent;
    std::array<uint32_t, 3> weights;  // text, records, noise
    uint32_t dataKind;
};

// The shares add up to 80 percent; the loose files of firstVersion bring roughly another 19.
constexpr ArchivePlan kArchivePlans[] = {
    {"data/startup", "startup", 10, {40, 40, 20}, kKindStored},
    {"data/pcache", "cache", 10, {30, 50, 20}, kKindStored},
    {"data/world", "world", 25, {30, 50, 20}, kKindStored},
    {"data/models", "models", 20, {10, 70, 20}, kKindZlib},  // a compressed data block
    {"data/sound", "sound", 15, {5, 15, 80}, kKindStored},
};
// An archive's raw data must fit the launcher's 300 MiB staging area; large samples split.
constexpr uint64_t kMaxSampleArchive = 128ull << 20;

// Adds entries until their unpacked sizes reach the budget, so the last one may overshoot it.
// Since averageEntry is at most 1 MiB, that is less than 1.75 MiB. At least four entries are made
// even when the budget is tiny or 0.
SampleArchive fillArchive(Model& model, std::string path, std::string_view prefix, uint64_t budget,
                          std::array<uint32_t, 3> weights, uint32_t dataKind, Random& random) {
    SampleArchive archive;
    archive.path = std::move(path);
    archive.dataKind = dataKind;
    uint64_t filled = 0;
    while (filled < budget || archive.entries.size() < 4) {
        archive.entries.push_back(newEntry(model, prefix, weights, random));
        filled += archive.entries.back().recipe.size;
    }
    return archive;
}

Recipe looseRecipe(Style style, uint64_t size, Random& random) {
    Recipe recipe;
    recipe.style = style;
    recipe.size = static_cast<uint32_t>(size);
    recipe.seed = random.next();
    return recipe;
}

// Entry sizes follow the sample's size within limits: 4 MiB gives an average of 20971 bytes, 100
// KiB is raised to 1024, and 1 GiB is held at 1 MiB.
Model firstVersion(uint64_t size, Random& random) {
    Model model;
    // Each LZMA2 entry costs a fresh encoder with a 16 MiB dictionary; a few hundred entries per
    // version keep small samples quick.
    model.averageEntry = std::clamp<uint64_t>(size / 200, 1024, 1024 * 1024);
    for (const ArchivePlan& plan : kArchivePlans) {
        const uint64_t budget = size * plan.percent / 100;
        // These two stay single files under their fixed names. The std::min below caps them
        // instead, so they stop growing once the sample passes 1280 MiB.
        const bool required = plan.path == "data/startup" || plan.path == "data/pcache";
        // Rounds up, so that no part exceeds the limit: a budget of 300 MiB makes three parts of
        // 100 MiB.
        const uint64_t parts =
            required ? 1 : std::max<uint64_t>(1, (budget + kMaxSampleArchive - 1) / kMaxSampleArchive);
        for (uint64_t part = 0; part < parts; ++part) {
            std::string path(plan.path);
            // The first part keeps the plain name and the next ones count from 2: data/world.af,
            // data/world2.af.
            if (part > 0)
                path += std::to_string(part + 1);
            model.archives.push_back(fillArchive(model, path + ".af", plan.prefix,
                                                 std::min(budget / parts, kMaxSampleArchive), plan.weights,
                                                 plan.dataKind, random));
        }
    }
    model.loose.push_back({"bin/engine.dll", looseRecipe(Style::records, size / 20, random)});
    model.loose.push_back({"movies/intro.bik", looseRecipe(Style::noise, size / 12, random)});
    for (int i = 0; i < 6; ++i)
        model.loose.push_back({"scripts/quest" + std::to_string(i) + ".lua",
                               looseRecipe(Style::text, size / 100 + 512, random)});
    model.loose.push_back({"readme.txt", looseRecipe(Style::text, 4096, random)});
    // Stays empty in every version, as nextVersion never edits it, so the sample always has a file
    // of zero bytes.
    model.loose.push_back({"data/empty.flag", looseRecipe(Style::text, 0, random)});
    model.loose.push_back({"maps/map0.txt", looseRecipe(Style::text, 2048, random)});
    return model;
}

// Adds one to three edits of 16 to 255 bytes each; about three in ten insert and the others
// overwrite.
void addEdits(Recipe& recipe, Random& random) {
    const uint32_t count = 1 + random.below(3);
    for (uint32_t i = 0; i < count; ++i) {
        Edit edit;
        edit.offset = static_cast<uint32_t>(random.next());
        edit.length = 16 + random.below(240);
        edit.seed = random.next();
        edit.insert = random.chance(30);
        recipe.edits.push_back(edit);
    }
}

// Changes only the packing: the recipe is untouched, so the unpacked bytes stay the same. The
// result always differs from the current kind.
uint32_t otherKind(const Entry& entry) {
    if (entry.recipe.style == Style::noise)
        return entry.kind == kKindStored ? kKindZlib : kKindStored;
    return entry.kind == kKindZlib ? kKindLzma2 : kKindZlib;
}

// The changes of one step, all drawn from the step's own random stream.
void nextVersion(Model& model, int step, uint64_t size, Random& random) {
    for (SampleArchive& archive : model.archives) {
        std::vector<Entry> kept, moved;
        for (Entry& entry : archive.entries) {
            // One roll settles the entry's fate: 0 to 7 edits it, 8 to 10 deletes it, 11 to 13
            // repacks it, 14 moves it, and the other 85 leave it alone.
            const uint32_t roll = random.below(100);
            if (roll < 8) {
                addEdits(entry.recipe, random);
            } else if (roll < 11) {
                continue;  // deleted
            } else if (roll < 14) {
                entry.kind = otherKind(entry);
            } else if (roll < 15) {
                // Held back until the new entries are in, then put at the end of the same archive:
                // its position changes but not its content.
                moved.push_back(std::move(entry));
                continue;
            }
            kept.push_back(std::move(entry));
        }
        // 100 kept entries get 4 new ones. The + 1 gives even an emptied archive an entry.
        const size_t added = kept.size() / 30 + 1;
        // Cuts "data/" in front (5 characters) and ".af" behind (3), so "data/world2.af" gives
        // "world2". Archive paths must keep that shape.
        const std::string prefix = archive.path.substr(5, archive.path.size() - 8);
        for (size_t i = 0; i < added; ++i) {
            // Any position including the end, so new entries land between old ones and shift those
            // behind them.
            const size_t at = random.below(kept.size() + 1);
            kept.insert(kept.begin() + static_cast<ptrdiff_t>(at),
                        newEntry(model, prefix, {40, 40, 20}, random));
        }
        for (Entry& entry : moved)
            kept.push_back(std::move(entry));
        archive.entries = std::move(kept);
    }
    // Each step brings an add-on archive and drops the previous one.
    std::erase_if(model.archives, [&](const SampleArchive& archive) {
        // At step 1 this names "data/addon0.af", which firstVersion never makes, so nothing is
        // dropped.
        return archive.path == "data/addon" + std::to_string(step - 1) + ".af";
    });
    // Comes after the loop over the archives, so an add-on is not altered in the step that brings
    // it.
    model.archives.push_back(fillArchive(model, "data/addon" + std::to_string(step) + ".af", "addon",
                                         size / 50, {40, 40, 20}, kKindStored, random));

    for (LooseFile& file : model.loose) {
        if (file.path == "bin/engine.dll" || file.path == "readme.txt")
            addEdits(file.recipe, random);
        // looseRecipe draws a new seed, which matters: with the old seed the longer file would
        // begin with all the old bytes.
        if (file.path == "movies/intro.bik") {
            // Re-encoded and grown: nothing of the old file helps, the whole file travels.
            file.recipe = looseRecipe(Style::noise, file.recipe.size + file.recipe.size / 4, random);
        }
    }
    // The first quest script is edited and the one after it deleted. Step 1 edits quest0 and
    // deletes quest1, step 2 deletes quest2, and from step 6 on only quest0 is left and nothing is
    // deleted.
    auto quest = std::find_if(model.loose.begin(), model.loose.end(),
                              [](const LooseFile& f) { return f.path.starts_with("scripts/quest"); });
    if (quest != model.loose.end()) {
        addEdits(quest->recipe, random);
        auto doomed = std::find_if(quest + 1, model.loose.end(),
                                   [](const LooseFile& f) { return f.path.starts_with("scripts/quest"); });
        if (doomed != model.loose.end())
            model.loose.erase(doomed);
    }
    model.loose.push_back({"scripts/event" + std::to_string(step) + ".lua",
                           looseRecipe(Style::text, size / 100 + 700, random)});
    model.loose.push_back(
        {"maps/map" + std::to_string(step) + ".txt", looseRecipe(Style::text, 3000, random)});
}

bool writeVersion(const Model& model, const fs::path& folder, std::string& error) {
    StoreBuffer& store = StoreBuffer::instance();
    if (!store.valid()) {
        error = "cannot reserve the archive staging area";
        return false;
    }
    std::vector<uint8_t> content;
    for (const SampleArchive& archive : model.archives) {
        // The buffer is shared and holds one archive's data at a time, so it must be cleared
        // before the next archive's entries go in.
        store.reset();
        TocBuilder toc;
        for (const Entry& entry : archive.entries) {
            materialize(entry.recipe, content);
            if (!addFile(toc, store, static_cast<int>(entry.kind), content, entry.name, entry.level)) {
                error = archive.path + ": the staging area cannot hold " + entry.name;
                return false;
            }
        }
        BuiltArchive built;
        std::error_code code;
        const fs::path path = folder / archive.path;
        fs::create_directories(path.parent_path(), code);
        if (!finishArchive(built, store, archive.dataKind, toc, kBestLevel) ||
            !writeArchive(path, built, store)) {
            error = path.string() + ": cannot build or write the archive";
            return false;
        }
    }
    store.reset();
    for (const LooseFile& file : model.loose) {
        materialize(file.recipe, content);
        if (!writeTreeFile(folder / file.path, content, error))
            return false;
    }
    return true;
}

}  // namespace

std::string sampleVersionName(int index) {
    return "1." + std::to_string(index) + ".0";
}

bool writeSampleGame(const fs::path& outDir, const SampleOptions& options, std::vector<std::string>& names,
                     std::string& error) {
    names.clear();
    if (options.versions < 1) {
        error = "at least one version is needed";
        return false;
    }
    std::error_code code;
    fs::create_directories(outDir, code);
    if (code) {
        error = outDir.string() + ": cannot create: " + code.message();
        return false;
    }
    // All names are checked before anything is written, so a clash on the last version does not
    // leave the earlier ones behind.
    for (int i = 0; i < options.versions; ++i) {
        if (fs::exists(outDir / sampleVersionName(i), code)) {
            error = (outDir / sampleVersionName(i)).string() + ": already exists";
            return false;
        }
    }
    Random random(options.seed);
    Model model = firstVersion(options.size, random);
    for (int i = 0; i < options.versions; ++i) {
        if (i > 0) {
            // Each step has its own stream, seeded from the seed and the step number: seed 1 and
            // step 2 give 1000005. Asking for five versions therefore starts with the same three
            // that asking for three gives.
            Random stepRandom(options.seed * 1000003u + static_cast<uint64_t>(i));
            nextVersion(model, i, options.size, stepRandom);
        }
        const std::string name = sampleVersionName(i);
        const fs::path partial = outDir / ("." + name + ".partial");
        // Clears what an interrupted run may have left, which would otherwise end up in the
        // finished version.
        fs::remove_all(partial, code);
        if (!writeVersion(model, partial, error)) {
            fs::remove_all(partial, code);
            return false;
        }
        fs::rename(partial, outDir / name, code);
        if (code) {
            error = (outDir / name).string() + ": cannot move into place: " + code.message();
            fs::remove_all(partial, code);
            return false;
        }
        // Added only after the rename. If a later version fails, the finished ones stay on disk
        // and in this list.
        names.push_back(name);
    }
    return true;
}

}  // namespace publish
