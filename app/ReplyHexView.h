// SPDX-License-Identifier: GPL-3.0-or-later
// The reply blocks of one request as hex dumps (offsets from each block's
// F0, an ASCII column) in a fixed-width font, each under a line with its
// size and check-byte verdict.  Printable runs stand out, the name field is
// highlighted, and a selection made with the mouse (or Shift and the arrow
// keys) inside one block tells which bytes it covers.
#pragma once

#include <QPlainTextEdit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TReplyHexView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TReplyHexView(QWidget* parent = nullptr);

    void SetBlocks(const std::vector<std::vector<uint8_t>>& blocks);
    // The name field: size bytes from start in block (from 1); nothing is
    // highlighted when the block is not there.
    void SetNameField(int block, int start, int size);

    // The text position of a byte's hex digits (ascii false) or of its
    // character in the ASCII column; -1 when there is no such byte.
    int PositionOf(int block, size_t byte, bool ascii) const;

signals:
    // The user selected bytes [start, start + size) of block (from 1).
    void bytesSelected(int block, int start, int size);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct BlockLayout {
        int headerLine = 0;  // the line above the dump
        int firstLine = 0;   // the dump's first line
        size_t size = 0;
        int hexStart = 0;    // column of the first byte's hex digits
        int asciiStart = 0;  // column of the ASCII column's first character
    };
    struct ByteRef {
        int block = 0;  // from 1
        size_t byte = 0;
    };
    // The byte at a text position; first: a position between two bytes
    // belongs to the byte after it, else to the one before.
    std::optional<ByteRef> ByteAt(int position, bool first) const;
    void ReportSelection();
    void Highlight();

    std::vector<std::vector<uint8_t>> blocks_;
    std::vector<BlockLayout> layout_;
    int nameBlock_ = 0, nameStart_ = 0, nameSize_ = 0;
};
