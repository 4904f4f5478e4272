// The text list: an ordered list of texts, unsorted, repeats kept.
//
// Texts are stored back to back in large character blocks, with one 32-bit end
// offset per text, so a list of millions of short texts costs its text bytes
// plus about 4 bytes per text, and appending never moves a text once written.
// Every block is claimed through the memory check before it is allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TStringList {
  public:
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
        if (blocks_.empty() || !blocks_.back().Fits(text.size()) || count_ == kMaxCount)
            AddBlock(text.size());
        blocks_.back().Append(text);
        ++count_;
    }

    // The text at 0-based `index`; valid until the list is changed or
    // released. Raises EArgumentError for an index outside 0 .. Count() - 1.
    // Cost: a binary search over the blocks.
    std::string_view operator[](int index) const;
    std::string Strings(int index) const { return std::string((*this)[index]); }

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
    // Calls visit(text) for the texts of blocks `first` to `last` - 1, in order.
    template <class Visit>
    void ForEachInBlocks(std::size_t first, std::size_t last, Visit&& visit) const {
        for (std::size_t b = first; b < last; ++b) {
            const Block& block = blocks_[b];
            std::uint32_t begin = 0;
            for (const std::uint32_t end : block.ends) {
                visit(std::string_view(block.chars.get() + begin, end - begin));
                begin = end;
            }
        }
    }

    // Bytes in use: the texts' characters plus their offsets (the unused end
    // of the last block and spare offsets not counted).
    std::uint64_t UsedBytes() const noexcept {
        std::uint64_t bytes = 0;
        for (const Block& block : blocks_)
            bytes += block.used + block.ends.size() * sizeof(std::uint32_t);
        return bytes;
    }

    // Removes every text and gives the memory back.
    void Clear() noexcept;

    // Moves every text of `other` to the end of this list, in order, without
    // copying the texts; `other` is left empty. Raises EOutOfMemory, with both
    // lists unchanged, when the count would pass 2^31 - 1.
    void AppendList(TStringList&& other);

  private:
    static constexpr int kMaxCount = 2147483647;

    struct Block {
        std::unique_ptr<char[]> chars;
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
        std::vector<std::uint32_t> ends; // end offset of each text in chars
        std::uint64_t claimed = 0;       // bytes counted by the memory check

        bool Fits(std::size_t length) const {
            return length <= capacity - used && ends.size() < ends.capacity();
        }
        void Append(std::string_view text) {
            std::memcpy(chars.get() + used, text.data(), text.size());
            used += static_cast<std::uint32_t>(text.size());
            ends.push_back(used);
        }
    };

    // Makes room for a text of `length` characters: grows the last block's
    // offsets or starts a new block.
    void AddBlock(std::size_t length);
    void ReleaseBlocks() noexcept;

    std::vector<Block> blocks_;
    std::vector<int> firstIndex_; // index of the first text of each block
    int count_ = 0;
};

} // namespace rtl
