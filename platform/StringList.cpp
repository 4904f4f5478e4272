#include "StringList.h"

#include "Exceptions.h"
#include "Memory.h"

#include <algorithm>

namespace rtl {

namespace {
// Blocks start small, so that short lists stay small, and double up to this.
constexpr std::uint32_t kFirstBlockBytes = 4u << 10;
constexpr std::uint32_t kLargestBlockBytes = 16u << 20;
constexpr std::size_t kFirstOffsets = 256;
} // namespace

TStringList::~TStringList() {
    ReleaseBlocks();
}

TStringList::TStringList(TStringList&& other) noexcept
    : blocks_(std::move(other.blocks_)), firstIndex_(std::move(other.firstIndex_)),
      count_(other.count_) {
    other.blocks_.clear();
    other.firstIndex_.clear();
    other.count_ = 0;
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
    if (this != &other) {
        ReleaseBlocks();
        blocks_ = std::move(other.blocks_);
        firstIndex_ = std::move(other.firstIndex_);
        count_ = other.count_;
        other.blocks_.clear();
        other.firstIndex_.clear();
        other.count_ = 0;
    }
    return *this;
}

void TStringList::ReleaseBlocks() noexcept {
    for (const Block& block : blocks_)
        ReleaseMemory(block.claimed);
    blocks_.clear();
    firstIndex_.clear();
    count_ = 0;
}

void TStringList::Clear() noexcept {
    ReleaseBlocks();
}

void TStringList::AddBlock(std::size_t length) {
    if (count_ == kMaxCount)
        throw EOutOfMemory();
    if (length > 0xFFFFFFFFu)
        throw EOutOfMemory();

    // Room for the text in the last block, but not for its offset: grow the
    // offsets (they are small beside the characters).
    if (!blocks_.empty() && length <= blocks_.back().capacity - blocks_.back().used) {
        Block& block = blocks_.back();
        const std::size_t grown = block.ends.capacity() * 2;
        const std::uint64_t extra = (grown - block.ends.capacity()) * sizeof(std::uint32_t);
        ClaimMemory(extra);
        try {
            block.ends.reserve(grown);
        } catch (...) {
            ReleaseMemory(extra);
            throw EOutOfMemory();
        }
        block.claimed += extra;
        return;
    }

    std::uint64_t capacity =
        blocks_.empty()
            ? kFirstBlockBytes
            : std::min<std::uint64_t>(blocks_.back().capacity * 2ull, kLargestBlockBytes);
    capacity = std::max<std::uint64_t>(capacity, length);
    const std::uint64_t claim = capacity + kFirstOffsets * sizeof(std::uint32_t);
    ClaimMemory(claim);
    try {
        Block block;
        // Left uninitialised: pages are only touched as texts are written.
        block.chars.reset(new char[capacity]);
        block.capacity = static_cast<std::uint32_t>(capacity);
        block.ends.reserve(kFirstOffsets);
        block.claimed = claim;
        firstIndex_.push_back(count_);
        try {
            blocks_.push_back(std::move(block));
        } catch (...) {
            firstIndex_.pop_back();
            throw;
        }
    } catch (...) {
        ReleaseMemory(claim);
        throw EOutOfMemory();
    }
}

std::string_view TStringList::operator[](int index) const {
    if (index < 0 || index >= count_)
        throw EArgumentError("Listenindex überschreitet das Maximum (" + std::to_string(index) +
                             ")");
    const auto it = std::upper_bound(firstIndex_.begin(), firstIndex_.end(), index) - 1;
    const Block& block = blocks_[static_cast<std::size_t>(it - firstIndex_.begin())];
    const auto local = static_cast<std::size_t>(index - *it);
    const std::uint32_t begin = local == 0 ? 0 : block.ends[local - 1];
    return {block.chars.get() + begin, block.ends[local] - begin};
}

void TStringList::AppendList(TStringList&& other) {
    if (&other == this || other.count_ == 0)
        return;
    if (other.count_ > kMaxCount - count_)
        throw EOutOfMemory();
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    firstIndex_.reserve(firstIndex_.size() + other.firstIndex_.size());
    for (std::size_t i = 0; i < other.blocks_.size(); ++i) {
        firstIndex_.push_back(count_ + other.firstIndex_[i]);
        blocks_.push_back(std::move(other.blocks_[i]));
    }
    count_ += other.count_;
    other.blocks_.clear();
    other.firstIndex_.clear();
    other.count_ = 0;
}

} // namespace rtl
