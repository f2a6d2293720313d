// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: an INI file read and written key by key, each access
// seeing the file as it is on disk at that moment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/SettingsFileIo.h"
#include "catalogue/SettingsLocation.h"

// One object is used from one thread (the window's, or the CLI's).
class IniFile {
public:
    // path: the settings file (beside the executable, or the installed one).
    // When it is an installed file (in a shared data folder, or in a folder
    // that cannot be written), the per-user file (UserSettingsPath()) is a
    // layer over it: reads look for each key in the per-user file first,
    // then in this one; writes go to the per-user file only, which holds just
    // the keys written there.  Otherwise reads and writes use path alone.
    explicit IniFile(std::string path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def);
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def);
    bool ReadBool(const std::string& section, const std::string& key, bool def);
    // One key: an Edit of its own.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // The file as one change sees it: reads see the file as it was when the
    // change began, with the change's own writes in it (the per-user layer
    // first, as ReadString reads).
    class Editor {
    public:
        std::string ReadString(const std::string& section, const std::string& key,
                               const std::string& def);
        int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def);
        // The key names of the section's first occurrence, in file order
        // (per-user layer first).
        std::vector<std::string> KeyNames(const std::string& section);
        void WriteString(const std::string& section, const std::string& key,
                         const std::string& value);

    private:
        friend class IniFile;
        struct State;
        explicit Editor(State& state) : state_(state) {}
        State& state_;
    };

    // Every change of the file is one step under the settings lock (see
    // SettingsLock): the file is read as it is now, `change` reads and
    // writes keys through the Editor, and the result replaces the file once
    // (nothing when change wrote nothing).  Two writers, in two processes
    // or two objects, take turns, and neither undoes what the other wrote:
    // a change sets only its own keys.  Throws EIniFileError "Unable to
    // write to PATH[: reason]" (also when another writer holds the lock for
    // several seconds), std::invalid_argument for an impossible name, and
    // whatever change throws; the file then stays as it was.
    void Edit(const std::function<void(Editor&)>& change);

    // Calls f(name, value) for each key line of the section's first
    // occurrence, in file order: a name that occurs twice comes twice, and
    // the first of them is the one ReadString finds.  Values are cut as
    // ReadString cuts them.  One read of the file, for a caller that wants a
    // whole section; the views last until f returns, and f must not write.
    template <class F>
    void ForEachKey(const std::string& section, F f) {
        VisitKeys(
            section,
            [](void* context, std::string_view name, std::string_view value) {
                (*static_cast<F*>(context))(name, value);
            },
            &f);
    }

    // While a ReadBatch on this object exists, its reads see one version of
    // the file: the first read checks the file (and parses it again when it
    // changed), the later ones use that parse without looking at the disk.
    // For a run of reads that belong together, such as loading the model
    // table.  Writes still go to the file at once and are seen by the batch.
    class ReadBatch {
    public:
        explicit ReadBatch(IniFile& ini);
        ~ReadBatch();
        ReadBatch(const ReadBatch&) = delete;
        ReadBatch& operator=(const ReadBatch&) = delete;

    private:
        IniFile& ini_;
    };

    // The path given at construction.
    const std::string& FileName() const;
    // The file that reads consult first now: the per-user file when it is
    // in use and exists, else the file given.
    std::string EffectivePath() const;

    // The files in use, in the order reads consult them.
    struct FileInUse {
        std::string path;
        bool perUser = false;  // the per-user layer, where writes go
        bool exists = false;
    };
    std::vector<FileInUse> FilesInUse() const;

    // For a per-user file that cannot be read (a folder, a link loop, a
    // FIFO at its place): from now on reads consult the file given alone.
    // Writes still go to the per-user file, and fail there with its error;
    // the file given is never written in its place.
    void LeaveOutUserLayer();
    // True while reads consult a per-user layer.
    bool ReadsUserLayer() const;

private:
    using KeyVisitor = void (*)(void* context, std::string_view name, std::string_view value);
    void VisitKeys(const std::string& section, KeyVisitor visit, void* context);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
