// The text list: an ordered list of texts, unsorted, repeats kept.
//
// Texts are stored back to back in large blocks, with one 32-bit end offset
// per text, so a list of millions of short texts costs its text bytes plus
// 4 bytes per text, and appending never moves a text once written. A block
// holds its characters from the front and the end offsets from the back, so
// one allocation serves both, whatever the texts' lengths. Large blocks lie
// in huge pages where the system offers them (fewer page faults, cheaper
// release); elsewhere they are ordinary memory. Every block is claimed
// through the memory check before it is allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace rtl {

class TStringList {
  public:
    // The most one block claims; a list's last block may stand that much
    // beyond its texts.
    static constexpr std::size_t kLargestBlockBytes = 32u << 20;

    TStringList() = default;
    ~TStringList();
    TStringList(TStringList&& other) noexcept;
    TStringList& operator=(TStringList&& other) noexcept;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Number of texts; never more than 2^31 - 1.
    int Count() const noexcept { return count_; }

    // Appends `text` at the end. Raises EOutOfMemory when the memory check
    // refuses a new block or the count would pass 2^31 - 1; the list is then
    // unchanged. Amortised cost: one copy of the text.
    void Add(std::string_view text) {
        if (static_cast<std::size_t>(reinterpret_cast<char*>(ends_) - next_) <
                text.size() + sizeof(std::uint32_t) + kReadAhead ||
            count_ == kMaxCount)
            AddBlock(text.size());
        std::memcpy(next_, text.data(), text.size());
        next_ += text.size();
        *--ends_ = static_cast<std::uint32_t>(next_ - blocks_.back().chars);
        ++count_;
    }

    // Like Add, for a text in a buffer that can be read kPaddedCopy characters
    // from text.data() on, however short the text: a short text is then
    // copied in one fixed-size move instead of a call of memcpy.
    static constexpr std::size_t kPaddedCopy = 32;
    void AddPadded(std::string_view text) {
        if (text.size() > kPaddedCopy ||
            static_cast<std::size_t>(reinterpret_cast<char*>(ends_) - next_) <
                kPaddedCopy + kReadAhead + sizeof(std::uint32_t) ||
            count_ == kMaxCount) {
            Add(text);
            return;
        }
        std::memcpy(next_, text.data(), kPaddedCopy);
        next_ += text.size();
        *--ends_ = static_cast<std::uint32_t>(next_ - blocks_.back().chars);
        ++count_;
    }

    // The text at 0-based `index`; valid until the list is changed or
    // released. Raises EArgumentError for an index outside 0 .. Count() - 1.
    // Cost: a binary search over the blocks.
    std::string_view operator[](int index) const;

    // Calls visit(text) for every text in order: the linear way through a list.
    template <class Visit> void ForEach(Visit&& visit) const {
        ForEachInBlocks(0, blocks_.size(), visit);
    }

    // The texts lie in blocks of consecutive texts; threads can scan disjoint
    // ranges of blocks at the same time.
    std::size_t BlockCount() const noexcept { return blocks_.size(); }
    // Index of the first text of block `block`; Count() for BlockCount().
    int FirstIndexOfBlock(std::size_t block) const noexcept {
        return block < firstIndex_.size() ? firstIndex_[block] : count_;
    }

    // The texts of one block as they lie in memory: text i (0-based within
    // the block) is chars[End(i - 1) .. End(i)), with End(-1) = 0; the texts
    // follow each other without a gap, and behind the last one kReadAhead
    // more characters can be read (of no particular value), so that a scan
    // may read a few characters past a text. Valid until the list is changed.
    static constexpr std::size_t kReadAhead = 16;
    struct TBlockTexts {
        const char* chars = nullptr;
        const std::uint32_t* top = nullptr; // the offsets lie below it, the first on top
        std::size_t count = 0;
        std::uint32_t End(std::size_t i) const noexcept {
            return top[-1 - static_cast<std::ptrdiff_t>(i)];
        }
        std::uint32_t Begin(std::size_t i) const noexcept { return i == 0 ? 0 : End(i - 1); }
    };
    // Requires block < BlockCount(). Cost O(1).
    TBlockTexts BlockTexts(std::size_t block) const noexcept {
        const Block& b = blocks_[block];
        const std::size_t count =
            block + 1 == blocks_.size() ? static_cast<std::size_t>(b.Top() - ends_) : b.count;
        return {b.chars, b.Top(), count};
    }

    // Calls visit(text) for the texts of blocks `first` to `last` - 1, in order.
    template <class Visit>
    void ForEachInBlocks(std::size_t first, std::size_t last, Visit&& visit) const {
        for (std::size_t b = first; b < last; ++b) {
            const TBlockTexts texts = BlockTexts(b);
            std::uint32_t begin = 0;
            for (std::size_t i = 0; i < texts.count; ++i) {
                const std::uint32_t end = texts.End(i);
                visit(std::string_view(texts.chars + begin, end - begin));
                begin = end;
            }
        }
    }

    // Bytes in use: the texts' characters plus their offsets (the unused end
    // of the last block and spare offsets not counted).
    std::uint64_t UsedBytes() const noexcept {
        std::uint64_t bytes = 0;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const TBlockTexts texts = BlockTexts(b);
            if (texts.count > 0)
                bytes += texts.End(texts.count - 1) + texts.count * sizeof(std::uint32_t);
        }
        return bytes;
    }

    // Removes every text and gives the memory back.
    void Clear() noexcept;

    // Gives back the memory of blocks `first` to `last` - 1 ahead of Clear,
    // so that threads can share the release of a large list: several threads
    // may call it at once for disjoint ranges. Afterwards the list may only
    // be cleared, assigned to or destroyed, which gives back the rest.
    // Requires first <= last <= BlockCount(). Cost: one release per block.
    void ReleaseBlocks(std::size_t first, std::size_t last) noexcept;

    // Moves every text of `other` to the end of this list, in order, without
    // copying the texts; `other` is left empty. Raises EOutOfMemory, with both
    // lists unchanged, when the count would pass 2^31 - 1.
    void AppendList(TStringList&& other);

  private:
    static constexpr int kMaxCount = 2147483647;

    // One allocation of `bytes`: characters from `chars` upwards, end offsets
    // from Top() downwards.
    struct Block {
        char* chars = nullptr;
        std::size_t bytes = 0;
        std::size_t count = 0; // texts, once the block is no longer the last
        bool mapped = false;   // in pages of its own (huge pages where offered)
        // Gives the block's memory back, once; then chars is null.
        void Release() noexcept;
        std::uint32_t* Top() const noexcept {
            return reinterpret_cast<std::uint32_t*>(chars + bytes);
        }
    };

    // Makes room for a text of `length` characters and its offset: starts a
    // new block.
    void AddBlock(std::size_t length);
    // Records the last block's count before another block follows it.
    void CloseLastBlock() noexcept;
    // Takes other's blocks and state and leaves other empty; this list's own
    // blocks must have been released or handed on before.
    void TakeOver(TStringList& other) noexcept;

    std::vector<Block> blocks_;
    std::vector<int> firstIndex_; // index of the first text of each block
    int count_ = 0;
    // The last block's free room: from next_ up to ends_, the lowest offset.
    char* next_ = nullptr;
    std::uint32_t* ends_ = nullptr;
};

} // namespace rtl
