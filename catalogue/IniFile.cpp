// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file.
//
// Reading: each file is parsed once into a copy held in memory and looked up
// through hash maps; every access first checks (one stat per file) that the
// file on disk is still the one parsed and parses it again when it is not.
//
// Writing: under the settings lock, the text as it is now with the change's
// values replaced or lines added, written to a temporary file in the same
// folder, flushed to disk and renamed over the old file, so the settings
// file is always either the old or the new version, never a half-written
// one, and writers in other processes take turns.
#include "catalogue/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "catalogue/IntConv.h"
#include "catalogue/IniText.h"
#include "catalogue/SettingsLock.h"

using initext::KeyLine;
using initext::kMaxValueLength;
using initext::Parsed;

namespace {

[[noreturn]] void ThrowWriteError(const std::string& path) {
    throw EIniFileError("Unable to write to " + path);
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (dir.size() > 1) {
        const std::string parent = DirName(dir);
        if (parent != dir && !MakeFolders(parent)) return false;
    }
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// One file and its parse.
struct Layer {
    std::string path;
    FileId id;
    std::unique_ptr<Parsed> parsed;
    bool checkedInBatch = false;

    // The parse of the file as it is on disk now; inside a read batch, the
    // one checked first in that batch.
    const Parsed& Fresh(bool inBatch) {
        if (inBatch && checkedInBatch && parsed) return *parsed;
        struct stat st {};
        const FileId now = stat(path.c_str(), &st) == 0 ? FileId::Of(st) : FileId{};
        if (!parsed || !(now == id)) Load();
        checkedInBatch = inBatch;
        return *parsed;
    }

    void Load() {
        std::string text;
        FileId fileId;
        if (!ReadSettingsText(path, text, fileId)) fileId = FileId{};
        parsed = initext::Parse(std::move(text));
        id = fileId;
    }

    bool Exists() const {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
};

}  // namespace

struct IniFile::Impl {
    std::string given;  // as passed to the constructor
    Layer main;         // the file given, made absolute
    Layer user;         // the per-user file
    bool shared = false;   // the file given is an installed data file
    bool layered = false;  // the per-user file is a layer over the given one
    bool userLeftOut = false;  // reads skip the per-user layer (LeaveOutUserLayer)
    int batchDepth = 0;    // open ReadBatch objects

    // An installed file, or one whose folder refuses writes, gets the
    // per-user layer.  A folder that is missing altogether does not count; a
    // write there fails with its error.
    void CheckFolder() {
        if (shared) {
            layered = true;
            return;
        }
        const std::string dir = DirName(main.path);
        if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
            layered = false;
        } else {
            layered = errno == EACCES || errno == EROFS || errno == EPERM;
        }
    }

    // The first key line of the name, the per-user layer first.
    const KeyLine* Find(const std::string& section, const std::string& key, const Parsed*& in) {
        const bool inBatch = batchDepth > 0;
        if (layered && !userLeftOut) {
            in = &user.Fresh(inBatch);
            if (const KeyLine* line = in->Find(section, key)) return line;
        }
        in = &main.Fresh(inBatch);
        return in->Find(section, key);
    }

    void Edit(const std::function<void(Editor&)>& change);
};

struct IniFile::Editor::State {
    Impl& impl;
    Layer& layer;  // the layer written: its text as the change has made it so far
    std::string target;
    bool changed = false;
};

void IniFile::Impl::Edit(const std::function<void(Editor&)>& change) {
    CheckFolder();
    Layer& layer = layered ? user : main;
    const std::string& target = layer.path;
    if (layered && !MakeFolders(DirName(target))) ThrowWriteError(target);

    // A symbolic link stays in place; the file it leads to is replaced,
    // and only when that is a regular file (or missing).
    const std::string file = WriteTargetOf(target);
    SettingsLock lock(file, target);
    struct stat st {};
    const bool exists = CheckReplaceable(file, target, st);
    if (exists && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        ThrowWriteError(target);

    layer.Load();  // the text as it is now, under the lock
    Editor::State state{*this, layer, target};
    Editor editor(state);
    try {
        change(editor);
    } catch (...) {
        layer.Load();  // forget the change's writes
        throw;
    }
    if (!state.changed) return;
    const std::string& text = layer.parsed->text;
    if (text.size() > kMaxSettingsFileSize) {
        layer.Load();
        ThrowWriteError(target);
    }
    try {
        ReplaceSettingsFile(file, text, exists ? &st : nullptr, target);
    } catch (...) {
        layer.Load();
        throw;
    }
    struct stat now {};
    layer.id = stat(target.c_str(), &now) == 0 ? FileId::Of(now) : FileId{};
}

std::string IniFile::Editor::ReadString(const std::string& section, const std::string& key,
                                        const std::string& def) {
    const Parsed* p = nullptr;
    const KeyLine* line = nullptr;
    if (state_.impl.layered) {
        p = state_.impl.user.parsed.get();
        line = p->Find(section, key);
    }
    if (line == nullptr) {
        p = state_.impl.layered ? &state_.impl.main.Fresh(false) : state_.layer.parsed.get();
        line = p->Find(section, key);
    }
    if (line == nullptr) return def;
    const size_t len = std::min<size_t>(line->valueEnd - line->valueBegin, kMaxValueLength);
    return p->text.substr(line->valueBegin, len);
}

int32_t IniFile::Editor::ReadInteger(const std::string& section, const std::string& key,
                                     int32_t def) {
    const std::string sentinel("\n");  // no value can hold a line break
    const std::string text = ReadString(section, key, sentinel);
    return text == sentinel ? def : StrToIntDef(text, def);
}

std::vector<std::string> IniFile::Editor::KeyNames(const std::string& section) {
    std::vector<std::string> names;
    const auto namesIn = [&](const Parsed& p) {
        const int64_t si = p.FindSection(section);
        if (si < 0) return;
        const initext::Section& sec = p.sections[static_cast<size_t>(si)];
        for (size_t i = sec.firstKey; i < sec.endKey; ++i) names.emplace_back(p.Name(p.keys[i]));
    };
    if (state_.impl.layered) namesIn(*state_.impl.user.parsed);
    namesIn(state_.impl.layered ? state_.impl.main.Fresh(false) : *state_.layer.parsed);
    return names;
}

void IniFile::Editor::WriteString(const std::string& section, const std::string& key,
                                  const std::string& value) {
    initext::CheckName(section, true);
    initext::CheckName(key, false);
    if (value.find_first_of("\r\n") != std::string::npos) ThrowWriteError(state_.target);
    Layer& layer = state_.layer;
    layer.parsed = initext::Parse(initext::Edited(*layer.parsed, section, key, value));
    state_.changed = true;
}

void IniFile::Edit(const std::function<void(Editor&)>& change) {
    impl_->Edit(change);
}

IniFile::IniFile(std::string path) : impl_(std::make_unique<Impl>()) {
    impl_->given = std::move(path);
    impl_->main.path = AbsolutePath(impl_->given);
    impl_->user.path = UserSettingsPath();
    impl_->shared = IsSharedDataPath(impl_->main.path);
    impl_->CheckFolder();
}

IniFile::~IniFile() = default;

IniFile::ReadBatch::ReadBatch(IniFile& ini) : ini_(ini) {
    ++ini_.impl_->batchDepth;
}

IniFile::ReadBatch::~ReadBatch() {
    if (--ini_.impl_->batchDepth == 0) {
        ini_.impl_->main.checkedInBatch = false;
        ini_.impl_->user.checkedInBatch = false;
    }
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) {
    const Parsed* p = nullptr;
    const KeyLine* line = impl_->Find(section, key, p);
    if (line == nullptr) return def;
    const size_t len = std::min<size_t>(line->valueEnd - line->valueBegin, kMaxValueLength);
    return p->text.substr(line->valueBegin, len);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) {
    const Parsed* p = nullptr;
    const KeyLine* line = impl_->Find(section, key, p);
    if (line == nullptr) return def;
    const size_t len = std::min<size_t>(line->valueEnd - line->valueBegin, kMaxValueLength);
    return StrToIntDef(std::string_view(p->text).substr(line->valueBegin, len), def);
}

void IniFile::VisitKeys(const std::string& section, KeyVisitor visit, void* context) {
    const bool inBatch = impl_->batchDepth > 0;
    const auto visitIn = [&](const Parsed& p) {
        const int64_t si = p.FindSection(section);
        if (si < 0) return;
        const initext::Section& sec = p.sections[static_cast<size_t>(si)];
        for (size_t i = sec.firstKey; i < sec.endKey; ++i) {
            const KeyLine& k = p.keys[i];
            const size_t len = std::min<size_t>(k.valueEnd - k.valueBegin, kMaxValueLength);
            visit(context, p.Name(k), std::string_view(p.text).substr(k.valueBegin, len));
        }
    };
    // The per-user keys come first, so the first of a name is the one read.
    if (impl_->layered && !impl_->userLeftOut) visitIn(impl_->user.Fresh(inBatch));
    visitIn(impl_->main.Fresh(inBatch));
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    impl_->Edit([&](Editor& edit) { edit.WriteString(section, key, value); });
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

const std::string& IniFile::FileName() const {
    return impl_->given;
}

std::string IniFile::EffectivePath() const {
    if (impl_->layered && impl_->user.Exists()) return impl_->user.path;
    return impl_->main.path;
}

void IniFile::LeaveOutUserLayer() {
    impl_->userLeftOut = true;
}

bool IniFile::ReadsUserLayer() const {
    return impl_->layered && !impl_->userLeftOut;
}

std::vector<IniFile::FileInUse> IniFile::FilesInUse() const {
    std::vector<FileInUse> files;
    if (impl_->layered) files.push_back({impl_->user.path, true, impl_->user.Exists()});
    files.push_back({impl_->main.path, false, impl_->main.Exists()});
    return files;
}
