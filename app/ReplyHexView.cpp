// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReplyHexView.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <string>

#include "app/QtText.h"
#include "sysex/CheckByte.h"
#include "sysex/SysExDump.h"

namespace {
// Bytes per dump line: a byte offset splits into dump line (offset / 16) and slot on it (offset %
// 16).
constexpr int kPerLine = 16;
// In a dump line the bytes stand as "XX " with one more blank after the
// eighth, then " |" and the ASCII column.
constexpr int kHexWidth = kPerLine * 3 + 1;
constexpr int kAsciiGap = 2;

// Three columns per byte, plus one from slot 8 on: slot 7 gives hexStart + 21, slot 8 gives
// hexStart + 25.
int HexColumn(int hexStart, int k) {
    return hexStart + 3 * k + (k >= kPerLine / 2 ? 1 : 0);
}
}  // namespace

TReplyHexView::TReplyHexView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::Monospace);
    setFont(fixed);
}

// Text and layout_ are rebuilt together so each entry's line numbers match the document's blocks;
// the name field set before stays and is marked again.
void TReplyHexView::SetBlocks(const std::vector<std::vector<uint8_t>>& blocks) {
    blocks_ = blocks;
    layout_.clear();
    QStringList lines;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const std::vector<uint8_t>& block = blocks_[b];
        // The blank separator line is why headerLine and firstLine are read from lines.size() only
        // after it.
        if (b > 0) lines << QString();
        BlockLayout l;
        l.headerLine = static_cast<int>(lines.size());
        lines << tr("Block %1 of %2, %3 bytes (offsets from F0): %4")
                     .arg(b + 1)
                     .arg(blocks_.size())
                     .arg(block.size())
                     .arg(ToQt(DescribeCheckByte(CheckReplyCheckByte(block))));
        l.firstLine = static_cast<int>(lines.size());
        l.size = block.size();
        const std::vector<std::string> dump = HexDumpLines(block);
        // An empty block has no dump lines: its columns and size stay 0, so PositionOf rejects
        // every byte of it and ByteAt finds no line of it.
        if (!dump.empty()) {
            // The offset stands right-aligned, then two blanks.
            const std::string& first = dump.front();
            // Past the leading blanks of the right-aligned offset, the first two blanks after its
            // digits end the offset.
            const size_t digits = first.find_first_not_of(' ');
            l.hexStart = static_cast<int>(first.find("  ", digits) + 2);
            l.asciiStart = l.hexStart + kHexWidth + kAsciiGap;
        }
        for (const std::string& line : dump) lines << QString::fromLatin1(line.c_str());
        layout_.push_back(l);
    }
    setPlainText(lines.join('\n'));
    Highlight();
}

void TReplyHexView::SetNameField(int block, int start, int size) {
    nameBlock_ = block;
    nameStart_ = start;
    nameSize_ = size;
    Highlight();
}

// Byte 20 lies on the dump's second line in slot 4: hex digits at hexStart + 12, character at
// asciiStart + 4.
int TReplyHexView::PositionOf(int block, size_t byte, bool ascii) const {
    if (block < 1 || block > static_cast<int>(layout_.size())) return -1;
    const BlockLayout& l = layout_[static_cast<size_t>(block - 1)];
    if (byte >= l.size) return -1;
    const QTextBlock line =
        document()->findBlockByNumber(l.firstLine + static_cast<int>(byte / kPerLine));
    if (!line.isValid()) return -1;
    const int k = static_cast<int>(byte % kPerLine);
    return line.position() + (ascii ? l.asciiStart + k : HexColumn(l.hexStart, k));
}

std::optional<TReplyHexView::ByteRef> TReplyHexView::ByteAt(int position, bool first) const {
    const QTextBlock line = document()->findBlock(position);
    if (!line.isValid()) return std::nullopt;
    const int number = line.blockNumber();
    const int column = position - line.position();
    for (size_t b = 0; b < layout_.size(); ++b) {
        const BlockLayout& l = layout_[b];
        // Dump lines of the block, rounded up: 20 bytes take 2.
        const int lines = static_cast<int>((l.size + kPerLine - 1) / kPerLine);
        if (number < l.firstLine || number >= l.firstLine + lines) continue;
        int k = 0;
        // A column in the ASCII column gives its slot, capped at 15; a column in the offset counts
        // as slot 0.
        if (column >= l.asciiStart) {
            k = std::min(column - l.asciiStart, kPerLine - 1);
        } else if (column < l.hexStart) {
            k = 0;
        } else {
            int c = column - l.hexStart;
            // This takes out the extra blank after slot 7: c = 25 (byte 8's first digit) becomes
            // 24, slot 8, and the extra blank, c = 24, also gives slot 8.
            if (c >= 3 * (kPerLine / 2)) c = std::max(3 * (kPerLine / 2), c - 1);
            k = std::min(c / 3, kPerLine - 1);
            // With first, c = 2 (the blank after byte 0) moves to slot 1, so a selection starting
            // on a blank begins at the next byte.
            if (first && c % 3 == 2 && k < kPerLine - 1) ++k;  // the blank after a byte
        }
        const size_t byte =
            static_cast<size_t>(number - l.firstLine) * kPerLine + static_cast<size_t>(k);
        if (byte >= l.size) return ByteRef{static_cast<int>(b) + 1, l.size - 1};
        return ByteRef{static_cast<int>(b) + 1, byte};
    }
    return std::nullopt;
}

void TReplyHexView::ReportSelection() {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return;
    const std::optional<ByteRef> from = ByteAt(cursor.selectionStart(), true);
    // selectionEnd is one past the last selected character; with first false a blank there counts
    // toward the byte before it.
    const std::optional<ByteRef> to = ByteAt(cursor.selectionEnd() - 1, false);
    // A selection spanning two blocks or touching a header or blank line reports nothing.
    if (!from || !to || from->block != to->block || to->byte < from->byte) return;
    emit bytesSelected(from->block, static_cast<int>(from->byte),
                       static_cast<int>(to->byte - from->byte + 1));
}

void TReplyHexView::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    // The base class runs first so the cursor holds the finished selection.
    if (event->button() == Qt::LeftButton) ReportSelection();
}

void TReplyHexView::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    // Only releases with Shift held report a selection; other keys report nothing.
    if (event->modifiers() & Qt::ShiftModifier) ReportSelection();
}

// Every mark is rebuilt from blocks_ and the name field and replaces the old ones, so this runs
// after either changes.
void TReplyHexView::Highlight() {
    QList<QTextEdit::ExtraSelection> marks;
    auto mark = [&](int block, size_t byte, const QTextCharFormat& format) {
        for (bool ascii : {false, true}) {
            const int at = PositionOf(block, byte, ascii);
            // A byte that is not there marks neither column; a name field running past its block's
            // end marks only the bytes that exist.
            if (at < 0) return;
            QTextEdit::ExtraSelection s;
            s.cursor = QTextCursor(document());
            s.cursor.setPosition(at);
            s.cursor.setPosition(at + (ascii ? 1 : 2), QTextCursor::KeepAnchor);
            s.format = format;
            marks << s;
        }
    };

    QTextCharFormat run;  // bytes a name line would keep
    run.setForeground(QColor(0, 0, 160));
    run.setFontWeight(QFont::Bold);
    QTextCharFormat right, wrong;  // the check byte
    right.setBackground(QColor(200, 240, 200));
    wrong.setBackground(QColor(255, 190, 190));
    QTextCharFormat name;  // the model's name field
    name.setBackground(QColor(255, 230, 0));
    name.setForeground(Qt::black);
    name.setFontWeight(QFont::Bold);

    for (size_t b = 0; b < blocks_.size(); ++b) {
        const int block = static_cast<int>(b) + 1;
        for (const PrintableRun& r : PrintableRuns(blocks_[b]))
            for (size_t k = r.start; k < r.start + r.length; ++k) mark(block, k, run);
        const CheckByteVerdict check = CheckReplyCheckByte(blocks_[b]);
        if (check.Known()) mark(block, check.position, check.Right() ? right : wrong);
    }
    // Zero size or a negative start marks nothing; an unknown block leaves PositionOf returning
    // -1.
    if (nameSize_ > 0 && nameStart_ >= 0)
        for (int k = nameStart_; k < nameStart_ + nameSize_; ++k)
            mark(nameBlock_, static_cast<size_t>(k), name);
    setExtraSelections(marks);
}
