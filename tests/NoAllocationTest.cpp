// The failures that a worker raises when memory has run out, made, copied,
// captured and raised again without a call of operator new. A program of its
// own, since it replaces the global operator new to count the calls.
#include "Exceptions.h"
#include "Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// The calls of operator new that `call` makes.
template <class Call> long AllocationsOf(Call&& call) {
    const long before = g_allocations.load();
    call();
    return g_allocations.load() - before;
}

template <class E> void MadeAndCopiedWithoutAllocation(const char* message) {
    EXPECT_EQ(AllocationsOf([&] {
                  const E e;
                  const E copy = e;
                  E assigned;
                  assigned = copy;
                  EXPECT_STREQ(assigned.what(), message);
              }),
              0)
        << message;
}

TEST(NoAllocation, FixedMessageFailuresAllocateNothing) {
    MadeAndCopiedWithoutAllocation<rtl::EOutOfMemory>("Zu wenig Arbeitsspeicher");
    MadeAndCopiedWithoutAllocation<rtl::EAbort>("Berechnung abgebrochen");
    MadeAndCopiedWithoutAllocation<rtl::EWriteError>("Stream-Schreibfehler");
    // Message() still gives every failure's text.
    EXPECT_EQ(rtl::EOutOfMemory().Message(), "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(rtl::EArgumentError("ein Text, der länger ist als ein kurzer").Message(),
              "ein Text, der länger ist als ein kurzer");
}

TEST(NoAllocation, AWorkersOutOfMemoryIsCapturedAndRaisedWithoutAllocation) {
    std::exception_ptr failure;
    bool caught = false;
    const long allocations = AllocationsOf([&] {
        failure = Berechnungen::detail::CaptureFailure([] { throw std::bad_alloc(); });
        try {
            std::rethrow_exception(failure);
        } catch (const rtl::EOutOfMemory& e) {
            caught = e.what() == std::string_view("Zu wenig Arbeitsspeicher");
        }
        failure = nullptr;
    });
    EXPECT_TRUE(caught);
    EXPECT_EQ(allocations, 0);
}

} // namespace
