// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/VirtualInstrument.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "sysex/CheckByte.h"

namespace {

// Longest reply block the instrument builds; name or category positions beyond
// it are left out of the block.
constexpr size_t kMaxBlockSize = 1u << 20;
// Most blocks, and most bytes, of one answer: a model asking for more (a
// NumSysexBlocks of millions) gets no more than this, not all of memory.
constexpr size_t kMaxAnswerBlocks = 1024;
// Only per-patch replies use this limit. Their block count is cut so that blocks × block length
// stays near it; a block of 33 bytes would allow 508400 blocks, so kMaxAnswerBlocks binds first.
constexpr size_t kMaxAnswerBytes = 16u << 20;

// Roland-style data set header for the reply blocks: F0 41 10 00 00 25 12.
constexpr uint8_t kReplyHeader[] = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x25, 0x12};

// A universal non-realtime message no patch-name request asks for.
const std::vector<uint8_t> kUnrelatedSysEx = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x41, 0x10,
                                              0x00, 0x00, 0x25, 0x01, 0x00, 0x00, 0xF7};

// The instrument's device ID, as its Identity Reply carries it.
constexpr uint8_t kDeviceId = 0x10;

// Exactly six bytes: the Identity Request of the MIDI standard, addressed either to all devices
// (7F) or to kDeviceId. A longer or shorter message never matches.
bool IsIdentityRequest(const std::vector<uint8_t>& m) {
    return m.size() == 6 && m[0] == 0xF0 && m[1] == 0x7E && (m[2] == 0x7F || m[2] == kDeviceId) &&
           m[3] == 0x06 && m[4] == 0x01 && m[5] == 0xF7;
}

// A SysEx data byte must stay below 0x80, so any other character of a name is sent as '?'.
uint8_t DataByte(uint8_t c) {
    return c < 0x80 ? c : static_cast<uint8_t>('?');
}

// Resizes a block to `length` bytes (at least F0 F7), filling with data bytes
// and keeping the F7 at the end.
void FitBlock(std::vector<uint8_t>& block, size_t length) {
    // Precondition: block is not empty and its last byte is the F7. Lengths below 2 become 2,
    // leaving just F0 F7. For example, a 20-byte block fitted to 10 drops its F7, is cut to its
    // first 9 bytes and gets the F7 back. A block fitted to 30 is padded with zeros before the F7.
    length = std::max<size_t>(length, 2);
    block.pop_back();  // the F7
    block.resize(length - 1, 0x00);
    block.push_back(0xF7);
}

}  // namespace

// 128 names. A per-patch reply picks names[p % 128], so program 130 shows "Bright Piano".
const std::vector<std::string>& DemoPatchNames() {
    static const std::vector<std::string> names = {
        "Grand Piano",  "Bright Piano", "Stage EP",     "Tine EP",      "Wurly",
        "Clavinet",     "Harpsichord",  "Celesta",      "Glockenspiel", "Music Box",
        "Vibraphone",   "Marimba",      "Xylophone",    "Tubular Bell", "Dulcimer",
        "Drawbar Org",  "Perc Organ",   "Rock Organ",   "Church Organ", "Reed Organ",
        "Accordion",    "Harmonica",    "Bandoneon",    "Nylon Guitar", "Steel Guitar",
        "Jazz Guitar",  "Clean Gtr",    "Muted Gtr",    "Overdrive",    "Distortion",
        "Harmonics",    "Acoustic Bs",  "Finger Bass",  "Pick Bass",    "Fretless",
        "Slap Bass",    "Synth Bass 1", "Synth Bass 2", "Acid Bass",    "Violin",
        "Viola",        "Cello",        "Contrabass",   "Tremolo Str",  "Pizzicato",
        "Harp",         "Timpani",      "Strings",      "Slow Strings", "Syn Strings",
        "Analog Str",   "Choir Aahs",   "Voice Oohs",   "Synth Voice",  "Orch Hit",
        "Trumpet",      "Trombone",     "Tuba",         "Muted Tpt",    "French Horn",
        "Brass Sect",   "Synth Brass",  "Poly Brass",   "Soprano Sax",  "Alto Sax",
        "Tenor Sax",    "Baritone Sax", "Oboe",         "English Horn", "Bassoon",
        "Clarinet",     "Piccolo",      "Flute",        "Recorder",     "Pan Flute",
        "Bottle Blow",  "Shakuhachi",   "Whistle",      "Ocarina",      "Square Lead",
        "Saw Lead",     "Calliope",     "Chiff Lead",   "Charang",      "Solo Vox",
        "Fifth Lead",   "Bass & Lead",  "New Age Pad",  "Warm Pad",     "Polysynth",
        "Space Choir",  "Bowed Glass",  "Metal Pad",    "Halo Pad",     "Sweep Pad",
        "Ice Rain",     "Soundtrack",   "Crystal",      "Atmosphere",   "Brightness",
        "Goblins",      "Echo Drops",   "Star Theme",   "Sitar",        "Banjo",
        "Shamisen",     "Koto",         "Kalimba",      "Bagpipe",      "Fiddle",
        "Shanai",       "Tinkle Bell",  "Agogo",        "Steel Drums",  "Woodblock",
        "Taiko Drum",   "Melodic Tom",  "Synth Drum",   "Reverse Cym",  "Fret Noise",
        "Breath Noise", "Seashore",     "Bird Tweet",   "Telephone",    "Helicopter",
        "Applause",     "Gunshot",      "Standard Kit",
    };
    return names;
}

const std::vector<uint8_t>& VirtualInstrumentIdentityReply() {
    static const std::vector<uint8_t> reply = {0xF0, 0x7E, kDeviceId, 0x06, 0x02, 0x7D, 0x50, 0x53,
                                               0x01, 0x00, 0x00,      0x01, 0x00, 0x00, 0xF7};
    return reply;
}

// Splits a byte stream into F0 ... F7 messages, each kept with both ends. Empty input gives an
// empty list. Any byte outside a message other than F0 throws, as does any status byte (0x80 or
// above) inside one, a real-time byte included. Reported byte positions count from 0.
std::vector<std::vector<uint8_t>> SplitSysExMessages(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> messages;
    std::vector<uint8_t> current;
    bool inMessage = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (!inMessage) {
            if (b != 0xF0)
                throw std::runtime_error("Byte " + std::to_string(i) +
                                         " of the SysEx file lies outside an F0 ... F7 message");
            inMessage = true;
            current.assign(1, b);
        } else if (b == 0xF7) {
            current.push_back(b);
            messages.push_back(std::move(current));
            current.clear();
            inMessage = false;
        } else if (b >= 0x80) {
            throw std::runtime_error("Byte " + std::to_string(i) +
                                     " of the SysEx file interrupts an unterminated message");
        } else {
            current.push_back(b);
        }
    }
    if (inMessage) throw std::runtime_error("The SysEx file ends inside an unterminated message");
    return messages;
}

// The state of one virtual instrument. Receive and PressDumpButton turn what arrives into timed
// jobs under mutex, and the worker thread (Run) sends each job through the sender once it is due.
struct VirtualInstrument::Impl {
    struct Job {
        std::chrono::steady_clock::time_point due;
        std::vector<std::vector<uint8_t>> messages;
    };

    explicit Impl(InstrumentModel m) : model(std::move(m)) {
        // Clamped so that a per-patch reply and a replay answer always hold at least one block.
        if (model.numSysexBlocks < 1) model.numSysexBlocks = 1;
    }

    InstrumentModel model;

    // The sender is called outside this lock. A sender that hands a message straight back to
    // Receive therefore does not block on a mutex its own thread holds.
    mutable std::mutex mutex;  // everything below except the sender
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::chrono::microseconds latency{0};
    bool replay = false;
    std::vector<std::vector<uint8_t>> replayMessages;
    // A request number counted from 0; from that request on nothing is answered. -1 leaves every
    // request answered.
    int silentFrom = -1;
    bool answerTwice = false;
    bool unrelatedSysEx = false;
    int blockLength = 0;
    // Request number mapped to the fault applied to its answer and that fault's delay.
    std::map<int, std::pair<VirtualInstrument::AnswerFault, std::chrono::milliseconds>> faults;
    std::map<int, int> lostBlocks;  // request number -> the block of its answer lost
    std::vector<std::vector<uint8_t>> held;  // an answer held for the next one
    int holdFrom = -1;                         // HoldAnswersFrom
    std::vector<std::vector<std::vector<uint8_t>>> waiting;  // answers held until released
    // The program change, counted from 0, that is ignored as if lost on the way. -1 loses none.
    int lostProgramChange = -1;
    int programChanges = 0;
    VirtualInstrument::LineNoise noise = VirtualInstrument::LineNoise::kNone;
    std::vector<std::vector<uint8_t>> received;
    int program = 0;
    // Answers handed out so far, also counting those to program changes and the dump button. The
    // next answer gets this number.
    int requests = 0;

    // Held while the sender runs, so SetSender never races a reply in flight.
    std::mutex senderMutex;
    Sender sender;

    std::thread worker;

    // One field of the instrument's behaviour, set under the lock.
    template <class T, class V>
    void Set(T Impl::*field, V&& value) {
        std::lock_guard<std::mutex> g(mutex);
        this->*field = std::forward<V>(value);
    }

    // An instrument with no names of its own answers with the demo list.
    const std::vector<std::string>& Names() const {
        return model.names.empty() ? DemoPatchNames() : model.names;
    }

    // A dump answer: numSysexBlocks blocks of the names in turn.
    std::vector<std::vector<uint8_t>> DumpReply() const {
        // Each dump block holds namesPerBlock names, stride bytes apart, in an unpacked memory
        // that is packed into the block. Negative layout values count as 0; namesPerBlock below 1
        // counts as 1.
        const TDumpLayout& l = *model.dump;
        const size_t n = static_cast<size_t>(std::max(l.namesPerBlock, 1));
        const size_t stride = static_cast<size_t>(std::max(l.nameStride, 0));
        const size_t nameStart = static_cast<size_t>(std::max(l.nameStartPos, 0));
        const size_t nameSize = static_cast<size_t>(std::max(l.nameSize, 0));
        // The memory must reach the last name, the last category byte and the unpacked data size.
        // For example, 4 names with stride 16, name start 2 and size 10 need 3×16+2+10 = 60 bytes;
        // a catPos of 12 raises this to 61. The memory is capped at a quarter of kMaxBlockSize.
        size_t memorySize = (n - 1) * stride + nameStart + nameSize;
        if (l.catPos >= 0) memorySize = std::max(memorySize, (n - 1) * stride + l.catPos + 1);
        if (l.dataSize > 0)
            memorySize = std::max(memorySize, UnpackedSize(l.packing, static_cast<size_t>(l.dataSize)));
        memorySize = std::min(memorySize, kMaxBlockSize / 4);
        const size_t header = static_cast<size_t>(std::max(l.dataStart, 1));
        const auto& names = Names();
        const size_t count = std::min(static_cast<size_t>(model.numSysexBlocks), kMaxAnswerBlocks);
        std::vector<std::vector<uint8_t>> blocks;
        for (size_t b = 0; b < count; ++b) {
            std::vector<uint8_t> memory(memorySize);
            // Filler bytes stay below 100, so they are valid data bytes. Adding b makes
            // consecutive blocks differ.
            for (size_t i = 0; i < memorySize; ++i) memory[i] = static_cast<uint8_t>((i * 7 + b) % 100);
            for (size_t k = 0; k < n; ++k) {
                // Names continue across blocks: with 4 names per block, slot 2 of block 1 holds
                // name 6. A name shorter than nameSize is padded with spaces before the charset
                // conversion.
                const size_t p = b * n + k;
                const std::string name = names.empty() ? std::string() : names[p % names.size()];
                for (size_t i = 0; i < nameSize; ++i) {
                    const size_t at = k * stride + nameStart + i;
                    if (at >= memorySize) break;
                    const uint8_t c = i < name.size() ? DataByte(static_cast<uint8_t>(name[i])) : ' ';
                    memory[at] = AsciiToCharset(l.charset, c);
                }
                // Without categories of its own, the category is the name's index modulo 8.
                if (l.catPos >= 0 && k * stride + static_cast<size_t>(l.catPos) < memorySize)
                    memory[k * stride + static_cast<size_t>(l.catPos)] =
                        model.categories.empty()
                            ? static_cast<uint8_t>(p % 8)
                            : static_cast<uint8_t>(model.categories[p % model.categories.size()] & 0x7F);
            }
            // The header is at least the F0. Header bytes 1 up to dataStart - 1 come from
            // dumpHeader masked to 7 bits; those dumpHeader lacks stay 0.
            std::vector<uint8_t> block(header, 0x00);
            block[0] = 0xF0;
            for (size_t i = 1; i < header && i < model.dumpHeader.size(); ++i)
                block[i] = model.dumpHeader[i] & 0x7F;
            const std::vector<uint8_t> packed = Pack(l.packing, memory);
            block.insert(block.end(), packed.begin(), packed.end());
            // A zero placeholder is written first, so the block already has its final shape when
            // its check byte is worked out.
            block.push_back(0x00);  // the check byte
            block.push_back(0xF7);
            const CheckByteVerdict v = CheckReplyCheckByte(block);
            // When CheckReplyCheckByte knows the check byte this block needs, that value is
            // written. Otherwise CheckByteFor works it out over the packed data, from the end of
            // the header up to the check byte.
            block[block.size() - 2] =
                v.Known() ? v.expected
                          : CheckByteFor(block.data() + header, block.data() + block.size() - 2);
            blocks.push_back(std::move(block));
        }
        return blocks;
    }

    std::vector<std::vector<uint8_t>> Reply(int program) const {
        if (model.dump) return DumpReply();
        // A negative program is taken by its magnitude, so -3 picks the same name and category as
        // 3.
        const size_t p =
            static_cast<size_t>(program < 0 ? -static_cast<int64_t>(program) : program);
        const size_t nameEnd =
            model.nameStartPos >= 0 && model.nameSize > 0
                ? static_cast<size_t>(model.nameStartPos) + static_cast<size_t>(model.nameSize)
                : 0;
        const size_t catEnd = model.catPos >= 0 ? static_cast<size_t>(model.catPos) + 1 : 0;
        // The data part holds the header, the name field and the category byte; a
        // Roland check byte and F7 follow.
        size_t length = std::max({sizeof kReplyHeader, nameEnd, catEnd}) + 2;
        length = std::min(length, kMaxBlockSize);

        const auto& names = Names();
        std::string name = names.empty() ? std::string() : names[p % names.size()];
        uint8_t category = 0;
        if (model.categories.empty())
            category = static_cast<uint8_t>(p % 8);
        else
            category = model.categories[p % model.categories.size()];
        category &= 0x7F;

        const size_t count = std::min({static_cast<size_t>(model.numSysexBlocks), kMaxAnswerBlocks,
                                       std::max<size_t>(1, kMaxAnswerBytes / length)});
        std::vector<std::vector<uint8_t>> blocks;
        // Blocks are numbered from 1 to match nameSyxBlk. Every block gets filler; only the block
        // numbered nameSyxBlk carries the name and category.
        for (int b = 1; static_cast<size_t>(b) <= count; ++b) {
            std::vector<uint8_t> block(length, 0);
            std::copy(std::begin(kReplyHeader), std::end(kReplyHeader), block.begin());
            for (size_t i = sizeof kReplyHeader; i + 1 < length; ++i)
                block[i] = static_cast<uint8_t>((i + static_cast<size_t>(b) * 16) & 0x7F);
            if (b == model.nameSyxBlk) {
                for (size_t k = 0; nameEnd > 0 && k < static_cast<size_t>(model.nameSize); ++k) {
                    const size_t pos = static_cast<size_t>(model.nameStartPos) + k;
                    // A name byte never lands on the final F7, and position 0 keeps the F0. A name
                    // byte on the check byte's position is overwritten by the sum below.
                    if (pos + 1 >= length) break;  // the framing stays
                    if (pos == 0) continue;
                    block[pos] = k < name.size() ? DataByte(static_cast<uint8_t>(name[k])) : ' ';
                }
                // The category is written only at a position after the F0 and before the F7.
                if (catEnd > 0 && model.catPos > 0 &&
                    static_cast<size_t>(model.catPos) + 1 < length)
                    block[static_cast<size_t>(model.catPos)] = category;
            }
            // The bytes after the command byte and the check byte sum to 0 modulo 128.
            unsigned sum = 0;
            // The sum runs from the byte after the header to the byte before the check byte. For
            // example, a sum of 300 leaves 300 % 128 = 44, so the check byte is 84, and 300 + 84 =
            // 384 = 3 × 128.
            for (size_t i = sizeof kReplyHeader; i + 2 < length; ++i) sum += block[i];
            if (length > sizeof kReplyHeader + 1)
                block[length - 2] = static_cast<uint8_t>((128 - sum % 128) % 128);
            block[length - 1] = 0xF7;
            blocks.push_back(std::move(block));
        }
        return blocks;
    }

    // Called with `mutex` held: queues messages to be sent at `due`, after
    // every job due no later.
    void Queue(std::chrono::steady_clock::time_point due,
               std::vector<std::vector<uint8_t>> messages) {
        // Inserted before the first job due later, so jobs due at the same time go out in the
        // order they were queued.
        auto at = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.due > due; });
        jobs.insert(at, Job{due, std::move(messages)});
    }

    // Called with `mutex` held: answers the request just counted (number k)
    // as its fault switch says.  False when nothing is sent.
    bool QueueAnswer(int k, std::vector<std::vector<uint8_t>> answer) {
        using Fault = VirtualInstrument::AnswerFault;
        const auto due = std::chrono::steady_clock::now() + latency;
        const auto fault = faults.find(k);
        if (answer.empty()) return false;
        // From holdFrom on, answers wait in order for ReleaseAnswers, whatever fault their request
        // has.
        if (holdFrom >= 0 && k >= holdFrom) {
            waiting.push_back(std::move(answer));
            return false;
        }
        if (fault == faults.end()) {
            Queue(due, std::move(answer));
            // A held answer is queued after this one at the same time, so the two arrive in
            // swapped order.
            if (!held.empty()) Queue(due, std::exchange(held, {}));
            return true;
        }
        const auto [kind, delay] = fault->second;
        if (kind == Fault::kDropped) return false;
        if (kind == Fault::kHeldForTheNext) {
            held = std::move(answer);
            return false;
        }
        // kRepeatedLate sends the answer now and again after delay. Any other fault except
        // kDropped and kHeldForTheNext sends it only once, delay late.
        if (kind == Fault::kRepeatedLate) Queue(due, answer);
        Queue(due + delay, std::move(answer));
        return true;
    }

    // Called with `mutex` held: what one request is answered with.
    std::vector<std::vector<uint8_t>> Answer() {
        // k counts every answer asked for from 0, including those to program changes and the dump
        // button, and silentFrom is compared against it.
        const int k = requests++;
        if (silentFrom >= 0 && k >= silentFrom) return {};
        std::vector<std::vector<uint8_t>> blocks;
        if (replay) {
            const size_t n = static_cast<size_t>(model.numSysexBlocks);
            // Replay gives request k the recorded messages k×n up to k×n+n-1. With n = 2, request
            // 1 gets messages 2 and 3. A request past the recording gets nothing.
            const size_t first = static_cast<size_t>(k) * n;
            for (size_t i = first; i < first + n && i < replayMessages.size(); ++i)
                blocks.push_back(replayMessages[i]);
            if (blocks.empty()) return {};
        } else {
            blocks = Reply(program);
        }
        if (blockLength > 0)
            for (auto& block : blocks) FitBlock(block, static_cast<size_t>(blockLength));
        // The lost block's index counts from 0 among the blocks, after fitting. An index outside
        // the answer loses nothing.
        if (const auto lost = lostBlocks.find(k);
            lost != lostBlocks.end() && lost->second >= 0 &&
            static_cast<size_t>(lost->second) < blocks.size())
            blocks.erase(blocks.begin() + lost->second);
        std::vector<std::vector<uint8_t>> out;
        AddNoise(blocks, out);
        if (unrelatedSysEx) out.push_back(kUnrelatedSysEx);
        // Send order: the line noise, then the unrelated message, then the answer, then, with
        // answerTwice, the whole answer again.
        out.insert(out.end(), blocks.begin(), blocks.end());
        if (answerTwice) out.insert(out.end(), blocks.begin(), blocks.end());
        return out;
    }

    // Called with `mutex` held: the line noise switched on, into out (before
    // the answer) and into the blocks.
    void AddNoise(std::vector<std::vector<uint8_t>>& blocks,
                  std::vector<std::vector<uint8_t>>& out) const {
        using Noise = VirtualInstrument::LineNoise;
        if (noise == Noise::kStrayBytes) out.push_back({0x12, 0x34, 0x56, 0x78});
        if (noise == Noise::kUnterminated && !blocks.empty()) {
            const std::vector<uint8_t>& first = blocks.front();
            // Half the first block, at least its F0, with no F7, sent ahead of the complete
            // answer.
            out.emplace_back(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::max<size_t>(1, first.size() / 2)));
        }
        // A timing clock byte (F8) is placed at index 3 of each block longer than 2 bytes, or just
        // before the F7 of a 3-byte block.
        if (noise == Noise::kRealTimeInside)
            for (auto& block : blocks)
                if (block.size() > 2)
                    block.insert(block.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min<size_t>(3, block.size() - 1)),
                                 0xF8);
    }

    void Run() {
        std::unique_lock<std::mutex> lk(mutex);
        for (;;) {
            if (stopping) return;
            if (jobs.empty()) {
                wake.wait(lk);
                continue;
            }
            // It waits until the earliest job is due. A job queued with an earlier time wakes it
            // through notify, so the front is checked again.
            if (std::chrono::steady_clock::now() < jobs.front().due) {
                wake.wait_until(lk, jobs.front().due);
                continue;
            }
            Job job = std::move(jobs.front());
            jobs.pop_front();
            // The mutex is released while sending, so Receive and the setters go on meanwhile.
            // senderMutex keeps SetSender from replacing the sender during a send, and a job due
            // with no sender set is dropped.
            lk.unlock();
            {
                std::lock_guard<std::mutex> g(senderMutex);
                if (sender)
                    for (const auto& message : job.messages) sender(message);
            }
            lk.lock();
        }
    }
};

VirtualInstrument::VirtualInstrument(InstrumentModel model)
    : impl_(std::make_unique<Impl>(std::move(model))) {
    // Started only after impl_ is built, so the thread never sees a partial Impl.
    impl_->worker = std::thread([this] { impl_->Run(); });
}

VirtualInstrument::~VirtualInstrument() {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // Queued answers not yet sent are dropped, and Receive and PressDumpButton do nothing from
        // now on.
        impl_->stopping = true;
        impl_->jobs.clear();
    }
    impl_->wake.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
}

void VirtualInstrument::SetSender(Sender sender) {
    std::lock_guard<std::mutex> g(impl_->senderMutex);
    impl_->sender = std::move(sender);
}

void VirtualInstrument::SetLatency(std::chrono::microseconds latency) {
    impl_->Set(&Impl::latency, latency);
}

void VirtualInstrument::SetReplay(std::vector<std::vector<uint8_t>> messages) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->replay = true;
    impl_->replayMessages = std::move(messages);
}

void VirtualInstrument::SetSilentFrom(int requestNumber) {
    impl_->Set(&Impl::silentFrom, requestNumber);
}

void VirtualInstrument::SetAnswerTwice(bool on) {
    impl_->Set(&Impl::answerTwice, on);
}

void VirtualInstrument::SetSendUnrelatedSysEx(bool on) {
    impl_->Set(&Impl::unrelatedSysEx, on);
}

void VirtualInstrument::SetBlockLength(int bytes) {
    impl_->Set(&Impl::blockLength, bytes);
}

void VirtualInstrument::SetAnswerFault(int requestNumber, AnswerFault fault,
                                       std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->faults[requestNumber] = {fault, delay};
}

void VirtualInstrument::LoseBlock(int requestNumber, int block) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->lostBlocks[requestNumber] = block;
}

void VirtualInstrument::HoldAnswersFrom(int requestNumber) {
    impl_->Set(&Impl::holdFrom, requestNumber);
}

// Queues every waiting answer in its original order at the current latency, and stops holding
// later answers.
void VirtualInstrument::ReleaseAnswers() {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->holdFrom = -1;
        for (auto& answer : impl_->waiting)
            impl_->Queue(std::chrono::steady_clock::now() + impl_->latency, std::move(answer));
        impl_->waiting.clear();
    }
    impl_->wake.notify_all();
}

void VirtualInstrument::LoseProgramChange(int number) {
    impl_->Set(&Impl::lostProgramChange, number);
}

void VirtualInstrument::SetLineNoise(LineNoise noise) {
    impl_->Set(&Impl::noise, noise);
}

void VirtualInstrument::Receive(const uint8_t* data, size_t size) {
    // A null or empty message is ignored and not recorded.
    if (data == nullptr || size == 0) return;
    std::vector<uint8_t> message(data, data + size);
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        if (impl_->stopping) return;
        const bool programChange = (data[0] & 0xF0) == 0xC0 && size >= 2;
        // Program changes are counted from 0. The lost one leaves the program unchanged, gets no
        // answer and is not recorded in received.
        if (programChange && impl_->programChanges++ == impl_->lostProgramChange) return;
        if (programChange) {
            impl_->program = data[1];
            // A negative dumpAfterProgramChange switches the dump off. The dump counts as an
            // answer, as a request would, but skips faults and holding.
            if (impl_->model.dumpAfterProgramChange.count() >= 0) {
                auto answer = impl_->Answer();
                if (!answer.empty()) {
                    impl_->Queue(
                        std::chrono::steady_clock::now() + impl_->model.dumpAfterProgramChange,
                        std::move(answer));
                    queued = true;
                }
            }
        } else if (data[0] == 0xF0 && message == impl_->model.request) {
            // The number the next answer gets, taken before Answer counts it, so faults and holds
            // are keyed by the same request number.
            const int k = impl_->requests;
            queued = impl_->QueueAnswer(k, impl_->Answer());
        } else if (IsIdentityRequest(message)) {
            impl_->Queue(std::chrono::steady_clock::now() + impl_->latency,
                         {VirtualInstrumentIdentityReply()});
            queued = true;
        }
        // Every message that reaches here is recorded, requests and unknown messages alike.
        impl_->received.push_back(std::move(message));
    }
    // The notification is sent outside the lock, only when a job was queued.
    if (queued) impl_->wake.notify_all();
}

void VirtualInstrument::PressDumpButton() {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        if (impl_->stopping) return;
        // A dump as if requested: it counts as an answer and obeys silentFrom, but skips faults
        // and holding.
        auto answer = impl_->Answer();
        if (answer.empty()) return;
        impl_->Queue(std::chrono::steady_clock::now() + impl_->latency, std::move(answer));
    }
    impl_->wake.notify_all();
}

std::vector<std::vector<uint8_t>> VirtualInstrument::Received() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->received;
}

void VirtualInstrument::ClearReceived() {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->received.clear();
}

int VirtualInstrument::CurrentProgram() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->program;
}

int VirtualInstrument::RequestsSeen() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->requests;
}

std::vector<std::vector<uint8_t>> VirtualInstrument::ReplyFor(int program) const {
    // Reply reads only model, which nothing changes after construction, so no lock is taken.
    return impl_->Reply(program);
}
