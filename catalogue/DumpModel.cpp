// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DumpModel.h"

#include <optional>
#include <utility>

namespace {

// The model's number keys that a layout holds as they are, and the layout's
// field for each.
constexpr std::pair<int32_t TSynth::*, int32_t TDumpLayout::*> kLayoutNumbers[] = {
    {&TSynth::NameStride, &TDumpLayout::nameStride},
    {&TSynth::DataStart, &TDumpLayout::dataStart},
    {&TSynth::DataSize, &TDumpLayout::dataSize},
    {&TSynth::NameStartPos, &TDumpLayout::nameStartPos},
    {&TSynth::NameSize, &TDumpLayout::nameSize},
};

// Wraps the value in single quotes for the messages below.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// "'value' is none of a, b, c": a key's value that names no known form.
std::string NoneOf(const std::string& value, std::string (*keys)()) {
    return Quoted(value) + " is none of " + keys();
}

// The form that value names; throws for a value that names none.
template <class T>
T KnownForm(const char* key, const std::string& value,
            std::optional<T> (*byKey)(const std::string&), std::string (*keys)()) {
    // An empty optional from the lookup means no known form: the error names the key, the value
    // and the accepted words.
    const std::optional<T> form = byKey(value);
    if (!form)
        throw EDumpModelError("The model's " + std::string(key) + " " + NoneOf(value, keys) +
                              ": correct it in the settings file.");
    return *form;
}

}  // namespace

bool IsDumpModel(const TSynth& model) {
    // A NamesPerBlock of 0 or 1 with ListenSeconds at 0 or below makes a per-patch model.
    return model.NamesPerBlock > 1 || model.ListenSeconds > 0;
}

int32_t NamesPerBlockOf(const TSynth& model) {
    // Values of 1 or below, including negative ones, count as one name per block; 16 stays 16.
    return model.NamesPerBlock > 1 ? model.NamesPerBlock : 1;
}

TDumpLayout DumpLayoutOf(const TSynth& model) {
    TDumpLayout layout;
    layout.namesPerBlock = NamesPerBlockOf(model);
    // The same member-pointer table drives SetDumpKeys the other way, so a pair added to it is
    // read and written alike.
    for (const auto& [key, field] : kLayoutNumbers) layout.*field = model.*key;
    layout.catPos = model.CatPos;
    // An empty Packing or NameCharset keeps the layout's default form, and an unknown word throws.
    if (!model.Packing.empty())
        layout.packing = KnownForm("Packing", model.Packing, PackingByKey, PackingKeys);
    if (!model.NameCharset.empty())
        layout.charset =
            KnownForm("NameCharset", model.NameCharset, NameCharsetByKey, NameCharsetKeys);
    return layout;
}

// Gathers every problem as a finding instead of throwing, so the check can list all of them at
// once.
std::vector<TDumpKeyProblem> DumpKeyProblems(const TSynth& m) {
    std::vector<TDumpKeyProblem> out;
    const auto add = [&](const char* key, const std::string& message) {
        out.push_back({key, message});
    };
    if (!m.Packing.empty() && !PackingByKey(m.Packing))
        add("Packing", NoneOf(m.Packing, PackingKeys) + ": a harvest of this model fails");
    if (!m.NameCharset.empty() && !NameCharsetByKey(m.NameCharset))
        add("NameCharset",
            NoneOf(m.NameCharset, NameCharsetKeys) + ": a harvest of this model fails");
    if (m.NamesPerBlock < 0)
        add("NamesPerBlock", "NamesPerBlock " + std::to_string(m.NamesPerBlock) +
                                 " is below 0: the model asks per patch (leave it out, or 1)");
    if (m.ListenSeconds < 0)
        add("ListenSeconds", "ListenSeconds " + std::to_string(m.ListenSeconds) +
                                 " is below 0: the run asks the instrument instead of listening");

    // A per-patch model only reports the dump keys it ignores; the layout checks below would say
    // nothing useful for it.
    if (!IsDumpModel(m)) {
        // Keys that only a dump model reads.
        const std::pair<const char*, bool> unread[] = {
            {"NameStride", m.NameStride != 0}, {"DataStart", m.DataStart != 0},
            {"DataSize", m.DataSize != 0},     {"Packing", !m.Packing.empty()},
            {"NameCharset", !m.NameCharset.empty()}};
        for (const auto& [key, set] : unread)
            if (set)
                add(key, std::string(key) +
                             " is read only by a dump model (NamesPerBlock above 1, or "
                             "ListenSeconds): this per-patch model ignores it");
        return out;
    }

    const int32_t names = NamesPerBlockOf(m);
    // The stride checks apply only to blocks of more than one name, and a stride of 0 or below
    // skips the overlap check, which would compare against it.
    if (names > 1 && m.NameStride <= 0)
        add("NameStride", "NameStride " + std::to_string(m.NameStride) +
                              " gives every name of a block the same bytes: set the distance "
                              "from one name to the next");
    else if (names > 1 && m.NameSize > m.NameStride)
        add("NameSize", "NameSize " + std::to_string(m.NameSize) + " is more than NameStride " +
                            std::to_string(m.NameStride) + ": each name runs into the next");
    // A NameSize of 0 or below is reported even for one name per block.
    if (m.NameSize <= 0)
        add("NameSize", "NameSize " + std::to_string(m.NameSize) + " reads no name");
    if (m.NameStartPos < 0)
        add("NameStartPos", "NameStartPos " + std::to_string(m.NameStartPos) +
                                " lies before the data (it counts from DataStart)");
    if (m.DataStart < 0)
        add("DataStart", "DataStart " + std::to_string(m.DataStart) + " lies before the F0");
    if (m.DataSize < 0)
        add("DataSize", "DataSize " + std::to_string(m.DataSize) +
                            " is below 0 (leave it out for the bytes up to the F7)");
    // An unknown Packing, already reported, is measured here as no packing, and the 64-bit sum
    // cannot overflow; with 4 names, stride 16, start 2 and size 12, the end is 3*16+2+12 = 62,
    // reported when the unpacked size is below 62.
    if (m.DataSize > 0 && m.NameSize > 0) {
        // The unpacked size of DataSize packed bytes.
        const TPacking packing = PackingByKey(m.Packing).value_or(TPacking::None);
        const int64_t unpacked =
            static_cast<int64_t>(UnpackedSize(packing, static_cast<size_t>(m.DataSize)));
        const int64_t end = int64_t{names - 1} * m.NameStride + m.NameStartPos + m.NameSize;
        if (end > unpacked)
            add("DataSize", "the last name's field ends at byte " + std::to_string(end) +
                                " of the data, past the " + std::to_string(unpacked) +
                                " bytes that DataSize " + std::to_string(m.DataSize) +
                                " holds: that name comes out short");
    }
    return out;
}

void SetDumpKeys(TSynth& model, const TDumpLayout& layout) {
    model.NamesPerBlock = layout.namesPerBlock;
    for (const auto& [key, field] : kLayoutNumbers) model.*key = layout.*field;
    // Default forms are written as empty values, which DumpLayoutOf reads back as the same
    // defaults.
    model.Packing = layout.packing == TPacking::None ? "" : PackingKey(layout.packing);
    model.NameCharset = layout.charset == TNameCharset::Ascii ? "" : NameCharsetKey(layout.charset);
}

const std::vector<std::string>& DumpKeyNames() {
    // Built once on first use; the reference stays valid for the rest of the program.
    static const std::vector<std::string> keys = {"NamesPerBlock", "NameStride", "DataStart",
                                                  "DataSize",      "Packing",    "NameCharset",
                                                  "ListenSeconds"};
    return keys;
}
