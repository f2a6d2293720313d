// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/IniText.h"

#include <stdexcept>

namespace initext {

std::unique_ptr<Parsed> Parse(std::string text) {
    auto p = std::make_unique<Parsed>();
    // The text is moved into the Parsed before the view is taken, so every offset stored below
    // indexes the text the Parsed owns.
    p->text = std::move(text);
    const std::string_view t = p->text;
    const size_t n = t.size();
    // Empty text counts as ending in a break, so Edited appends a new section to it without first
    // adding a line break.
    p->endsWithBreak = n == 0 || t[n - 1] == '\n' || t[n - 1] == '\r';
    p->keys.reserve(n / 24 + 8);

    bool breakSeen = false;
    int64_t current = -1;  // section the key lines belong to; -1: none or a repeated one
    size_t pos = 0;
    while (pos < n) {
        size_t end = pos;
        while (end < n && t[end] != '\n' && t[end] != '\r') ++end;
        size_t next = end;
        if (end < n) {
            next = (t[end] == '\r' && end + 1 < n && t[end + 1] == '\n') ? end + 2 : end + 1;
            // The first line break met sets lineBreak for the whole file: "\r\n" when the first
            // line ends so. A text with no break keeps the default "\n".
            if (!breakSeen) {
                p->lineBreak.assign(t.substr(end, next - end));
                breakSeen = true;
            }
        }
        const size_t lineStart = pos;
        pos = next;

        size_t b = lineStart;
        while (b < end && IsBlank(t[b])) ++b;
        if (b == end || t[b] == ';') continue;

        if (t[b] == '[') {
            // The search stops at the end of this line, so a "]" on a later line does not close
            // the header. Without a "]" here, the line falls through and is read as a key line.
            const size_t close = t.substr(0, end).find(']', b + 1);
            if (close != std::string_view::npos) {
                size_t nb = b + 1, ne = close;
                while (nb < ne && IsBlank(t[nb])) ++nb;
                while (ne > nb && IsBlank(t[ne - 1])) --ne;
                const std::string_view name = t.substr(nb, ne - nb);
                // try_emplace keeps the first section of each name, letter case ignored. A later
                // header of the same name sets current to -1, so its key lines are skipped, as
                // ReadString skips them.
                const auto [it, added] =
                    p->sectionIndex.try_emplace(name, static_cast<uint32_t>(p->sections.size()));
                if (added) {
                    Section& sec = p->sections.emplace_back();
                    sec.firstKey = sec.endKey = p->keys.size();
                    sec.insertAt = next;
                    // next equals end only on a last line without a break. For "[a]" alone, end =
                    // next = 3, so needsBreak makes Edited add a break before the new key.
                    sec.needsBreak = next == end;
                    current = it->second;
                } else {
                    current = -1;
                }
                continue;
            }
            // No closing bracket: an ordinary line.
        }

        // Key lines before any header, or inside a repeated section, are dropped.
        if (current < 0) continue;
        // The "=" must lie on this line. "=x" gives an empty name, which Find looks up by its own
        // empty-key loop.
        const size_t eq = t.substr(0, end).find('=', b);
        if (eq == std::string_view::npos) continue;
        size_t ke = eq;
        while (ke > b && IsBlank(t[ke - 1])) --ke;
        size_t vb = eq + 1, ve = end;
        while (vb < ve && IsBlank(t[vb])) ++vb;
        while (ve > vb && IsBlank(t[ve - 1])) --ve;
        const auto u32 = [](size_t v) { return static_cast<uint32_t>(v); };
        // raw and value start out the same; only value loses one pair of matching quotes. For k =
        // "a b", raw is "a b" with its quotes and value is a b.
        KeyLine line{u32(b), u32(ke), u32(vb), u32(ve), u32(vb), u32(ve)};
        if (ve - vb >= 2 && IsQuote(t[vb]) && t[ve - 1] == t[vb]) {
            line.valueBegin = u32(vb + 1);
            line.valueEnd = u32(ve - 1);
        }
        // Sections are never reopened, so a section's keys stay together.
        p->keys.push_back(line);
        Section& sec = p->sections[static_cast<size_t>(current)];
        sec.endKey = p->keys.size();
        // Each key line moves insertAt past itself, so an added key goes right after the section's
        // last key line, before any blank or comment lines that follow it.
        sec.insertAt = next;
        sec.needsBreak = next == end;
    }
    return p;
}

namespace {

// A value as written to a line: quoted when its blanks or quotes would
// otherwise be lost on reading it back.
std::string EncodeValue(const std::string& v) {
    const bool blankEdge = !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()));
    const bool quoted = v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front();
    // " x" is written as "\" x\"", and "'a'" as "\"'a'\"". Reading either back strips one pair of
    // quotes and gives the value that was set.
    return (blankEdge || quoted) ? "\"" + v + "\"" : v;
}

}  // namespace

void CheckName(const std::string& name, bool isSection) {
    // A name is refused when Parse could not find it again: blanks would be trimmed, a break
    // splits the line, "]" ends a header early, and "=", ";" or "[" change how a key line is read.
    bool ok = !name.empty() && !IsBlank(name.front()) && !IsBlank(name.back()) &&
              name.find_first_of("\r\n") == std::string::npos;
    if (isSection)
        ok = ok && name.find(']') == std::string::npos;
    else
        ok = ok && name.find('=') == std::string::npos && name[0] != ';' && name[0] != '[';
    if (!ok)
        throw std::invalid_argument(std::string("invalid settings ") +
                                    (isSection ? "section" : "key") + " name '" + name + "'");
}

// The text of `p` with [section] key set to value.
std::string Edited(const Parsed& p, const std::string& section, const std::string& key,
                   const std::string& value) {
    const std::string& t = p.text;
    const std::string v = EncodeValue(value);
    const int64_t si = p.FindSection(section);
    if (si >= 0) {
        if (const KeyLine* line = p.Find(section, key))
            return t.substr(0, line->rawBegin) + v + t.substr(line->rawEnd);
        const Section& sec = p.sections[static_cast<size_t>(si)];
        std::string added = sec.needsBreak ? p.lineBreak : std::string();
        added += key + "=" + v + p.lineBreak;
        return t.substr(0, sec.insertAt) + added + t.substr(sec.insertAt);
    }
    std::string out = t;
    // A file without a final break gets one first, so the new header starts a line of its own.
    if (!p.endsWithBreak) out += p.lineBreak;
    out += "[" + section + "]" + p.lineBreak + key + "=" + v + p.lineBreak;
    return out;
}


}  // namespace initext
