#include "harvest/ReplyPrefix.h"

#include <algorithm>

#include "midi/Midi.h"

std::vector<uint8_t> ReplyPrefixBytes(const std::string& text) {
    if (!IsSysExHexText(text))
        throw EReplyPrefixError("The model's ReplyPrefix '" + text +
                                "' is not SysEx hex text: write hex digit pairs and blanks, "
                                "such as F0 41 10 6A 12");
    TMemoryStream bytes;
    StrToSysExStream(text, bytes);
    return bytes.Bytes();
}

bool BeginsWithPrefix(const TMemoryStream& block, const std::vector<uint8_t>& prefix) {
    return block.Size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), block.Memory());
}

std::string PrefixText(const std::vector<uint8_t>& prefix) {
    TMemoryStream bytes;
    bytes.Write(prefix.data(), prefix.size());
    std::string text = SysExStreamToStr(bytes);
    if (!text.empty()) text.pop_back();  // the blank after the last byte
    return text;
}
