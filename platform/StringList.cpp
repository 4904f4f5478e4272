#include "StringList.h"

#include "Exceptions.h"
#include "Memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace rtl {

namespace {

// Blocks start small, so that short lists stay small, and double up to
// TStringList::kLargestBlockBytes.
constexpr std::size_t kFirstBlockBytes = 4u << 10;
constexpr std::size_t kLargestBlockBytes = TStringList::kLargestBlockBytes;
// From this size on a block gets pages of its own, in whole huge pages.
constexpr std::size_t kHugePage = 2u << 20;

// Memory for a block of `bytes` (a multiple of kHugePage when `mapped`).
// Large blocks are mapped on their own, aligned to a huge page and marked for
// huge pages: one page fault per 2 MiB instead of per 4 KiB, where the
// system's transparent huge pages are on or "madvise". Elsewhere, or where
// the mark is refused, the pages are ordinary ones. The pages are left
// untouched: they are only faulted in as texts are written.
char* AllocateBlock(std::size_t bytes, bool mapped) {
#ifdef __linux__
    if (mapped) {
        void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        // Trim the mapping to the aligned part.
        const auto begin = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned != begin)
            munmap(raw, aligned - begin);
        if (const std::size_t tail = begin + kHugePage - aligned; tail != 0)
            munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<char*>(aligned);
    }
#endif
    // Zeroed, like the mapped pages, so that every character that a scan may
    // read ahead has a value.
    char* chars = static_cast<char*>(::operator new(bytes));
    std::memset(chars, 0, bytes);
    return chars;
}

void FreeBlock(char* chars, std::size_t bytes, bool mapped) noexcept {
#ifdef __linux__
    if (mapped) {
        munmap(chars, bytes);
        return;
    }
#endif
    (void)bytes;
    (void)mapped;
    ::operator delete(chars);
}

bool MapsOnItsOwn(std::size_t bytes) {
#ifdef __linux__
    return bytes >= kHugePage;
#else
    (void)bytes;
    return false;
#endif
}

} // namespace

TStringList::~TStringList() {
    Clear();
}

TStringList::TStringList(TStringList&& other) noexcept {
    TakeOver(other);
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
    if (this != &other) {
        Clear();
        TakeOver(other);
    }
    return *this;
}

void TStringList::TakeOver(TStringList& other) noexcept {
    blocks_ = std::move(other.blocks_);
    firstIndex_ = std::move(other.firstIndex_);
    count_ = other.count_;
    next_ = other.next_;
    ends_ = other.ends_;
    other.blocks_.clear();
    other.firstIndex_.clear();
    other.count_ = 0;
    other.next_ = nullptr;
    other.ends_ = nullptr;
}

void TStringList::Block::Release() noexcept {
    if (chars == nullptr)
        return;
    FreeBlock(chars, bytes, mapped);
    ReleaseMemory(bytes);
    chars = nullptr;
}

void TStringList::ReleaseBlocks(std::size_t first, std::size_t last) noexcept {
    for (std::size_t b = first; b < last; ++b)
        blocks_[b].Release();
}

void TStringList::Clear() noexcept {
    for (Block& block : blocks_)
        block.Release();
    blocks_.clear();
    firstIndex_.clear();
    count_ = 0;
    next_ = nullptr;
    ends_ = nullptr;
}

void TStringList::CloseLastBlock() noexcept {
    if (!blocks_.empty())
        blocks_.back().count = static_cast<std::size_t>(blocks_.back().Top() - ends_);
}

void TStringList::AddBlock(std::size_t length) {
    if (count_ == kMaxCount)
        throw EOutOfMemory();
    // Offsets are 32 bits wide.
    if (length > 0xFFFFFFFFu - kHugePage)
        throw EOutOfMemory();

    std::size_t bytes =
        blocks_.empty() ? kFirstBlockBytes : std::min(blocks_.back().bytes * 2, kLargestBlockBytes);
    bytes = std::max(bytes, (length + sizeof(std::uint32_t) + kReadAhead + 3) & ~std::size_t{3});
    const bool mapped = MapsOnItsOwn(bytes);
    if (mapped)
        bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);

    ClaimMemory(bytes);
    Block block;
    try {
        blocks_.reserve(blocks_.size() + 1);
        firstIndex_.reserve(firstIndex_.size() + 1);
        block.chars = AllocateBlock(bytes, mapped);
    } catch (...) {
        ReleaseMemory(bytes);
        throw EOutOfMemory();
    }
    block.bytes = bytes;
    block.mapped = mapped;
    CloseLastBlock();
    blocks_.push_back(block);
    firstIndex_.push_back(count_);
    next_ = block.chars;
    ends_ = block.Top();
}

std::string_view TStringList::operator[](int index) const {
    if (index < 0 || index >= count_)
        throw EArgumentError("Listenindex überschreitet das Maximum (" + std::to_string(index) +
                             ")");
    const auto it = std::upper_bound(firstIndex_.begin(), firstIndex_.end(), index) - 1;
    const TBlockTexts texts = BlockTexts(static_cast<std::size_t>(it - firstIndex_.begin()));
    const auto local = static_cast<std::size_t>(index - *it);
    const std::uint32_t begin = texts.Begin(local);
    return {texts.chars + begin, texts.End(local) - begin};
}

void TStringList::AppendList(TStringList&& other) {
    if (&other == this || other.count_ == 0)
        return;
    if (other.count_ > kMaxCount - count_)
        throw EOutOfMemory();
    MapOutOfMemory([&] {
        blocks_.reserve(blocks_.size() + other.blocks_.size());
        firstIndex_.reserve(firstIndex_.size() + other.firstIndex_.size());
    });
    // The rest of this list's last block stays unused: other's last block,
    // with its room, becomes the last one.
    CloseLastBlock();
    for (std::size_t i = 0; i < other.blocks_.size(); ++i) {
        firstIndex_.push_back(count_ + other.firstIndex_[i]);
        blocks_.push_back(other.blocks_[i]);
    }
    count_ += other.count_;
    next_ = other.next_;
    ends_ = other.ends_;
    // other's blocks belong to this list now: other is left empty, as after
    // a move, by taking over the state of an empty list.
    TStringList none;
    other.TakeOver(none);
}

} // namespace rtl
