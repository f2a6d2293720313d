// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "dump/FileBlocks.h"
#include "dump/KnownDumps.h"
#include "harvest/DumpRecords.h"

namespace {

// A model for the names of a known form: plain numbers from 1, no categories.
TSynth ModelForForm(const std::string& form, size_t names) {
    // Built on DefaultSynth, with no request, bank 0, 10-character names and numbers from 1, so
    // the names of any known form can be listed.
    TSynth m = DefaultSynth();
    m.Name = form;
    m.RequestBytes = "";
    m.BankMSB = "0";
    m.BankLSB = "0";
    m.NumOfNames = std::to_string(names);
    m.NameSize = 10;
    m.StartNum = 1;
    return m;
}

}  // namespace

TFileNames NamesInFile(const std::vector<uint8_t>& bytes, const TSynth* model, bool category,
                       const std::vector<std::string>& categoryNames) {
    TFileNames out;
    // With a model, every SysEx message of the file is read as that model's replies would be in a
    // run.
    if (model) {
        out.model = *model;
        std::vector<std::vector<uint8_t>> blocks;
        for (TFileBlock& b : FileSysExBlocks(bytes)) blocks.push_back(std::move(b.bytes));
        TDumpRecords r = RecordsFromBlocks(blocks, *model, category, categoryNames);
        out.records = std::move(r.records);
        out.warnings = std::move(r.warnings);
        out.errors = std::move(r.errors);
        // A reason is given only when nothing at all came out; the checks run from the widest
        // cause (an empty file) to the narrowest (no block the model reads).
        if (out.records.empty() && out.errors.empty())
            out.reason = bytes.empty()    ? "the file is empty"
                         : blocks.empty() ? "no SysEx message in it"
                                          : "no block in it that the model \"" + model->Name +
                                                "\" reads";
        return out;
    }
    const TKnownDumpScan scan = FindKnownDumps(bytes);
    out.reason = scan.reason;
    TSynth fallback = DefaultSynth();
    int blockNumber = 0;
    for (const TKnownDump& d : scan.dumps) {
        // Each form is named once in the joined list, however many of its dumps the file holds.
        if (out.form.find(d.form) == std::string::npos)
            out.form += (out.form.empty() ? "" : ", ") + d.form;
        TDumpRecords r;
        // Numbering goes on across dumps: after a first dump of 32 names, the second begins at
        // patch 32; with categories off, no error can arise, so only warnings are kept.
        AddBlockRecords(d.names, ++blockNumber, fallback, static_cast<int32_t>(out.records.size()),
                        false, {}, r);
        for (TPatchRecord& rec : r.records) out.records.push_back(std::move(rec));
        for (std::string& w : r.warnings) out.warnings.push_back(std::move(w));
    }
    // The model is built last, once the joined form names and the total count of names are known.
    out.model = ModelForForm(out.form, out.records.size());
    return out;
}

std::vector<uint8_t> ReadDumpFile(const std::string& path, size_t maxBytes) {
    const auto fail = [&](const std::string& reason) {
        throw std::runtime_error("Unable to read " + path + ": " + reason);
    };
    // Non-blocking, so that a named pipe cannot hold the open up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(std::strerror(errno));
    std::vector<uint8_t> bytes;
    struct stat st {};
    // When fstat fails, st stays zeroed, so the message says it is no regular file rather than a
    // folder.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(S_ISDIR(st.st_mode) ? "it is a folder" : "it is no regular file");
    }
    const std::string tooLarge =
        "it is larger than " + std::to_string(maxBytes >> 20) + " MiB, too large for a dump";
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        fail(tooLarge);
    }
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read cut short by a signal is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            fail(std::strerror(e));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        // The size is checked again while reading, because the file can grow after fstat.
        if (bytes.size() > maxBytes) {
            ::close(fd);
            fail(tooLarge);
        }
    }
    ::close(fd);
    return bytes;
}
